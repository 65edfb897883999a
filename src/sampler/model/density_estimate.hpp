#pragma once
// The densities a sampler starts from when none are given: the within- and
// between-group densities of the starting partition in the assortative model
// with several groups, the overall density otherwise.

#include <cstdint>

namespace vorn {

// A partition's edges and node pairs, inside groups and between them. Every
// field is a whole number or a half, exact in a double whatever the order of
// summation.
struct PartitionDensityCounts {
  double weight_in = 0.0;   // edges inside groups
  double pairs_in = 0.0;    // sum_r n_r^2 / 2
  double weight_out = 0.0;  // edges between groups
  double pairs_out = 0.0;   // (N^2 - sum_r n_r^2) / 2
};

struct Densities {
  double in = 0.0;
  double out = 0.0;
};

// Without any edge between groups the between-group density is this fraction
// of the within-group one: a density of zero would make every such edge
// impossible.
inline constexpr double kEmptyBetweenDensityRatio = 0.1;

// The estimate for a graph of `num_nodes` nodes and `num_edges` edges; an
// empty graph gets density 1.
Densities estimate_densities(const PartitionDensityCounts& counts, std::int32_t num_nodes,
                             double num_edges, bool assortative, std::int32_t num_groups);

}  // namespace vorn
