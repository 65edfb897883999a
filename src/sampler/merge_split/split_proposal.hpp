#pragma once
// The split proposal shared by the moves that split a set of nodes in two:
// the split and the merge's reverse (merge_split_move.cpp) and the resplit
// (resplit_move.cpp). The launch, halves grown over the edges from two random
// seed nodes and refined by restricted Gibbs sweeps, depends on the set of
// nodes only, never on how they are split now; one more Gibbs sweep from it
// makes the proposal, and its probability is the product of that sweep's
// choices, summed over both namings of the halves. That the launch ignores
// the current split is what lets one launch serve a proposal and its reverse.

#include <cstdint>
#include <vector>

#include "sampler/merge_split/moves.hpp"

namespace vorn::merge_split {

// The members of r and s (r alone when s == r), sorted.
void collect_sorted(const BlockState& state, std::vector<std::int32_t>& nodes, std::int32_t r,
                    std::int32_t s);

// The group of each of `nodes`.
void save_groups(const BlockState& state, const std::vector<std::int32_t>& nodes,
                 std::vector<std::int32_t>& groups);

// Moves nodes[i] to groups[i], or every node to `group`.
void move_all(BlockState& state, const std::vector<std::int32_t>& nodes,
              const std::vector<std::int32_t>& groups);
void move_all(BlockState& state, const std::vector<std::int32_t>& nodes, std::int32_t group);

// The launch of scratch.nodes into slots a and b: grow_halves, then `sweeps`
// restricted Gibbs sweeps.
void build_launch(BlockState& state, MergeSplitScratch& scratch, std::int32_t a, std::int32_t b,
                  std::int32_t sweeps);

// One final Gibbs sweep over `nodes` between a and b. With `target` null it
// samples; otherwise it takes every node to target[i] (a or b). Returns the
// log-probability of the choices made.
double final_sweep(BlockState& state, const std::vector<std::int32_t>& nodes, std::int32_t a,
                   std::int32_t b, const std::vector<std::int32_t>* target);

// ln of the probability that the final sweep from the launch saved in
// scratch.launch (the state must be in it) ends in the split scratch.target,
// under either naming of the halves. Leaves the state in the target split
// with the halves' names swapped, and scratch.target swapped to match.
double log_split_probability(BlockState& state, MergeSplitScratch& scratch, std::int32_t a,
                             std::int32_t b);

}  // namespace vorn::merge_split
