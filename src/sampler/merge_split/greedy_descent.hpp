#pragma once
// A greedy descent of the description length from a given partition, the
// parameters held: rounds of single-node moves, merges and splits, each kept
// only when it lowers the description length, until a round gains nothing.
// It turns a chain's best sample, one draw from the posterior near its mode,
// into the local minimum below it. A heuristic, not a move of a chain.

#include <functional>

#include "sampler/merge_split/block_state.hpp"
#include "sampler/merge_split/greedy_settings.hpp"

namespace vorn::merge_split {

// With `keep_num_groups`, only single-node moves that leave every group at
// least one node are made. Asks `stop_requested` (when given) at every group
// or node visited, and inside splits, and returns early, leaving a valid state,
// once it says to stop.
void descend(BlockState& state, bool keep_num_groups,
             const std::function<bool()>& stop_requested = {},
             const DescentSettings& settings = {});

}  // namespace vorn::merge_split
