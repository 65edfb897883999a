#pragma once
// The descent from a sample: its partition, at its parameters, lowered by the
// greedy descent to the local minimum of the description length below it.
// vorn.fit reports that minimum beside the samples, which stay the chains'
// own draws.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fit_control.hpp"
#include "driver/graph_input.hpp"
#include "results/sample_state.hpp"
#include "sampler/model/model_parameters.hpp"

namespace vorn {

// Checks the graph and the partition as fit_chains checks a graph and an
// initial partition, then descends from `partition` at the densities and
// variations of `point` (the model name decides the rest) with the random
// draws of `seed`, keeping its number of groups when `keep_num_groups`. Throws
// std::invalid_argument for a point that no sample can hold (a density that is not a finite
// positive number, a variation or degree correction outside [0, 1]) and FitInterrupted when
// `control` asks to stop. The result's chain id is 0. `weights` says what a
// weight means, as for fit_chains.
SampleState descend_from(std::int32_t num_nodes, const EdgeColumns& edges, const std::string& model,
                         bool degree_correction, const std::vector<std::int32_t>& partition,
                         const ModelParameters& point, bool keep_num_groups, std::int32_t seed,
                         const FitControl& control = {}, WeightKind weights = WeightKind::count);

}  // namespace vorn
