#pragma once
// The checks a sampler's input must pass before any of it is used: everything
// the bookkeeping relies on to stay inside its arrays and its 32-bit counts.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sampler/model/neighbor_table.hpp"

namespace vorn {

// The group-pair edge counts take num_groups x num_groups entries (twice, with
// the self-check's recount), so a start with more groups is refused rather
// than allowed to claim gigabytes.
inline constexpr std::int32_t kMaxGroups = 1 << 14;

struct SamplerParameters {
  bool assortative;
  double variation_in;
  double variation_out;
  double degree_correction;
  double density_in;
  double density_out;
};

// Throws std::invalid_argument naming the first offending value: the graph
// alone, as the sampler reads the maps of nodes 0 .. num_nodes - 1 (maps past
// them only count in the edge total).
void validate_adjacency(const Adjacency& neighbors, std::size_t num_nodes);
// The whole input: partition, graph and parameters, in that order.
void validate_sampler_input(const Adjacency& neighbors, const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters);
// The same for a graph already in table form, whose maps were checked when it
// was built: the partition, its length against the table's, the parameters.
void validate_sampler_input(const NeighborTable& neighbors,
                            const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters);

}  // namespace vorn
