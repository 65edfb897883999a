#include "sampler/merge_split/agglomerative_start.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "sampler/merge_split/greedy_passes.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

// Merges the best proposed pairs until the groups are fewer by
// settings.level_ratio. Returns whether any merge was made.
bool merge_level(BlockState& state, std::vector<Merge>& merges, std::vector<char>& touched,
                 StopPoll& stop, const StartSettings& settings) {
  const std::int32_t groups = state.num_groups();
  if (groups < 2) return false;
  merges.clear();
  const std::vector<std::int32_t> snapshot = state.active_groups();
  for (const std::int32_t r : snapshot) {
    if (stop()) return false;
    const Merge best = best_merge_partner(state, r, settings.greedy);
    if (best.from >= 0) merges.push_back(best);
  }
  std::sort(merges.begin(), merges.end(), [](const Merge& a, const Merge& b) {
    return std::tie(a.delta, a.from, a.into) < std::tie(b.delta, b.from, b.into);
  });
  const auto wanted =
      std::max<std::int32_t>(1, groups - static_cast<std::int32_t>(groups / settings.level_ratio));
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

void agglomerate(BlockState& state, const std::function<bool()>& stop_requested,
                 const StartSettings& settings) {
  const GreedySettings& greedy = settings.greedy;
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
    if (!merge_level(state, merges, touched, stop, settings)) break;
    greedy_node_pass(state, stop, greedy);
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
  for (int pass = 0; pass < settings.split_passes; ++pass) {
    const std::int32_t splits = split_pass(state, scratch, stop, greedy);
    if (stop.stopped()) return;
    state.estimate_densities();
    if (splits == 0) break;
  }
  for (int pass = 0; pass < greedy.node_passes; ++pass) {
    if (greedy_node_pass(state, stop, greedy) == 0 || stop.stopped()) break;
  }
  state.estimate_densities();
}

}  // namespace vorn::merge_split
