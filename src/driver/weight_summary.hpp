#pragma once
// What the weights say about a partition: per pair of groups with edges, the
// posterior mean of the weight distribution's parameters under a weight
// model.

#include <cstdint>
#include <vector>

#include "driver/graph_input.hpp"
#include "sampler/model/weight_model.hpp"

namespace vorn {

struct WeightPairRow {
  std::int32_t group_a = 0;  // group_a <= group_b
  std::int32_t group_b = 0;
  std::int32_t edges = 0;
  WeightPairParameters parameters;
};

// One row per pair of groups of `partition` with edges between them (or
// within the group), ordered by pair. `edges` as the fit read them: each
// edge once. Throws std::invalid_argument for the count reading, for a
// partition without one non-negative label per node, for an edge outside
// the nodes and for weights outside the model's support.
std::vector<WeightPairRow> weight_pair_parameters(std::int32_t num_nodes, const EdgeColumns& edges,
                                                  const std::vector<std::int32_t>& partition,
                                                  WeightKind kind);

}  // namespace vorn
