#pragma once
// The graph as the sampler reads it: one flat, read-only array of neighbour
// entries per node (compressed rows), built once from per-node maps.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace vorn {

// One hash map per node: neighbour index -> weight. A self-loop is stored once,
// under the node's own index.
using NeighborMap = std::unordered_map<std::int32_t, double>;
using Adjacency = std::vector<NeighborMap>;

struct NeighborEntry {
  std::int32_t node;   // neighbour index
  std::int32_t count;  // integer part of the weight: what an edge count gains
  double weight;
};

class NeighborTable {
 public:
  NeighborTable() = default;
  // Rows for nodes 0 .. num_nodes - 1, each in its map's iteration order.
  NeighborTable(const Adjacency& maps, std::int32_t num_nodes);

  std::span<const NeighborEntry> of(std::int32_t node) const {
    const auto i = static_cast<std::size_t>(node);
    return {entries_.data() + offsets_[i], entries_.data() + offsets_[i + 1]};
  }
  std::int32_t num_nodes() const { return static_cast<std::int32_t>(offsets_.empty() ? 0 : offsets_.size() - 1); }
  std::size_t num_entries() const { return entries_.size(); }

 private:
  std::vector<std::size_t> offsets_;
  std::vector<NeighborEntry> entries_;
};

}  // namespace vorn
