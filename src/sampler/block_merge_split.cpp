// Merge-split moves. A split takes a group, deals its nodes at random to two
// halves (the launch), refines the halves by restricted Gibbs sweeps, and
// proposes the outcome of one more such sweep; the probability of the
// proposal is the product of that sweep's choices, summed over both namings
// of the halves. A merge joins a group and a partner reached through the
// edges between them; its reverse probability is that of the split which
// would undo it, found by building a launch from the merged nodes the same
// way and replaying the final sweep toward the given halves. The launch
// depends on the merged nodes only, never on how they are split now, which
// is what makes the two directions each other's reverse.

#include <algorithm>
#include <cmath>

#include "numeric/random.hpp"
#include "sampler/block_moves.hpp"

namespace vorn {

namespace {

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// ln(1 + e^x) without overflow.
double softplus(double x) {
  return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

std::int32_t other_half(std::int32_t group, std::int32_t a, std::int32_t b) {
  return group == a ? b : a;
}

// The launch: each node to one of the halves a, b with probability one half,
// then `sweeps` restricted Gibbs sweeps.
void build_launch(BlockState& state, const std::vector<std::int32_t>& nodes, std::int32_t a,
                  std::int32_t b, std::int32_t sweeps) {
  for (const std::int32_t node : nodes)
    state.move_node(node, uniform_int(rng(), 0, 1) == 0 ? a : b);
  for (std::int32_t sweep = 0; sweep < sweeps; ++sweep) {
    for (const std::int32_t node : nodes) {
      const std::int32_t other = other_half(state.group_of(node), a, b);
      // Move with probability 1 / (1 + e^delta).
      if (uniform_random(rng()) < 1.0 / (1.0 + std::exp(state.move_delta(node, other))))
        state.move_node(node, other);
    }
  }
}

// One final Gibbs sweep. With `target` empty it samples; otherwise it takes
// every node to target[i] (a or b). Returns the log-probability of the
// choices made.
double final_sweep(BlockState& state, const std::vector<std::int32_t>& nodes, std::int32_t a,
                   std::int32_t b, const std::vector<std::int32_t>* target) {
  double log_probability = 0.0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::int32_t node = nodes[i];
    const std::int32_t here = state.group_of(node);
    const std::int32_t other = other_half(here, a, b);
    const double delta = state.move_delta(node, other);
    const double log_move = -softplus(delta);   // ln P(other half)
    const double log_stay = -softplus(-delta);  // ln P(stay)
    bool move;
    if (target == nullptr) {
      move = uniform_random(rng()) < std::exp(log_move);
    } else {
      move = (*target)[i] != here;
    }
    log_probability += move ? log_move : log_stay;
    if (move) state.move_node(node, other);
  }
  return log_probability;
}

void move_all(BlockState& state, const std::vector<std::int32_t>& nodes,
              const std::vector<std::int32_t>& groups) {
  for (std::size_t i = 0; i < nodes.size(); ++i) state.move_node(nodes[i], groups[i]);
}

void move_all(BlockState& state, const std::vector<std::int32_t>& nodes, std::int32_t group) {
  for (const std::int32_t node : nodes) state.move_node(node, group);
}

// ln of the probability that the final sweep from the launch saved in
// scratch.launch ends in the split scratch.target, under either naming of
// the halves. Leaves the state in the target split.
double log_split_probability(BlockState& state, MergeSplitScratch& scratch, std::int32_t a,
                             std::int32_t b) {
  auto& nodes = scratch.nodes;
  const double direct = final_sweep(state, nodes, a, b, &scratch.target);
  for (std::int32_t& group : scratch.target) group = other_half(group, a, b);
  move_all(state, nodes, scratch.launch);
  const double swapped = final_sweep(state, nodes, a, b, &scratch.target);
  return std::max(direct, swapped) + std::log1p(std::exp(-std::abs(direct - swapped)));
}

void collect_sorted(const BlockState& state, std::vector<std::int32_t>& nodes, std::int32_t r,
                    std::int32_t s) {
  nodes.clear();
  for (const std::int32_t node : state.members(r)) nodes.push_back(node);
  if (s != r) {
    for (const std::int32_t node : state.members(s)) nodes.push_back(node);
  }
  std::sort(nodes.begin(), nodes.end());
}

void save_groups(const BlockState& state, const std::vector<std::int32_t>& nodes,
                 std::vector<std::int32_t>& groups) {
  groups.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) groups[i] = state.group_of(nodes[i]);
}

bool accept(double log_ratio) {
  return log_ratio >= 0.0 || uniform_random(rng()) < std::exp(log_ratio);
}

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
  build_launch(state, scratch.nodes, r, s, sweeps);
  save_groups(state, scratch.nodes, scratch.launch);
  const double log_backward =
      log_split_probability(state, scratch, r, s) - std::log(static_cast<double>(groups - 1));
  move_all(state, scratch.nodes, r);
  const double delta = state.description_length() - before;
  if (accept(-beta * delta + log_backward - log_forward)) return true;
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
  build_launch(state, scratch.nodes, r, b, sweeps);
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
  if (accept(-beta * delta + log_backward - log_forward)) return true;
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

}  // namespace vorn
