#pragma once
// The first phase of a fit, on the calling thread: check the arguments, resolve
// the model preset and turn the edge list into adjacency maps and weighted
// degrees.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/model_preset.hpp"
#include "driver/schedule.hpp"
#include "numeric/edge.hpp"
#include "sampler/neighbor_table.hpp"

namespace vorn {

struct FitInput {
  ModelPreset preset;
  Adjacency adjacency;                   // both directions; a self-loop once, doubled
  std::vector<double> weighted_degrees;  // per node, the sum of its map's values
};

// Runs the checks in this order, each throwing std::invalid_argument: node
// count, schedule, model name, edge indices, edge weights the sampler cannot
// count, initial partition length.
FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                           bool degree_correction, const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition);

}  // namespace vorn
