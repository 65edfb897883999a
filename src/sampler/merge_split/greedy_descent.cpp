/*
 * Lowers a partition's description length in rounds of node moves, then merges and splits, until a
 * round gains less than kImprovement, a stop is asked for or the rounds run out.
 */
#include "sampler/merge_split/greedy_descent.hpp"

#include "sampler/merge_split/greedy_passes.hpp"

namespace vorn::merge_split {

void descend(BlockState& state, bool keep_num_groups, const std::function<bool()>& stop_requested,
             const DescentSettings& settings) {
  const GreedySettings& greedy = settings.greedy;
  StopPoll stop(stop_requested);
  MergeSplitScratch scratch;
  FailedSplits failed;
  state.refresh_terms();
  for (int round = 0; round < settings.max_rounds; ++round) {
    const double before = state.description_length();
    for (int pass = 0; pass < greedy.node_passes; ++pass) {
      // Leaves only this loop; after a stop, the merge and split passes return at their first
      // poll.
      if (greedy_node_pass(state, stop, greedy, keep_num_groups) == 0 || stop.stopped()) break;
    }
    if (!keep_num_groups) {
      greedy_merge_pass(state, stop, greedy);
      split_pass(state, scratch, stop, greedy, failed);
    }
    // Many small updates add rounding; each round is judged on exact terms.
    state.refresh_terms();
    if (stop.stopped() || state.description_length() > before - kImprovement) break;
  }
}

}  // namespace vorn::merge_split
