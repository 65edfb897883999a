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

#include <algorithm>
#include <cmath>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

// ln(1 + e^x) without overflow.
double softplus(double x) {
  return x > 0.0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

std::int32_t other_half(std::int32_t group, std::int32_t a, std::int32_t b) {
  return group == a ? b : a;
}

enum : std::int8_t { kOutside = 0, kUnplaced = 1, kHalfA = 2, kHalfB = 3 };

// Which half a node joins when it is reached: the one holding more of its
// edges to already placed nodes, a fair coin on a tie.
std::int8_t majority_half(const BlockState& state, const std::vector<std::int8_t>& mark,
                          std::int32_t node) {
  std::int64_t lead = 0;
  for (const NeighborEntry& entry : state.graph().of(node)) {
    const std::int8_t half = mark[at(entry.node)];
    if (half == kHalfA) lead += entry.count;
    if (half == kHalfB) lead -= entry.count;
  }
  if (lead != 0) return lead > 0 ? kHalfA : kHalfB;
  return uniform_int(rng(), 0, 1) == 0 ? kHalfA : kHalfB;
}

// The launch: halves grown from two seeds, then `sweeps` restricted Gibbs
// sweeps. It depends on the set of nodes only, not on how they are split now.
void build_launch(BlockState& state, MergeSplitScratch& scratch, std::int32_t a, std::int32_t b,
                  std::int32_t sweeps) {
  const auto& nodes = scratch.nodes;
  grow_halves(state, scratch, a, b);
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

// Each node joins the half that holds most of its placed neighbours when it
// is first reached, and a part that no edge reaches starts afresh at its
// first node. Near the detectability limit
// a random deal leaves every node with as many neighbours in either half, so
// restricted Gibbs sweeps from it take long to break the symmetry; halves
// grown from two seeds already follow the communities the seeds sit in.
void grow_halves(BlockState& state, MergeSplitScratch& scratch, std::int32_t a, std::int32_t b) {
  const auto& nodes = scratch.nodes;
  auto& mark = scratch.mark;
  auto& queue = scratch.queue;
  if (mark.size() < at(state.num_nodes())) mark.assign(at(state.num_nodes()), kOutside);
  for (const std::int32_t node : nodes) mark[at(node)] = kUnplaced;
  queue.clear();
  const auto place = [&](std::int32_t node, std::int8_t half) {
    mark[at(node)] = half;
    queue.push_back(node);
  };
  const auto size = static_cast<std::int32_t>(nodes.size());
  const std::int32_t first = uniform_int(rng(), 0, size - 1);
  std::int32_t second = uniform_int(rng(), 0, size - 2);
  if (second >= first) ++second;
  place(nodes[at(first)], kHalfA);
  place(nodes[at(second)], kHalfB);
  std::size_t head = 0;
  std::size_t unreached = 0;  // nodes before it are all placed
  while (queue.size() < nodes.size()) {
    if (head == queue.size()) {
      while (mark[at(nodes[unreached])] != kUnplaced) ++unreached;
      const std::int32_t node = nodes[unreached];
      place(node, majority_half(state, mark, node));
    }
    for (const NeighborEntry& entry : state.graph().of(queue[head])) {
      if (mark[at(entry.node)] == kUnplaced)
        place(entry.node, majority_half(state, mark, entry.node));
    }
    ++head;
  }
  for (const std::int32_t node : nodes) {
    state.move_node(node, mark[at(node)] == kHalfA ? a : b);
    mark[at(node)] = kOutside;
  }
}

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
