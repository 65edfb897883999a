#pragma once
// The graph as the sampler reads it: one flat, read-only array of neighbour
// entries per node (compressed rows), built once from per-node maps. The
// table never changes after construction, so copies share one set of rows:
// the samplers of one fit all read the same table.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace vorn {

// One hash map per node: neighbour index -> weight. A self-loop is stored once,
// under the node's own index.
using NeighborMap = std::unordered_map<std::int32_t, double>;
using Adjacency = std::vector<NeighborMap>;

// How a real weight becomes an integer where the model needs one (degrees,
// factorial arguments): the nearest integer, halves away from zero. Callers
// hold validated weights.
inline std::int32_t rounded_weight(double weight) {
  return static_cast<std::int32_t>(std::llround(weight));
}

// Half the sum of every weight of every map (an undirected edge is stored
// twice): what the edge count is rounded from.
double half_total_weight(const Adjacency& maps);

// What a move reads of an edge; the real weight is kept apart (weights_of),
// since only the from-scratch terms need it.
struct NeighborEntry {
  std::int32_t node;   // neighbour index
  std::int32_t count;  // integer part of the weight: what an edge count gains
};

// What an entry counts: the integer part of its weight (a weight is that many
// parallel edges), or one edge whatever its weight (two edge ends for a
// self-loop), the weight then being data of its own.
enum class EdgeCounting { weight, one_per_edge };

class NeighborTable {
 public:
  NeighborTable() = default;
  // Rows for nodes 0 .. num_nodes - 1, each in its map's iteration order.
  NeighborTable(const Adjacency& maps, std::int32_t num_nodes,
                EdgeCounting counting = EdgeCounting::weight);

  std::span<const NeighborEntry> of(std::int32_t node) const {
    const auto i = static_cast<std::size_t>(node);
    return {entries_ + offsets_[i], entries_ + offsets_[i + 1]};
  }
  // The weights of of(node), entry by entry.
  std::span<const double> weights_of(std::int32_t node) const {
    const auto i = static_cast<std::size_t>(node);
    return {weights_ + offsets_[i], weights_ + offsets_[i + 1]};
  }
  // The position of of(node)'s first entry among all entries.
  std::size_t first_entry(std::int32_t node) const {
    return offsets_[static_cast<std::size_t>(node)];
  }
  std::int32_t num_nodes() const { return num_nodes_; }
  std::size_t num_entries() const { return rows_ ? rows_->entries.size() : 0; }
  bool counts_one_per_edge() const {
    return rows_ && rows_->counting == EdgeCounting::one_per_edge;
  }
  // Half the sum of every weight of every map the table was built from
  // (rows past num_nodes included), summed in map order; with one count per
  // edge, the number of edges.
  double half_total_weight() const { return rows_ ? rows_->half_total_weight : 0.0; }

 private:
  struct Rows {
    std::vector<std::size_t> offsets;
    std::vector<NeighborEntry> entries;
    std::vector<double> weights;
    double half_total_weight = 0.0;
    EdgeCounting counting = EdgeCounting::weight;
  };
  std::shared_ptr<const Rows> rows_;
  // Views into *rows_, so that a lookup does not go through the pointer.
  const std::size_t* offsets_ = nullptr;
  const NeighborEntry* entries_ = nullptr;
  const double* weights_ = nullptr;
  std::int32_t num_nodes_ = 0;
};

}  // namespace vorn
