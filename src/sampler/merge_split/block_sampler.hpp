#pragma once
// A chain of the merge-split engine: a BlockState and the moves a sweep makes
// on it. A sweep is a fixed sequence of blocks (single-node steps, then
// merge-split steps, or resplits when the number of groups is held, then
// parameter steps), each of which leaves the target distribution invariant,
// so their composition does too.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sampler/merge_split/block_state.hpp"
#include "sampler/merge_split/moves.hpp"

namespace vorn::merge_split {

struct BlockSweepPlan {
  std::int32_t single_node_steps = 0;
  // Merge-split steps per sweep: this many, or with groups_per_merge_split_step
  // > 0 the present number of groups over it (a quarter at the least), at
  // most this many. A fraction carries over: 0.25 is a step every fourth sweep.
  double merge_split_steps = 0.0;
  double groups_per_merge_split_step = 0.0;
  std::int32_t parameter_steps = 0;
  std::int32_t gibbs_sweeps = 6;  // restricted Gibbs sweeps of a split's launch
};

// The plan for a state: one single-node step per node, merge-split steps in
// proportion to the groups as they are at each sweep (one per sixteen, a quarter
// at the least, fewer on graphs with many edges), and ten parameter steps per
// free parameter.
BlockSweepPlan default_sweep_plan(const BlockState& state);

class BlockSampler {
 public:
  BlockSampler(BlockState state, BlockSweepPlan plan, bool fixed_num_groups);

  // One sweep; with `stop_requested`, asked between steps (every thousand or
  // so single-node steps, before every merge-split step), it ends early once
  // that says to stop, leaving a valid state whose sweep is not finished.
  void sweep(double beta, const std::function<bool()>& stop_requested = {});

  BlockState state;
  BlockSweepPlan plan;
  bool fixed_num_groups = false;
  std::vector<std::string> free_parameters;

 private:
  double merge_split_carry_ = 0.0;  // the fraction of a step owed
  SingleNodeScratch single_node_scratch_;
  MergeSplitScratch scratch_;
};

}  // namespace vorn::merge_split
