/*
 * Keeps group membership and group-pair edge counts in step while nodes change groups. assign
 * builds everything from labels; move and merge then update it in place, the first from one node's
 * edges, the second from whole rows. Both pass membership through detach and attach, which know
 * nothing of edges, so totals, inner counts and rows must be corrected beside them. Rows are
 * symmetric: a count between r and s stands in both rows and has to change in both.
 */
#include "sampler/merge_split/block_partition.hpp"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace vorn::merge_split {

// num_nodes_ is read from graph_, not from the moved-from argument, which relies on graph_ being
// declared first in the class.
BlockPartition::BlockPartition(NeighborTable graph, const std::vector<std::int32_t>& partition)
    : graph_(std::move(graph)), num_nodes_(graph_.num_nodes()) {
  if (num_nodes_ <= 0) throw std::invalid_argument("the graph has no nodes");
  const std::size_t n = at(num_nodes_);
  degrees_.assign(n, 0);
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    std::int32_t degree = 0;
    if (graph_.counts_one_per_edge()) {
      for (const NeighborEntry& entry : graph_.of(i)) degree += entry.count;
    } else {
      for (const double w : graph_.weights_of(i)) degree += rounded_weight(w);
    }
    degrees_[at(i)] = degree;
  }
  assign(partition);
}

// Both checks come before the first write, so a rejected partition leaves the present one intact.
void BlockPartition::assign(const std::vector<std::int32_t>& partition) {
  if (partition.size() != at(num_nodes_)) {
    throw std::invalid_argument("the partition must give one group for each of the " +
                                std::to_string(num_nodes_) + " nodes");
  }
  for (const std::int32_t label : partition) {
    if (label < 0) throw std::invalid_argument("group labels must not be negative");
  }
  const std::size_t n = at(num_nodes_);
  partition_.assign(n, -1);
  sizes_.assign(n, 0);
  totals_.assign(n, 0);
  inner_.assign(n, 0);
  rows_.resize(n);
  for (GroupRow& row : rows_) row.clear();
  members_.resize(n);
  for (auto& list : members_) list.clear();
  active_.clear();
  free_stack_.clear();
  member_position_.assign(n, 0);
  active_position_.assign(n, -1);

  // Labels become slots in order of first appearance: labels 7, 3, 7 give slots 0, 1, 0. There are
  // at most N distinct labels, so the slots suffice.
  std::unordered_map<std::int32_t, std::int32_t> slot_of_label;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const std::int32_t label = partition[at(i)];
    const auto [entry, inserted] =
        slot_of_label.try_emplace(label, static_cast<std::int32_t>(slot_of_label.size()));
    attach(i, entry->second);
  }
  in_free_stack_.assign(n, 0);
  free_stack_.reserve(n);
  // Pushed from the highest slot down, so that the lowest free slot is on top.
  for (std::int32_t slot = num_nodes_ - 1; slot >= 0; --slot) {
    if (sizes_[at(slot)] == 0) push_free(slot);
  }
  // Needs every node attached already, since it reads the group at both ends. An edge between two
  // nodes is met once from each end, which fills both rows, or counts it twice in inner_.
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const std::int32_t r = partition_[at(i)];
    for (const NeighborEntry& entry : graph_.of(i)) {
      const std::int32_t s = partition_[at(entry.node)];
      totals_[at(r)] += entry.count;
      if (s == r) {
        inner_[at(r)] += entry.count;
      } else {
        rows_[at(r)].add(s, entry.count);
      }
    }
  }
}

std::vector<std::int32_t> BlockPartition::compact_partition() const {
  std::vector<std::int32_t> number(at(num_nodes_), -1);
  std::vector<std::int32_t> result(at(num_nodes_));
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    std::int32_t& label = number[at(partition_[at(i)])];
    if (label < 0) label = next++;
    result[at(i)] = label;
  }
  return result;
}

// The slot is only looked at, not taken: repeated calls return the same one until a node is
// attached to it.
std::int32_t BlockPartition::free_group() {
  // Slots that were refilled since they were freed are dropped here.
  while (!free_stack_.empty() && sizes_[at(free_stack_.back())] != 0) {
    in_free_stack_[at(free_stack_.back())] = 0;
    free_stack_.pop_back();
  }
  return free_stack_.empty() ? -1 : free_stack_.back();
}

