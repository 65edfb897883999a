// Neighbour-guided single-node moves: a node goes to a group reached through
// a random edge of its own, e_ts / e_t from the neighbour's group t, mixed
// with a uniform choice among the groups and one new group.

#include <cmath>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/model/acceptance.hpp"

namespace vorn::merge_split {

namespace {

// P(s | t) = (e_ts + eps) / (e_t + eps (B + 1)); an empty slot s has e_ts = 0.
double target_probability(const BlockState& state, std::int32_t t, std::int32_t s) {
  // Inner edges are held apart from the pair counts, so the diagonal needs its own lookup.
  const double e_ts = s == t ? state.inner_count(t) : state.pair_count(t, s);
  // The B groups and one empty slot share the denominator, so the probabilities sum to one: with B
  // = 3, e_t = 6 and e_ts = 2 this gives 3 / 10, and a new group gets 1 / 10.
  return (e_ts + kProposalEpsilon) /
         (state.edge_total(t) + kProposalEpsilon * (state.num_groups() + 1.0));
}

std::int32_t count_sum(const BlockState& state, std::int32_t node) {
  std::int32_t total = 0;
  for (const NeighborEntry& entry : state.graph().of(node)) total += entry.count;
  return total;
}

// A uniform choice among the B groups and one new group (an empty slot, or
// the node's own group when no slot is free).
std::int32_t uniform_target(BlockState& state, std::int32_t node) {
  const auto& groups = state.active_groups();
  // The upper bound is inclusive, so the extra value groups.size() stands for the new group.
  const auto pick = uniform_int(rng(), 0, static_cast<std::int32_t>(groups.size()));
  if (pick < static_cast<std::int32_t>(groups.size()))
    return groups[static_cast<std::size_t>(pick)];
  const std::int32_t slot = state.free_group();
  // Returning the node's own group makes single_node_step stop without a change.
  return slot < 0 ? state.group_of(node) : slot;
}

// s with probability e_ts / e_t.
std::int32_t edge_target(const BlockState& state, std::int32_t t) {
  // The range is not empty: with e_t = 0, propose_target takes the uniform branch.
  std::int32_t y = uniform_int(rng(), 0, state.edge_total(t) - 1);
  if (y < state.inner_count(t)) return t;
  y -= state.inner_count(t);
  std::int32_t chosen = t;
  bool found = false;
  // The visit has no early exit, so `found` keeps later groups from replacing the choice. With an
  // inner count of 4 and row counts 3 and 2, y = 5 becomes 1 and picks the first group of the row.
  state.row(t).for_each([&](std::int32_t s, std::int32_t count) {
    if (found) return;
    if (y < count) {
      chosen = s;
      found = true;
    }
    y -= count;
  });
  return chosen;
}

std::int32_t propose_target(BlockState& state, std::int32_t node) {
  const std::int32_t total = count_sum(state, node);
  if (total == 0) return uniform_target(state, node);
  // Drawing over edge counts rather than entries weights a neighbour by its multiplicity, as
  // single_node_proposal_probability does.
  std::int32_t x = uniform_int(rng(), 0, total - 1);
  std::int32_t t = state.group_of(node);
  for (const NeighborEntry& entry : state.graph().of(node)) {
    if (x < entry.count) {
      t = state.group_of(entry.node);
      break;
    }
    x -= entry.count;
  }
  const double uniform_weight = kProposalEpsilon * (state.num_groups() + 1.0);
  if (uniform_random(rng()) * (state.edge_total(t) + uniform_weight) < uniform_weight) {
    return uniform_target(state, node);
  }
  return edge_target(state, t);
}

}  // namespace

// Averages over the neighbour that propose_target may draw, since several neighbours can lead to
// the same group. It reads the current counts, so it must run before the node moves.
double single_node_proposal_probability(const BlockState& state, std::int32_t node,
                                        std::int32_t group) {
  const std::int32_t total = count_sum(state, node);
  if (total == 0) return 1.0 / (state.num_groups() + 1.0);
  double probability = 0.0;
  for (const NeighborEntry& entry : state.graph().of(node)) {
    if (entry.count == 0) continue;
    probability += entry.count * target_probability(state, state.group_of(entry.node), group);
  }
  return probability / total;
}

double single_node_reverse_probability(const BlockState& state, std::int32_t node,
                                       std::int32_t group, SingleNodeScratch& scratch) {
  const std::int32_t r = state.group_of(node);
  const std::int32_t s = group;
  auto& count = scratch.count;
  if (count.size() < static_cast<std::size_t>(state.num_nodes()))
    count.assign(static_cast<std::size_t>(state.num_nodes()), 0);
  std::int32_t total = 0;
  std::int32_t self = 0;
  for (const NeighborEntry& entry : state.graph().of(node)) {
    total += entry.count;
    // Both ends of a self-edge move with the node, so it is kept out of the per-group counts.
    if (entry.node == node) {
      self += entry.count;
    } else {
      count[static_cast<std::size_t>(state.group_of(entry.node))] += entry.count;
    }
  }
  // Leaving a singleton removes a group and entering an empty slot adds one: from B = 5, a
  // singleton joining an occupied group leaves 4.
  const std::int32_t groups_after =
      state.num_groups() - (state.size_of(r) == 1 ? 1 : 0) + (state.size_of(s) == 0 ? 1 : 0);
  const double uniform_weight = kProposalEpsilon * (groups_after + 1.0);
  const auto k = [&](std::int32_t t) { return count[static_cast<std::size_t>(t)]; };
  double probability = 0.0;
  if (total == 0) {
    probability = 1.0 / (groups_after + 1.0);
  } else {
    for (const NeighborEntry& entry : state.graph().of(node)) {
      if (entry.count == 0) continue;
      // Neighbours stay where they are, but a self-edge now leads to s.
      const std::int32_t t = entry.node == node ? s : state.group_of(entry.node);
      const double e_t = t == r   ? state.edge_total(r) - total
                         : t == s ? state.edge_total(s) + total
                                  : state.edge_total(t);
      // An edge inside r counts twice in its inner count, hence 2 k(r). Edges to s stop crossing
      // between s and r, while those to r start to: with e_sr = 5, k(s) = 3 and k(r) = 2, the new
      // count is 4.
      const double e_tr = t == r   ? state.inner_count(r) - 2 * k(r) - self
                          : t == s ? state.pair_count(s, r) - k(s) + k(r)
                                   : state.pair_count(t, r) - k(t);
      probability += entry.count * (e_tr + kProposalEpsilon) / (e_t + uniform_weight);
    }
    probability /= total;
  }
  // Resets just the touched slots, at the cost of the node's degree. The node has not moved, so
  // the neighbours' groups are the ones counted above.
  for (const NeighborEntry& entry : state.graph().of(node)) {
    if (entry.node != node) count[static_cast<std::size_t>(state.group_of(entry.node))] = 0;
  }
  return probability;
}

bool single_node_step(BlockState& state, double beta, bool fixed_num_groups,
                      SingleNodeScratch& scratch) {
  const std::int32_t node = uniform_int(rng(), 0, state.num_nodes() - 1);
  const std::int32_t r = state.group_of(node);
  const std::int32_t s = propose_target(state, node);
  if (s == r) return false;
  const bool leaves_empty = state.size_of(r) == 1;
  const bool creates = state.size_of(s) == 0;
  if (leaves_empty && creates) return false;  // the same partition, relabelled
  // Refusing both cases keeps B constant throughout the chain.
  if (fixed_num_groups && (leaves_empty || creates)) return false;

  const double forward = single_node_proposal_probability(state, node, s);
  // Must precede move_node, because it derives the later state from the present one.
  const double backward = single_node_reverse_probability(state, node, s, scratch);
  const double delta = state.move_delta(node, s);
  // Both probabilities are positive thanks to kProposalEpsilon, so the logs are finite. With delta
  // = 0, forward 0.3 and backward 0.15, the move is accepted half the time.
  const double log_ratio = -beta * delta + std::log(backward) - std::log(forward);
  if (metropolis_hastings_accepts(log_ratio, rng())) {
    state.move_node(node, s);
    return true;
  }
  return false;
}

}  // namespace vorn::merge_split
