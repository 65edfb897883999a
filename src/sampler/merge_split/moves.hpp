#pragma once
// The merge-split engine's moves on a BlockState. Each is one Metropolis-
// Hastings step on the whole description length: it knows the probability of
// proposing its change and of proposing the change back, and accepts with
// min(1, exp(-beta dH) q(reverse) / q(forward)), so that at beta = 1 with
// the parameters held the chain's stationary distribution over partitions is
// exp(-H_A_b) normalised. Random draws come from the running thread's engine.

#include <cstdint>
#include <string>
#include <vector>

#include "sampler/merge_split/block_state.hpp"

namespace vorn::merge_split {

// Weight of the uniform choice in the neighbour-guided proposals.
inline constexpr double kProposalEpsilon = 1.0;

// Probability that the neighbour-guided proposal moves `node` to `group` (an
// existing group or an empty slot, which stands for every new group).
double single_node_proposal_probability(const BlockState& state, std::int32_t node,
                                        std::int32_t group);

// Buffers of the single-node step, reused between calls.
struct SingleNodeScratch {
  std::vector<std::int32_t> count;  // per slot: the node's edge count to it
};

// The probability of proposing `node`'s way back to its group once it has
// moved to `group`, computed before the move.
double single_node_reverse_probability(const BlockState& state, std::int32_t node,
                                       std::int32_t group, SingleNodeScratch& scratch);

// One neighbour-guided single-node step; returns whether the partition changed.
// With fixed_num_groups, moves that create or remove a group are refused.
bool single_node_step(BlockState& state, double beta, bool fixed_num_groups,
                      SingleNodeScratch& scratch);

// Buffers of the merge-split step, reused between calls.
struct MergeSplitScratch {
  std::vector<std::int32_t> nodes;
  std::vector<std::int32_t> launch;
  std::vector<std::int32_t> target;
  std::vector<std::int32_t> previous;       // the resplit's other split, while one is replayed
  std::vector<std::int8_t> mark;            // per node, while the launch grows its halves
  std::vector<std::int32_t> queue;          // nodes in the order the launch placed them
  std::vector<std::int8_t> in_second_half;  // per node of `nodes`, from grow_half_labels
};

// Moves the nodes of scratch.nodes (sorted, at least two) into two halves,
// slots a and b, grown breadth first over their edges from two distinct
// random seed nodes; the outcome depends on the set of nodes and the random
// draws only.
void grow_halves(BlockState& state, MergeSplitScratch& scratch, std::int32_t a, std::int32_t b);
// The same halves without moving a node: scratch.in_second_half[i] says
// whether nodes[i] joins the second half (slot b).
void grow_half_labels(const BlockState& state, MergeSplitScratch& scratch);

// One merge or split step (each with probability one half). `gibbs_sweeps`
// restricted Gibbs sweeps refine the random launch split before the final
// sweep whose choices make the proposal.
bool merge_split_step(BlockState& state, double beta, std::int32_t gibbs_sweeps,
                      MergeSplitScratch& scratch);

// One step that keeps the number of groups: a group and a partner, chosen as
// for a merge, have their nodes split afresh in two by the split's launch and
// final sweep; a merge and a split as one Metropolis-Hastings step. Does
// nothing below two groups.
bool resplit_step(BlockState& state, double beta, std::int32_t gibbs_sweeps,
                  MergeSplitScratch& scratch);

// A partner for `group` (B >= 2): uniform among the other groups with
// probability eps (B - 1) / (e_r - e_rr + eps (B - 1)), otherwise through a
// random edge leaving the group.
std::int32_t propose_merge_partner(const BlockState& state, std::int32_t group);
// Probability of choosing `partner` as the group to merge `group` with.
double merge_partner_probability(const BlockState& state, std::int32_t group, std::int32_t partner);

// One Metropolis step on one free parameter, chosen uniformly from `free`
// ("variation_in", "variation_out", "degree_correction", "density_in",
// "density_out"), with the bounded random-walk proposals of MCMC.
void block_parameter_step(BlockState& state, double beta, const std::vector<std::string>& free);

// The free parameters of a state, in MCMC's order.
std::vector<std::string> block_free_parameters(const ModelParameters& parameters);

}  // namespace vorn::merge_split
