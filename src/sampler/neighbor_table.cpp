#include "sampler/neighbor_table.hpp"

#include <cmath>

namespace vorn {

// Expects at least `num_nodes` maps whose weights are finite, non-negative and
// small enough for their integer parts to fit a 32-bit count (the sampler's
// constructor validates this before building the table).
NeighborTable::NeighborTable(const Adjacency& maps, std::int32_t num_nodes) {
  const auto rows = static_cast<std::size_t>(num_nodes);
  offsets_.reserve(rows + 1);
  offsets_.push_back(0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    total += maps[i].size();
  }
  entries_.reserve(total);
  for (std::size_t i = 0; i < rows; ++i) {
    for (const auto& [node, weight] : maps[i]) {
      entries_.push_back({node, static_cast<std::int32_t>(std::trunc(weight)), weight});
    }
    offsets_.push_back(entries_.size());
  }
}

}  // namespace vorn
