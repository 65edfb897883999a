#include "sampler/group_bookkeeping.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "sampler/mcmc.hpp"
#include "sampler/model/index.hpp"

namespace vorn {
namespace {

// Adds (sign +1) or removes (sign -1) the integer part of each of v's edge
// weights, v counted in `group`. Whole counts keep the kept matrix equal to a
// recount whatever the fractional parts.
void shift_edges(MCMC& s, std::int32_t v, std::int32_t group, std::int32_t sign) {
  GroupRow& row = s.edge_counts[at(group)];
  for (const NeighborEntry& entry : s.neighbors.of(v)) {
    const std::int32_t other = s.partition[at(entry.node)];
    const std::int32_t change = sign * entry.count;
    row.add(other, change);
    s.edge_counts_sum[at(group)] += change;
    if (entry.node != v) {
      s.edge_counts[at(other)].add(group, change);
      s.edge_counts_sum[at(other)] += change;
    }
  }
}

// Renumbers groups a and b in the symmetric counts: the rows with a count
// towards a or b are those that rows a and b list, so the renumbering costs
// their entries, not a pass over every row.
void swap_count_rows(std::vector<GroupRow>& rows, std::int32_t a, std::int32_t b) {
  if (a == b) return;
  GroupRow& row_a = rows[at(a)];
  GroupRow& row_b = rows[at(b)];
  row_a.for_each([&](std::int32_t r, std::int32_t) {
    if (r != a && r != b) rows[at(r)].swap_counts(a, b);
  });
  row_b.for_each([&](std::int32_t r, std::int32_t) {
    // A row counting towards both was swapped from row a's side.
    if (r != a && r != b && row_a.get(r) == 0) rows[at(r)].swap_counts(a, b);
  });
  std::swap(row_a, row_b);
  row_a.swap_counts(a, b);
  row_b.swap_counts(a, b);
}

void create_group(MCMC& s) {
  s.group_members.emplace_back();
  s.node_counts.push_back(0);
  s.edge_counts_sum.push_back(0);
  s.edge_counts.emplace_back();
  ++s.num_groups;
  s.term_cache.pieces.append_group();
}

void take_out(MCMC& s, std::int32_t v) {
  const std::int32_t group = s.partition[at(v)];
  auto& members = s.group_members[at(group)];
  const std::uint64_t slot = s.member_positions[at(v)];
  const std::int32_t last_member = members.back();
  members[slot] = last_member;
  s.member_positions[at(last_member)] = slot;
  members.pop_back();
  s.term_cache.group_sizes.resize(s.node_counts[at(group)], s.node_counts[at(group)] - 1);
  --s.node_counts[at(group)];
  shift_edges(s, v, group, -1);
}

void put_in(MCMC& s, std::int32_t v, std::int32_t target) {
  s.partition[at(v)] = target;
  if (target == s.num_groups) create_group(s);
  auto& members = s.group_members[at(target)];
  members.push_back(v);
  s.member_positions[at(v)] = members.size() - 1;
  s.term_cache.group_sizes.resize(s.node_counts[at(target)], s.node_counts[at(target)] + 1);
  ++s.node_counts[at(target)];
  shift_edges(s, v, target, +1);
}

}  // namespace

void relocate_node(MCMC& s, std::int32_t node, std::int32_t target) {
  take_out(s, node);
  put_in(s, node, target);
}

void delete_group(MCMC& s, std::int32_t group) {
  if (group != s.num_groups - 1) s.swap_groups(group, s.num_groups - 1);
  s.group_members.pop_back();
  s.node_counts.pop_back();
  s.edge_counts_sum.pop_back();
  // Empty, the group has no edges: no other row counts towards it.
  s.edge_counts.pop_back();
  --s.num_groups;
  s.term_cache.pieces.drop_last_group();
}

void move_member_to_end(MCMC& s, std::int32_t node) {
  auto& members = s.group_members[at(s.partition[at(node)])];
  const std::uint64_t slot = s.member_positions[at(node)];
  const std::int32_t last_member = members.back();
  members[slot] = last_member;
  s.member_positions[at(last_member)] = slot;
  members.back() = node;
  s.member_positions[at(node)] = members.size() - 1;
}

void keep_moved_rows(MCMC& s, std::int32_t from, std::int32_t to, bool emptied, double h_k_from,
                     double h_k_to) {
  StatePieces& kept = s.term_cache.pieces;
  const NodeMoveScratch& scratch = s.node_move_scratch;
  for (std::int32_t r = 0; r < s.num_groups; ++r)
    kept.set_pair(to, r, {scratch.to_h_m[at(r)], scratch.to_h_a[at(r)]});
  kept.set_h_k(to, h_k_to);
  if (emptied) return;
  for (std::int32_t r = 0; r < s.num_groups; ++r) {
    if (r != to) kept.set_pair(from, r, {scratch.from_h_m[at(r)], scratch.from_h_a[at(r)]});
  }
  kept.set_h_k(from, h_k_from);
}

void MCMC::swap_groups(std::int32_t a, std::int32_t b) {
  if (a < 0 || b < 0 || a >= num_groups || b >= num_groups) {
    throw std::invalid_argument("swap_groups: both groups must lie in [0, " +
                                std::to_string(num_groups) + ").");
  }
  // Positions inside a member list do not depend on the list's group index.
  std::swap(group_members[at(a)], group_members[at(b)]);
  std::swap(node_counts[at(a)], node_counts[at(b)]);
  swap_count_rows(edge_counts, a, b);
  std::swap(edge_counts_sum[at(a)], edge_counts_sum[at(b)]);
  for (const std::int32_t v : group_members[at(a)]) partition[at(v)] = a;
  for (const std::int32_t v : group_members[at(b)]) partition[at(v)] = b;
  term_cache.pieces.swap_groups(*this, a, b);
}

}  // namespace vorn
