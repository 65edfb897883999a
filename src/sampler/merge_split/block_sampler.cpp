#include "sampler/merge_split/block_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn::merge_split {

namespace {

constexpr std::int32_t kParameterStepsPerParameter = 10;
// Edges a sweep's merge-split steps may cover in all (see default_sweep_plan).
constexpr double kMergeSplitEdgeBudget = 2e6;
// One merge-split step per this many groups, on graphs small enough.
constexpr double kGroupsPerMergeSplitStep = 16.0;
// A state with few groups still tries a merge or a split every few sweeps.
constexpr double kFewestMergeSplitSteps = 0.25;
// Single-node steps between two questions whether to stop: a millisecond or so.
constexpr std::int32_t kStepsBetweenStopChecks = 1024;

}  // namespace

BlockSweepPlan default_sweep_plan(const BlockState& state) {
  BlockSweepPlan plan;
  plan.single_node_steps = state.num_nodes();
  // A merge-split step moves each of about N / B nodes several times (launch,
  // Gibbs sweeps, final sweep and its replays), each applied move costing
  // the rows of its groups. On small graphs they are cheap and carry the
  // chain between modes that single-node moves cannot leave; on large ones
  // their number falls with the edges, so that a sweep stays within a few
  // times the cost of its single-node steps.
  const double edges = std::max(1.0, state.graph().half_total_weight());
  plan.merge_split_steps = std::max(kFewestMergeSplitSteps, kMergeSplitEdgeBudget / edges);
  plan.groups_per_merge_split_step = kGroupsPerMergeSplitStep;
  plan.parameter_steps =
      kParameterStepsPerParameter *
      static_cast<std::int32_t>(block_free_parameters(state.parameters()).size());
  return plan;
}

BlockSampler::BlockSampler(BlockState initial, BlockSweepPlan sweep_plan, bool fixed)
    : state(std::move(initial)),
      plan(sweep_plan),
      fixed_num_groups(fixed),
      free_parameters(block_free_parameters(state.parameters())) {}

void BlockSampler::sweep(double beta, const std::function<bool()>& stop_requested) {
  // A sweep left early still ends on exact terms.
  const auto stop = [&] {
    if (!stop_requested || !stop_requested()) return false;
    state.refresh_terms();
    return true;
  };
  for (std::int32_t i = 0; i < plan.single_node_steps; ++i) {
    if (i % kStepsBetweenStopChecks == 0 && stop()) return;
    single_node_step(state, beta, fixed_num_groups, single_node_scratch_);
  }
  // A merge or a split changes the number of groups; with it held, the
  // resplit (both as one step) takes their place. Each sweep is a fixed
  // sequence of invariant steps whatever their count, so a count that varies
  // from sweep to sweep keeps the chain exact.
  double rate = plan.merge_split_steps;
  if (plan.groups_per_merge_split_step > 0.0) {
    rate = std::min(rate, std::max(kFewestMergeSplitSteps,
                                   state.num_groups() / plan.groups_per_merge_split_step));
  }
  merge_split_carry_ += rate;
  const double steps = std::floor(merge_split_carry_);
  merge_split_carry_ -= steps;
  for (double i = 0; i < steps; ++i) {
    if (stop()) return;
    if (fixed_num_groups) {
      resplit_step(state, beta, plan.gibbs_sweeps, scratch_);
    } else {
      merge_split_step(state, beta, plan.gibbs_sweeps, scratch_);
    }
  }
  for (std::int32_t i = 0; i < plan.parameter_steps; ++i)
    block_parameter_step(state, beta, free_parameters);
  // Many small updates add rounding; a sweep ends on exact terms.
  state.refresh_terms();
}

}  // namespace vorn::merge_split
