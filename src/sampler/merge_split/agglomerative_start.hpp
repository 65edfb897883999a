#pragma once
// A starting partition found by greedy agglomeration on the description
// length itself: from the state's partition (normally one group per node),
// levels of group merges, each group's best of a few partners reached through
// its edges, the best merges first, until the groups are fewer by a fixed
// ratio; every level ends with greedy single-node moves and fresh density
// estimates. The descent goes on down to a single group, and the best
// level's partition is kept. Each level costs about one pass over
// the edges, and the number of groups falls geometrically.

#include <functional>

#include "sampler/merge_split/block_state.hpp"
#include "sampler/merge_split/greedy_settings.hpp"

namespace vorn::merge_split {

// Asks `stop_requested` (when given) at every group or node visited, and
// inside splits, and returns early, leaving a valid state, once it says to stop.
// With `target_groups` > 0 the polished level is brought to exactly that many
// groups (merges of the best pairs, or splits of the largest group) and the
// final node passes keep every group. Otherwise, with a `group_factor` other
// than 1 it is brought to its number of groups times the factor (rounded,
// within [1, N]), and the node passes may then empty groups.
void agglomerate(BlockState& state, const std::function<bool()>& stop_requested = {},
                 const StartSettings& settings = {}, std::int32_t target_groups = 0,
                 double group_factor = 1.0);

}  // namespace vorn::merge_split