void BlockPartition::push_free(std::int32_t group) {
  // A slot refilled and emptied again may still be on the stack; the flag stops a second entry and
  // bounds the stack by N.
  if (in_free_stack_[at(group)] != 0) return;
  in_free_stack_[at(group)] = 1;
  free_stack_.push_back(group);
}

// Membership of one node; sizes, totals and rows are the callers' business.
void BlockPartition::attach(std::int32_t node, std::int32_t group) {
  partition_[at(node)] = group;
  auto& list = members_[at(group)];
  member_position_[at(node)] = static_cast<std::int32_t>(list.size());
  list.push_back(node);
  if (sizes_[at(group)]++ == 0) {
    active_position_[at(group)] = static_cast<std::int32_t>(active_.size());
    active_.push_back(group);
  }
}

void BlockPartition::detach(std::int32_t node) {
  const std::int32_t group = partition_[at(node)];
  auto& list = members_[at(group)];
  const std::int32_t position = member_position_[at(node)];
  // The last member fills the gap, so removal takes constant time but changes the order of
  // members.
  list[at(position)] = list.back();
  member_position_[at(list.back())] = position;
  list.pop_back();
  if (--sizes_[at(group)] == 0) {
    const std::int32_t where = active_position_[at(group)];
    active_[at(where)] = active_.back();
    active_position_[at(active_.back())] = where;
    active_.pop_back();
    // Must follow the swap: when the group is itself the last active one, the line that
    // repositions the last entry writes to this same element.
    active_position_[at(group)] = -1;
    push_free(group);
  }
}

void BlockPartition::move(std::int32_t node, std::int32_t group) {
  const std::int32_t r = partition_[at(node)];
  const std::int32_t s = group;
  detach(node);
  attach(node, s);
  for (const NeighborEntry& entry : graph_.of(node)) {
    const std::int32_t c = entry.count;
    totals_[at(r)] -= c;
    totals_[at(s)] += c;
    if (entry.node == node) {  // a self-loop moves whole
      inner_[at(r)] -= c;
      inner_[at(s)] += c;
      continue;
    }
    // With c = 1, an edge inside r takes 2 from r's inner count and adds 1 to both rows of the
    // pair (r, s); an edge to s does the reverse.
    const std::int32_t t = partition_[at(entry.node)];
    // The edge's two ends: the node's end leaves r for s, the neighbour's stays in t.
    if (t == r) {
      inner_[at(r)] -= 2 * c;
    } else {
      rows_[at(r)].add(t, -c);
      rows_[at(t)].add(r, -c);
    }
    if (t == s) {
      inner_[at(s)] += 2 * c;
    } else {
      rows_[at(s)].add(t, c);
      rows_[at(t)].add(s, c);
    }
  }
}

// The groups must differ, as the closing loop ends only by emptying `from`. No node's edges are
// visited: the cost follows the row and the members of `from`.
void BlockPartition::merge(std::int32_t from, std::int32_t into) {
  const std::int32_t between = rows_[at(from)].get(into);
  rows_[at(into)].reserve(rows_[at(into)].size() + rows_[at(from)].size());
  rows_[at(from)].for_each([&](std::int32_t x, std::int32_t c) {
    if (x == into) return;
    rows_[at(x)].add(from, -c);
    rows_[at(x)].add(into, c);
    rows_[at(into)].add(x, c);
  });
  rows_[at(into)].add(from, -between);
  rows_[at(from)].clear();
  // Edges between the two become internal and count twice: inner counts 4 and 6 with 3 edges
  // between give 16.
  inner_[at(into)] += inner_[at(from)] + 2 * between;
  inner_[at(from)] = 0;
  totals_[at(into)] += totals_[at(from)];
  totals_[at(from)] = 0;
  while (sizes_[at(from)] > 0) {
    const std::int32_t node = members_[at(from)].back();
    detach(node);
    attach(node, into);
  }
}

}  // namespace vorn::merge_split
