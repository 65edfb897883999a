#include "sampler/merge_split/agglomerative_start.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "sampler/merge_split/greedy_passes.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

// Merges the best proposed pairs, disjoint, `wanted` of them at the most.
// Returns whether any merge was made.
bool merge_level(BlockState& state, std::vector<Merge>& merges, std::vector<char>& touched,
                 StopPoll& stop, const StartSettings& settings, std::int32_t wanted) {
  if (state.num_groups() < 2) return false;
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
  std::int32_t made = 0;
  for (const Merge& merge : merges) {
    if (made >= wanted || stop()) break;
    if (touched[at(merge.from)] != 0 || touched[at(merge.into)] != 0) continue;
    touched[at(merge.from)] = touched[at(merge.into)] = 1;
    apply_merge(state, merge);
    ++made;
  }
  for (const Merge& merge : merges) touched[at(merge.from)] = touched[at(merge.into)] = 0;
  return made > 0;
}

// From the polished best level to exactly `target` groups: levels of the
// best disjoint merges while there are more (their deltas taken at once, as a
// level takes them), levels of splits, the largest groups first, while there
// are fewer.
void reach_group_count(BlockState& state, std::int32_t target, std::vector<Merge>& merges,
                       std::vector<char>& touched, MergeSplitScratch& scratch, StopPoll& stop,
                       const StartSettings& settings) {
  while (state.num_groups() > target && !stop.stopped()) {
    const std::int32_t surplus = state.num_groups() - target;
    if (!merge_level(state, merges, touched, stop, settings, surplus)) break;
    state.estimate_densities();
  }
  std::vector<std::int32_t> order;
  while (state.num_groups() < target && !stop.stopped()) {
    // A level of splits, the largest groups first, so that a large count
    // takes a few passes over the nodes rather than one per split.
    order = state.active_groups();
    std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
      const std::int32_t size_a = state.size_of(a);
      const std::int32_t size_b = state.size_of(b);
      return size_a != size_b ? size_a > size_b : a < b;
    });
    bool split = false;
    for (const std::int32_t r : order) {
      if (state.num_groups() >= target || state.size_of(r) < 2 || stop()) break;
      const std::int32_t free = state.free_group();
      if (free < 0) break;
      split_group(state, scratch, stop, r, free, settings.greedy.split_sweeps);
      // A refinement that drew every node to one half leaves the count as it
      // was: halve the group by its node order instead.
      if (state.size_of(free) == 0 || state.size_of(r) == 0) {
        const std::int32_t from = state.size_of(r) > 0 ? r : free;
        const std::int32_t into = from == r ? free : r;
        const std::vector<std::int32_t> members = state.members(from);
        for (std::size_t i = 0; i < members.size() / 2; ++i) state.move_node(members[i], into);
      }
      split = true;
    }
    if (!split) break;
    state.estimate_densities();
  }
}

}  // namespace

void agglomerate(BlockState& state, const std::function<bool()>& stop_requested,
                 const StartSettings& settings, std::int32_t target_groups, double group_factor) {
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
    // A level leaves the groups fewer by settings.level_ratio.
    const std::int32_t groups = state.num_groups();
    const auto wanted = std::max<std::int32_t>(
        1, groups - static_cast<std::int32_t>(groups / settings.level_ratio));
    if (!merge_level(state, merges, touched, stop, settings, wanted)) break;
    estimated_node_pass(state, stop, greedy);
    if (stop.stopped()) return;
    state.estimate_densities();
    if (state.description_length() < best - kImprovement) {
      best = state.description_length();
      best_partition = state.compact_partition();
    }
  }
  if (stop.stopped()) return;
  // Back to the best level, then polish it: move single nodes, split what the
  // descent merged wrongly, and move single nodes again. The first node
  // passes empty the small groups a level's merges leave behind (on large
  // graphs most of the level's groups), which the splits would try in vain.
  state.assign_partition(best_partition);
  state.estimate_densities();  // also rescores
  for (int pass = 0; pass < greedy.node_passes; ++pass) {
    if (greedy_node_pass(state, stop, greedy) == 0 || stop.stopped()) break;
  }
  if (stop.stopped()) return;
  state.estimate_densities();
  MergeSplitScratch scratch;
  FailedSplits failed;
  for (int pass = 0; pass < settings.split_passes; ++pass) {
    const std::int32_t splits = split_pass(state, scratch, stop, greedy, failed);
    if (stop.stopped()) return;
    state.estimate_densities();
    if (splits == 0) break;
  }
  const bool keep_groups = target_groups > 0;
  if (!keep_groups && group_factor != 1.0) {
    const double scaled = std::round(state.num_groups() * group_factor);
    target_groups =
        static_cast<std::int32_t>(std::clamp(scaled, 1.0, static_cast<double>(state.num_nodes())));
  }
  if (target_groups > 0) {
    reach_group_count(state, target_groups, merges, touched, scratch, stop, settings);
    if (stop.stopped()) return;
  }
  for (int pass = 0; pass < greedy.node_passes; ++pass) {
    if (greedy_node_pass(state, stop, greedy, keep_groups) == 0 || stop.stopped()) break;
  }
  state.estimate_densities();
}

}  // namespace vorn::merge_split
