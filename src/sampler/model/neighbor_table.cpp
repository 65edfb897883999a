/*
 * Flattens per-node hash maps into compressed rows, where entries and weights run in parallel and
 * offsets bound each node's row. The constructor fills the rows while they are still mutable, then
 * publishes them as shared const data with raw views into them.
 */
#include "sampler/model/neighbor_table.hpp"

#include <cmath>

namespace vorn {

double half_total_weight(const Adjacency& maps) {
  double total = 0.0;
  for (const auto& map : maps) {
    for (const auto& entry : map) {
      total += entry.second;
    }
  }
  return 0.5 * total;
}

// Expects at least `num_nodes` maps whose weights are finite, non-negative and
// small enough for their integer parts to fit a 32-bit count (the sampler's
// constructor validates this before building the table).
NeighborTable::NeighborTable(const Adjacency& maps, std::int32_t num_nodes, EdgeCounting counting)
    : num_nodes_(num_nodes) {
  auto rows = std::make_shared<Rows>();
  rows->counting = counting;
  const auto count = static_cast<std::size_t>(num_nodes);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    total += maps[i].size();
  }
  // One offset more than nodes, so the last node's row has an end to read.
  rows->offsets.reserve(count + 1);
  rows->offsets.push_back(0);
  rows->entries.reserve(total);
  rows->weights.reserve(total);
  std::int64_t ends = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (const auto& [node, weight] : maps[i]) {
      const bool self_loop = static_cast<std::size_t>(node) == i;
      const std::int32_t edge_count = counting == EdgeCounting::weight
                                          ? static_cast<std::int32_t>(std::trunc(weight))
                                          : (self_loop ? 2 : 1);
      rows->entries.push_back({node, edge_count});
      rows->weights.push_back(weight);
      ends += edge_count;
    }
    rows->offsets.push_back(rows->entries.size());
  }
  // Each edge is met from both ends: edge 0-1 plus a self-loop at 0 gives 1 + 1 + 2 = 4 ends, so 2
  // edges.
  rows->half_total_weight = counting == EdgeCounting::weight ? vorn::half_total_weight(maps)
                                                             : 0.5 * static_cast<double>(ends);
  // Taken after the last push_back, since growth could move the arrays; moving the shared_ptr
  // leaves them in place.
  offsets_ = rows->offsets.data();
  entries_ = rows->entries.data();
  weights_ = rows->weights.data();
  rows_ = std::move(rows);
}

}  // namespace vorn
