#include "sampler/merge_split/block_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorn::merge_split {

namespace {

constexpr std::int32_t kParameterStepsPerParameter = 3;
// Edges a sweep's merge-split steps may cover in all (see default_sweep_plan).
constexpr double kMergeSplitEdgeBudget = 2e6;
// One merge-split step per this many groups, on graphs small enough.
constexpr std::int32_t kGroupsPerMergeSplitStep = 8;
// Bounds the step count taken from the budget before it becomes an int32.
constexpr double kMaxMergeSplitSteps = 1e9;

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
  const auto by_edges =
      static_cast<std::int32_t>(std::min(kMaxMergeSplitSteps, kMergeSplitEdgeBudget / edges));
  plan.merge_split_steps =
      std::max(1, std::min(state.num_groups() / kGroupsPerMergeSplitStep, by_edges));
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

void BlockSampler::sweep(double beta) {
  for (std::int32_t i = 0; i < plan.single_node_steps; ++i)
    single_node_step(state, beta, fixed_num_groups, single_node_scratch_);
  // A merge or a split changes the number of groups; with it held, the
  // resplit (both as one step) takes their place.
  for (std::int32_t i = 0; i < plan.merge_split_steps; ++i) {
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
