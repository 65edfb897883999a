#pragma once
// The bookkeeping of the merge-split engine: a partition of a graph with its
// group sizes, edge totals and group-pair edge counts, sparse so that it
// scales to one group per node on a million nodes. Groups live in slots
// 0 .. N - 1; a slot without nodes is a free group. The counts between two
// different groups are held per group in a row of the non-zero counts. What
// the partition scores is the business of BlockScorer.

#include <cstdint>
#include <vector>

#include "sampler/model/group_row.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/neighbor_table.hpp"

namespace vorn::merge_split {

class BlockPartition {
 public:
  // `partition`: one label per node, any non-negative labels (relabelled
  // internally). Throws std::invalid_argument on a partition of the wrong
  // length or with negative labels, and on a graph without nodes.
  BlockPartition(NeighborTable graph, const std::vector<std::int32_t>& partition);

  std::int32_t num_nodes() const { return num_nodes_; }
  std::int32_t num_groups() const { return static_cast<std::int32_t>(active_.size()); }
  std::int32_t group_of(std::int32_t node) const { return partition_[at(node)]; }
  std::int32_t size_of(std::int32_t group) const { return sizes_[at(group)]; }
  // e_r: the group's edge ends.
  std::int32_t edge_total(std::int32_t group) const { return totals_[at(group)]; }
  // e_rr: every within-group edge twice.
  std::int32_t inner_count(std::int32_t group) const { return inner_[at(group)]; }
  // e_rs for r != s.
  std::int32_t pair_count(std::int32_t r, std::int32_t s) const { return rows_[at(r)].get(s); }
  const GroupRow& row(std::int32_t group) const { return rows_[at(group)]; }
  const std::vector<std::int32_t>& members(std::int32_t group) const { return members_[at(group)]; }
  // The non-empty groups, in no particular order.
  const std::vector<std::int32_t>& active_groups() const { return active_; }
  const NeighborTable& graph() const { return graph_; }
  std::int32_t degree(std::int32_t node) const { return degrees_[at(node)]; }
  const std::vector<std::int32_t>& degrees() const { return degrees_; }

  // Replaces the partition (one non-negative label per node) and rebuilds the
  // bookkeeping. Throws std::invalid_argument like the constructor.
  void assign(const std::vector<std::int32_t>& partition);

  // The partition with groups numbered 0 .. B - 1 by first appearance.
  std::vector<std::int32_t> compact_partition() const;

  // An empty slot, for a new group; -1 when every slot holds a group.
  std::int32_t free_group();

  // Moves `node` to `group` (a group or a free slot). Allocation-free once
  // the rows have grown.
  void move(std::int32_t node, std::int32_t group);
  // Moves every node of `from` into `into`, leaving `from` free.
  void merge(std::int32_t from, std::int32_t into);

 private:
  void attach(std::int32_t node, std::int32_t group);
  void detach(std::int32_t node);
  void push_free(std::int32_t group);

  NeighborTable graph_;
  std::int32_t num_nodes_ = 0;
  std::vector<std::int32_t> degrees_;

  std::vector<std::int32_t> partition_;
  std::vector<std::int32_t> sizes_;
  std::vector<std::int32_t> totals_;  // e_r
  std::vector<std::int32_t> inner_;   // e_rr
  std::vector<GroupRow> rows_;
  std::vector<std::vector<std::int32_t>> members_;
  std::vector<std::int32_t> member_position_;  // per node
  std::vector<std::int32_t> active_;
  std::vector<std::int32_t> active_position_;  // per slot, -1 when empty
  std::vector<std::int32_t> free_stack_;       // may hold refilled slots, each at most once
  std::vector<char> in_free_stack_;
};

}  // namespace vorn::merge_split
