#pragma once
// Group bookkeeping: moving a node between groups (member lists and
// positions, group sizes, edge counts and their row sums), creating,
// deleting and renumbering groups, and keeping the pieces the sampler caches
// for single-node moves in step with all of it. The description-length terms
// are left to the caller.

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

// Moves `node` to the end of its own group's member list (its slot taken by
// the last member): what taking it out and putting it back leaves.
void move_member_to_end(MCMC& s, std::int32_t node);

// Stores in the kept pieces the rows of groups `from` and `to` (numbered as
// before a single-node move, `to` possibly just created) that the move left
// scored in the sampler's NodeMoveScratch, with their H_k pieces; an emptied
// `from` keeps no row, it is deleted next.
void keep_moved_rows(MCMC& s, std::int32_t from, std::int32_t to, bool emptied, double h_k_from,
                     double h_k_to);

}  // namespace vorn
