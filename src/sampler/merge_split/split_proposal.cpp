// The launch and final sweep of a split proposal (see split_proposal.hpp).

#include "sampler/merge_split/split_proposal.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/random.hpp"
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

}  // namespace

// Each node joins the half that holds most of its placed neighbours when it
// is first reached, and a part that no edge reaches starts afresh at its
// first node. Near the detectability limit
// a random deal leaves every node with as many neighbours in either half, so
// restricted Gibbs sweeps from it take long to break the symmetry; halves
// grown from two seeds already follow the communities the seeds sit in.
void grow_half_labels(const BlockState& state, MergeSplitScratch& scratch) {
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
  scratch.in_second_half.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    scratch.in_second_half[i] = mark[at(nodes[i])] == kHalfB ? 1 : 0;
    mark[at(nodes[i])] = kOutside;
  }
}

void grow_halves(BlockState& state, MergeSplitScratch& scratch, std::int32_t a, std::int32_t b) {
  grow_half_labels(state, scratch);
  for (std::size_t i = 0; i < scratch.nodes.size(); ++i) {
    state.move_node(scratch.nodes[i], scratch.in_second_half[i] != 0 ? b : a);
  }
}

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

}  // namespace vorn::merge_split
