#include "sampler/merge_split/greedy_passes.hpp"

#include <algorithm>
#include <vector>

#include "numeric/random.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

// One greedy split of group r into r and the free slot b. Keeps it and
// returns true when it lowers the description length; otherwise puts the
// nodes back.
bool try_split(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop, std::int32_t r,
               std::int32_t b, int sweeps) {
  const double before = state.description_length();
  split_group(state, scratch, stop, r, b, sweeps);
  if (state.size_of(r) > 0 && state.size_of(b) > 0 &&
      state.description_length() < before - kImprovement)
    return true;
  // A stop leaves the nodes moved back so far where they are: a valid state.
  state.start_two_group_moves(r, b);
  for (const std::int32_t node : scratch.nodes) {
    if (stop()) break;
    state.move_node_estimated(node, r);
  }
  state.end_two_group_moves(r, b);
  return false;
}

}  // namespace

// The halves and their refinement are moves of the two groups alone, scored
// as estimated moves with the two groups' shifts recomputed at every sweep:
// a refinement moves many nodes, and each exact move would recompute both
// rows. The split's description length is exact again at the end.
void split_group(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop, std::int32_t r,
                 std::int32_t b, int sweeps) {
  auto& nodes = scratch.nodes;
  nodes.assign(state.members(r).begin(), state.members(r).end());
  std::sort(nodes.begin(), nodes.end());
  grow_half_labels(state, scratch);
  state.start_two_group_moves(r, b);
  for (std::size_t i = 0; i < nodes.size() && !stop(); ++i) {
    if (scratch.in_second_half[i] != 0) state.move_node_estimated(nodes[i], b);
  }
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    state.recompute_two_group_shifts(r, b);
    bool moved = false;
    for (const std::int32_t node : nodes) {
      if (stop()) break;
      const std::int32_t other = state.group_of(node) == r ? b : r;
      if (state.estimated_move_delta(node, other) < -kImprovement) {
        state.move_node_estimated(node, other);
        moved = true;
      }
    }
    if (!moved || stop.stopped()) break;
  }
  state.end_two_group_moves(r, b);
}

Merge best_merge_partner(BlockState& state, std::int32_t r, const GreedySettings& settings) {
  Merge best{0.0, -1, -1};
  for (int attempt = 0; attempt < settings.partner_tries; ++attempt) {
    const std::int32_t s = propose_merge_partner(state, r);
    if (s == r) continue;
    const double delta = state.merge_delta(r, s);
    if (best.from < 0 || delta < best.delta) best = Merge{delta, r, s};
  }
  return best;
}

void apply_merge(BlockState& state, const Merge& merge) {
  if (state.size_of(merge.from) <= state.size_of(merge.into)) {
    state.merge_groups(merge.from, merge.into);
  } else {
    state.merge_groups(merge.into, merge.from);
  }
}

std::int32_t greedy_merge_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings) {
  std::int32_t made = 0;
  const std::vector<std::int32_t> snapshot = state.active_groups();
  for (const std::int32_t r : snapshot) {
    if (stop()) return made;
    // An earlier merge of this pass may have emptied r.
    if (state.size_of(r) == 0 || state.num_groups() < 2) continue;
    const Merge merge = best_merge_partner(state, r, settings);
    if (merge.from < 0 || merge.delta >= -kImprovement) continue;
    apply_merge(state, merge);
    ++made;
  }
  return made;
}

// Merging best pairs first joins two communities whenever their pair looked
// better than any other merge, and nothing in a merge descent takes that
// back: a try's two seeds may sit in the same community, hence a few tries.
std::int32_t split_pass(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop,
                        const GreedySettings& settings, FailedSplits& failed) {
  std::int32_t made = 0;
  const std::vector<std::int32_t> snapshot = state.active_groups();
  for (const std::int32_t r : snapshot) {
    if (stop()) return made;
    if (state.size_of(r) < settings.split_min_size || failed.unchanged_since(state, r)) continue;
    bool split = false;
    for (int attempt = 0; attempt < settings.split_tries && !split && !stop.stopped(); ++attempt) {
      const std::int32_t b = state.free_group();
      if (b < 0) return made;
      split = try_split(state, scratch, stop, r, b, settings.split_sweeps);
    }
    if (stop.stopped()) return made;
    if (split) {
      ++made;
    } else {
      failed.remember(state, r);
    }
  }
  return made;
}

bool FailedSplits::unchanged_since(const BlockState& state, std::int32_t r) const {
  if (at(r) >= held_.size()) return false;
  const Held& held = held_[at(r)];
  return held.size == state.size_of(r) && held.edge_total == state.edge_total(r) &&
         held.inner_count == state.inner_count(r);
}

void FailedSplits::remember(const BlockState& state, std::int32_t r) {
  if (at(r) >= held_.size()) held_.resize(at(state.num_nodes()));
  held_[at(r)] = Held{state.size_of(r), state.edge_total(r), state.inner_count(r)};
}

namespace {

// The node pass, its moves scored exactly or, with kEstimated, as estimated
// moves (the caller starts and ends the estimated pass).
template <bool kEstimated>
std::int64_t node_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings,
                       bool keep_groups) {
  std::int64_t moved = 0;
  for (std::int32_t node = 0; node < state.num_nodes(); ++node) {
    if (stop()) return moved;
    const auto entries = state.graph().of(node);
    if (entries.empty() || (keep_groups && state.size_of(state.group_of(node)) == 1)) continue;
    const auto start = static_cast<std::size_t>(
        uniform_int(rng(), 0, static_cast<std::int32_t>(entries.size()) - 1));
    const auto tries =
        std::min<std::size_t>(entries.size(), static_cast<std::size_t>(settings.node_candidates));
    for (std::size_t k = 0; k < tries; ++k) {
      const std::int32_t here = state.group_of(node);
      const std::int32_t there = state.group_of(entries[(start + k) % entries.size()].node);
      if (there == here) continue;
      if constexpr (kEstimated) {
        if (state.estimated_move_delta(node, there) < -kImprovement) {
          state.move_node_estimated(node, there);
          ++moved;
          break;
        }
      } else if (state.move_delta(node, there) < -kImprovement) {
        state.move_node(node, there);
        ++moved;
        break;
      }
    }
  }
  return moved;
}

}  // namespace

std::int64_t greedy_node_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings,
                              bool keep_groups) {
  return node_pass<false>(state, stop, settings, keep_groups);
}

std::int64_t estimated_node_pass(BlockState& state, StopPoll& stop,
                                 const GreedySettings& settings) {
  state.start_estimated_moves();
  const std::int64_t moved = node_pass<true>(state, stop, settings, false);
  state.refresh_terms();
  return moved;
}

}  // namespace vorn::merge_split
