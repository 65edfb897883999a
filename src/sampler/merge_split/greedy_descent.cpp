#include "sampler/merge_split/greedy_descent.hpp"

#include "sampler/merge_split/greedy_passes.hpp"

namespace vorn::merge_split {

namespace {

constexpr int kMaxRounds = 20;  // a round costs a few passes over the edges
constexpr int kNodePasses = 4;  // node passes per round, while nodes move
// Neighbour groups a node tries per pass: more than the start tries, since
// near a minimum most tries fail.
constexpr int kNodeCandidates = 8;

}  // namespace

void descend(BlockState& state, bool keep_num_groups, const std::function<bool()>& stop_requested) {
  StopPoll stop(stop_requested);
  MergeSplitScratch scratch;
  state.refresh_terms();
  for (int round = 0; round < kMaxRounds; ++round) {
    const double before = state.description_length();
    for (int pass = 0; pass < kNodePasses; ++pass) {
      if (greedy_node_pass(state, stop, kNodeCandidates, keep_num_groups) == 0 || stop.stopped())
        break;
    }
    if (!keep_num_groups) {
      greedy_merge_pass(state, stop);
      split_pass(state, scratch, stop);
    }
    // Many small updates add rounding; each round is judged on exact terms.
    state.refresh_terms();
    if (stop.stopped() || state.description_length() > before - kImprovement) break;
  }
}

}  // namespace vorn::merge_split
