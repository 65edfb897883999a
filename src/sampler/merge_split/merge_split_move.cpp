// Merge-split moves. A split takes a group, grows two halves over its edges
// from two random seed nodes (the launch), refines the halves by restricted
// Gibbs sweeps, and
// proposes the outcome of one more such sweep; the probability of the
// proposal is the product of that sweep's choices, summed over both namings
// of the halves. A merge joins a group and a partner reached through the
// edges between them; its reverse probability is that of the split which
// would undo it, found by building a launch from the merged nodes the same
// way and replaying the final sweep toward the given halves. The launch
// depends on the merged nodes only, never on how they are split now, which
// is what makes the two directions each other's reverse.

#include <cmath>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/merge_split/split_proposal.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

bool propose_merge(BlockState& state, double beta, std::int32_t sweeps,
                   MergeSplitScratch& scratch) {
  const std::int32_t groups = state.num_groups();
  if (groups < 2) return false;
  const std::int32_t r = state.active_groups()[at(uniform_int(rng(), 0, groups - 1))];
  const std::int32_t s = propose_merge_partner(state, r);
  const double log_forward =
      std::log(merge_partner_probability(state, r, s) + merge_partner_probability(state, s, r)) -
      std::log(static_cast<double>(groups));
  const double before = state.description_length();

  collect_sorted(state, scratch.nodes, r, s);
  save_groups(state, scratch.nodes, scratch.target);
  build_launch(state, scratch, r, s, sweeps);
  save_groups(state, scratch.nodes, scratch.launch);
  const double log_backward =
      log_split_probability(state, scratch, r, s) - std::log(static_cast<double>(groups - 1));
  move_all(state, scratch.nodes, r);
  const double delta = state.description_length() - before;
  if (metropolis_hastings_accepts(-beta * delta + log_backward - log_forward, rng())) return true;
  // The replay left the target with its halves' names swapped: the same partition.
  move_all(state, scratch.nodes, scratch.target);
  return false;
}

bool propose_split(BlockState& state, double beta, std::int32_t sweeps,
                   MergeSplitScratch& scratch) {
  const std::int32_t groups = state.num_groups();
  const std::int32_t r = state.active_groups()[at(uniform_int(rng(), 0, groups - 1))];
  if (state.size_of(r) < 2) return false;
  const std::int32_t b = state.free_group();
  const double before = state.description_length();

  collect_sorted(state, scratch.nodes, r, r);
  build_launch(state, scratch, r, b, sweeps);
  save_groups(state, scratch.nodes, scratch.launch);
  final_sweep(state, scratch.nodes, r, b, nullptr);
  if (state.size_of(r) == 0 || state.size_of(b) == 0) {
    move_all(state, scratch.nodes, r);
    return false;
  }
  save_groups(state, scratch.nodes, scratch.target);
  move_all(state, scratch.nodes, scratch.launch);
  const double log_forward =
      log_split_probability(state, scratch, r, b) - std::log(static_cast<double>(groups));
  const double log_backward =
      std::log(merge_partner_probability(state, r, b) + merge_partner_probability(state, b, r)) -
      std::log(static_cast<double>(groups + 1));
  const double delta = state.description_length() - before;
  if (metropolis_hastings_accepts(-beta * delta + log_backward - log_forward, rng())) return true;
  move_all(state, scratch.nodes, r);
  return false;
}

}  // namespace

std::int32_t propose_merge_partner(const BlockState& state, std::int32_t group) {
  const auto& groups = state.active_groups();
  const double uniform_weight = kProposalEpsilon * (state.num_groups() - 1.0);
  const double outward = state.edge_total(group) - state.inner_count(group);
  if (uniform_random(rng()) * (outward + uniform_weight) < uniform_weight) {
    while (true) {
      const std::int32_t pick = groups[static_cast<std::size_t>(
          uniform_int(rng(), 0, static_cast<std::int32_t>(groups.size()) - 1))];
      if (pick != group) return pick;
    }
  }
  std::int32_t y = uniform_int(rng(), 0, static_cast<std::int32_t>(outward) - 1);
  std::int32_t chosen = group;
  state.row(group).for_each([&](std::int32_t s, std::int32_t count) {
    if (chosen == group && y < count) chosen = s;
    y -= count;
  });
  return chosen;
}

double merge_partner_probability(const BlockState& state, std::int32_t group,
                                 std::int32_t partner) {
  const double uniform_weight = kProposalEpsilon * (state.num_groups() - 1.0);
  const double outward = state.edge_total(group) - state.inner_count(group);
  return (state.pair_count(group, partner) + kProposalEpsilon) / (outward + uniform_weight);
}

bool merge_split_step(BlockState& state, double beta, std::int32_t gibbs_sweeps,
                      MergeSplitScratch& scratch) {
  return uniform_int(rng(), 0, 1) == 0 ? propose_merge(state, beta, gibbs_sweeps, scratch)
                                       : propose_split(state, beta, gibbs_sweeps, scratch);
}

}  // namespace vorn::merge_split
