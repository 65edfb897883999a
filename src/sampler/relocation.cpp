/*
 * Keeps member lists, positions, sizes, edge counts and row sums in step with the partition as
 * nodes move. A relocation removes the node's edges from its old group and then adds them to the
 * new one through the same routine with opposite signs. That routine looks groups up in the
 * partition, so the node's entry must still name the old group in the first half and already name
 * the new one in the second.
 */
#include "sampler/relocation.hpp"

#include <cstddef>
#include <utility>

#include "sampler/mcmc.hpp"

namespace vorn {
namespace {

std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

// Adds (sign +1) or removes (sign -1) the integer part of each of v's edge
// weights, v counted in `group`. Whole counts keep the kept matrix equal to a
// recount whatever the fractional parts.
void shift_edges(MCMC& s, std::int32_t v, std::int32_t group, std::int32_t sign) {
  auto& row = s.edge_counts[at(group)];
  for (const NeighborEntry& entry : s.neighbors.of(v)) {
    const std::int32_t other = s.partition[at(entry.node)];
    const std::int32_t change = sign * entry.count;
    row[at(other)] += change;
    s.edge_counts_sum[at(group)] += change;
    // An edge inside the group reaches the diagonal from both ends, so a count of 3 adds 6 there
    // and to the row sum; a self-loop adds its count once.
    if (entry.node != v) {
      s.edge_counts[at(other)][at(group)] += change;
      s.edge_counts_sum[at(other)] += change;
    }
  }
}

void append_group(MCMC& s) {
  const auto groups = at(s.num_groups);
  s.group_members.emplace_back();
  s.node_counts.push_back(0);
  s.edge_counts_sum.push_back(0);
  for (auto& row : s.edge_counts) row.push_back(0);
  // One longer than the old group count, matching the rows just extended, so the matrix stays
  // square.
  s.edge_counts.emplace_back(groups + 1, 0);
  ++s.num_groups;
}

void take_out(MCMC& s, std::int32_t v) {
  const std::int32_t group = s.partition[at(v)];
  auto& members = s.group_members[at(group)];
  const std::uint64_t slot = s.member_positions[at(v)];
  const std::int32_t last_member = members.back();
  // Filling the slot from the end avoids a search; when v is itself the last member, this changes
  // nothing and the pop removes it.
  members[slot] = last_member;
  s.member_positions[at(last_member)] = slot;
  members.pop_back();
  --s.node_counts[at(group)];
  shift_edges(s, v, group, -1);
}

void put_in(MCMC& s, std::int32_t v, std::int32_t target) {
  s.partition[at(v)] = target;
  // Done before taking the reference below, which growing the list of groups could invalidate.
  if (target == s.num_groups) append_group(s);
  auto& members = s.group_members[at(target)];
  members.push_back(v);
  s.member_positions[at(v)] = members.size() - 1;
  ++s.node_counts[at(target)];
  shift_edges(s, v, target, +1);
}

}  // namespace

void relocate_node(MCMC& s, std::int32_t node, std::int32_t target) {
  take_out(s, node);
  put_in(s, node, target);
}

void delete_group(MCMC& s, std::int32_t group) {
  // Only the end can be popped, so the empty group is moved there first.
  if (group != s.num_groups - 1) s.swap_groups(group, s.num_groups - 1);
  s.group_members.pop_back();
  s.node_counts.pop_back();
  s.edge_counts_sum.pop_back();
  s.edge_counts.pop_back();
  for (auto& row : s.edge_counts) row.pop_back();
  --s.num_groups;
}

void swap_group_bookkeeping(MCMC& s, std::int32_t a, std::int32_t b) {
  // Positions inside a member list do not depend on the list's group index.
  std::swap(s.group_members[at(a)], s.group_members[at(b)]);
  std::swap(s.node_counts[at(a)], s.node_counts[at(b)]);
  std::swap(s.edge_counts[at(a)], s.edge_counts[at(b)]);
  for (auto& row : s.edge_counts) std::swap(row[at(a)], row[at(b)]);
  std::swap(s.edge_counts_sum[at(a)], s.edge_counts_sum[at(b)]);
  // The lists are already swapped, so these are the former members of b.
  for (const std::int32_t v : s.group_members[at(a)]) s.partition[at(v)] = a;
  for (const std::int32_t v : s.group_members[at(b)]) s.partition[at(v)] = b;
}

}  // namespace vorn
