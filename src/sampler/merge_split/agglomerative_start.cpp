#include "sampler/merge_split/agglomerative_start.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "sampler/merge_split/greedy_passes.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

constexpr double kLevelRatio = 1.6;  // groups before a level / groups after
constexpr int kSplitPasses = 4;      // passes over the groups, while splits are made
constexpr int kNodeCandidates = 3;   // neighbour groups a node tries per pass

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
    const Merge best = best_merge_partner(state, r);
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
    apply_merge(state, merge);
    ++made;
  }
  for (const Merge& merge : merges) touched[at(merge.from)] = touched[at(merge.into)] = 0;
  return made > 0;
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
    greedy_node_pass(state, stop, kNodeCandidates);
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
    if (greedy_node_pass(state, stop, kNodeCandidates) == 0 || stop.stopped()) break;
  }
  state.estimate_densities();
}

}  // namespace vorn::merge_split
