#include "sampler/agglomerative_start.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "numeric/random.hpp"
#include "sampler/block_moves.hpp"

namespace vorn {

namespace {

constexpr int kPartnerTries = 6;           // partners scored per group and level
constexpr double kLevelRatio = 1.6;        // groups before a level / groups after
constexpr int kNodeCandidates = 3;         // neighbour groups a node tries per pass
constexpr double kImprovement = 1e-9;      // a smaller change is rounding
constexpr std::int32_t kSplitMinSize = 8;  // smaller groups are left to the chain
constexpr int kSplitSweeps = 6;            // greedy sweeps refining a tried split
constexpr int kSplitTries = 2;             // tries per group and pass
constexpr int kSplitPasses = 4;            // passes over the groups, while splits are made

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// The stop request, asked every kPollEvery steps: one level on a million
// edges takes seconds, and an interrupted fit must not wait for it.
class StopPoll {
 public:
  explicit StopPoll(const std::function<bool()>& stop_requested)
      : stop_requested_(stop_requested) {}

  // Every step calls this; true once a stop has been asked for.
  bool operator()() {
    if (stopped_) return true;
    if (!stop_requested_ || ++steps_ % kPollEvery != 0) return false;
    stopped_ = stop_requested_();
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  static constexpr std::int64_t kPollEvery = 1024;
  const std::function<bool()>& stop_requested_;
  std::int64_t steps_ = 0;
  bool stopped_ = false;
};

struct Merge {
  double delta;
  std::int32_t from;
  std::int32_t into;
};

// Merges the best proposed pairs until the groups are fewer by kLevelRatio.
// Returns whether any merge was made.
bool merge_level(BlockState& state, std::vector<Merge>& merges, std::vector<char>& touched,
                 StopPoll& stop) {
  const std::int32_t groups = state.num_groups();
  if (groups < 2) return false;
  merges.clear();
  const std::vector<std::int32_t> snapshot = state.active_groups();
  for (const std::int32_t r : snapshot) {
    if (stop()) return false;
    Merge best{0.0, -1, -1};
    for (int attempt = 0; attempt < kPartnerTries; ++attempt) {
      const std::int32_t s = propose_merge_partner(state, r);
      if (s == r) continue;
      const double delta = state.merge_delta(r, s);
      if (best.from < 0 || delta < best.delta) best = Merge{delta, r, s};
    }
    if (best.from >= 0) merges.push_back(best);
  }
  std::sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
    return std::tie(a.delta, a.from, a.into) < std::tie(b.delta, b.from, b.into);
  });
  const auto wanted =
      std::max<std::int32_t>(1, groups - static_cast<std::int32_t>(groups / kLevelRatio));
  std::int32_t made = 0;
  for (const Merge& merge : merges) {
    if (made >= wanted) break;
    if (touched[at(merge.from)] != 0 || touched[at(merge.into)] != 0) continue;
    touched[at(merge.from)] = touched[at(merge.into)] = 1;
    // The smaller group moves.
    if (state.size_of(merge.from) <= state.size_of(merge.into)) {
      state.merge_groups(merge.from, merge.into);
    } else {
      state.merge_groups(merge.into, merge.from);
    }
    ++made;
  }
  for (const Merge& merge : merges) touched[at(merge.from)] = touched[at(merge.into)] = 0;
  return made > 0;
}

// One greedy split of group r into r and the free slot b: halves grown from
// two seeds, refined by greedy sweeps over the group's nodes. Keeps it and
// returns true when it lowers the description length; otherwise puts the
// nodes back.
bool try_split(BlockState& state, MergeSplitScratch& scratch, std::int32_t r, std::int32_t b) {
  auto& nodes = scratch.nodes;
  nodes.assign(state.members(r).begin(), state.members(r).end());
  std::sort(nodes.begin(), nodes.end());
  const double before = state.description_length();
  grow_halves(state, scratch, r, b);
  for (int sweep = 0; sweep < kSplitSweeps; ++sweep) {
    bool moved = false;
    for (const std::int32_t node : nodes) {
      const std::int32_t other = state.group_of(node) == r ? b : r;
      if (state.move_delta(node, other) < -kImprovement) {
        state.move_node(node, other);
        moved = true;
      }
    }
    if (!moved) break;
  }
  if (state.size_of(r) > 0 && state.size_of(b) > 0 &&
      state.description_length() < before - kImprovement)
    return true;
  for (const std::int32_t node : nodes) state.move_node(node, r);
  return false;
}

// Tries to split every group of at least kSplitMinSize nodes in two, a few
// times each (the two seeds of a try may sit in the same community). Merging
// best pairs first joins two communities whenever their pair looked better
// than any other merge at that level, and nothing in the descent takes that
// back. A greedy heuristic of the start, not a move of the chain. Returns the
// splits made.
std::int32_t split_pass(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop) {
  std::int32_t made = 0;
  const std::vector<std::int32_t> snapshot = state.active_groups();
  for (const std::int32_t r : snapshot) {
    if (stop()) return made;
    if (state.size_of(r) < kSplitMinSize) continue;
    for (int attempt = 0; attempt < kSplitTries; ++attempt) {
      const std::int32_t b = state.free_group();
      if (b < 0) return made;
      if (try_split(state, scratch, r, b)) {
        ++made;
        break;
      }
    }
  }
  return made;
}

// One pass of greedy single-node moves: every node tries the groups of a few
// of its neighbours and stays in the first that lowers the description length.
// Returns the number of nodes moved.
std::int64_t greedy_node_pass(BlockState& state, StopPoll& stop) {
  std::int64_t moved = 0;
  for (std::int32_t node = 0; node < state.num_nodes(); ++node) {
    if (stop()) return moved;
    const auto entries = state.graph().of(node);
    if (entries.empty()) continue;
    const auto start = static_cast<std::size_t>(
        uniform_int(rng(), 0, static_cast<std::int32_t>(entries.size()) - 1));
    const auto tries = std::min<std::size_t>(entries.size(), kNodeCandidates);
    for (std::size_t k = 0; k < tries; ++k) {
      const std::int32_t here = state.group_of(node);
      const std::int32_t there = state.group_of(entries[(start + k) % entries.size()].node);
      if (there == here) continue;
      if (state.move_delta(node, there) < -kImprovement) {
        state.move_node(node, there);
        ++moved;
        break;
      }
    }
  }
  return moved;
}

}  // namespace

