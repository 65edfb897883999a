#pragma once
// The bookkeeping side of moving a node between groups: member lists and
// positions, group sizes, edge counts and their row sums, group creation and
// deletion. The description-length terms are left to the caller.

#include <cstdint>

namespace vorn {

class MCMC;

// Takes `node` out of its group (the group's last member fills its slot) and
// appends it to `target`; a `target` equal to num_groups creates that group
// first. Whole-number edge counts move with the node; a group the move
// empties is left in place (see delete_group).
void relocate_node(MCMC& s, std::int32_t node, std::int32_t target);

// Deletes an empty group; the last group takes over its index.
void delete_group(MCMC& s, std::int32_t group);

// swap_groups without the argument checks, for callers that hold valid groups.
void swap_group_bookkeeping(MCMC& s, std::int32_t a, std::int32_t b);

}  // namespace vorn