void agglomerate(BlockState& state, const std::function<bool()>& stop_requested) {
  StopPoll stop(stop_requested);
  std::vector<Merge> merges;
  std::vector<char> touched(at(state.num_nodes()), 0);
  state.refresh_terms();
  double best = state.description_length();
  std::vector<std::int32_t> best_partition = state.compact_partition();
  // The descent goes on to a single group: the first levels from one group
  // per node often raise the description length before later ones lower it
  // below the start, so a few worse levels in a row say nothing. Levels
  // shrink geometrically, so the whole descent costs a few passes.
  while (state.num_groups() > 1) {
    if (!merge_level(state, merges, touched, stop)) break;
    greedy_node_pass(state, stop);
    if (stop.stopped()) return;
    state.estimate_densities();
    if (state.description_length() < best - kImprovement) {
      best = state.description_length();
      best_partition = state.compact_partition();
    }
  }
  if (stop.stopped()) return;
  // Back to the best level, then polish it: split what the descent merged
  // wrongly, and move single nodes.
  state.assign_partition(best_partition);
  state.estimate_densities();  // also rescores
  MergeSplitScratch scratch;
  for (int pass = 0; pass < kSplitPasses; ++pass) {
    const std::int32_t splits = split_pass(state, scratch, stop);
    if (stop.stopped()) return;
    state.estimate_densities();
    if (splits == 0) break;
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (greedy_node_pass(state, stop) == 0 || stop.stopped()) break;
  }
  state.estimate_densities();
}

}  // namespace vorn
