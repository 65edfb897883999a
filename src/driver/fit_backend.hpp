#pragma once
// A whole fit: check the input, resolve the model preset, build the graph, run
// the chains in parallel and gather their samples into one result.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fit_control.hpp"
#include "numeric/edge.hpp"
#include "results/fit_result.hpp"

namespace vorn {

FitResult fit_backend(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                      bool degree_correction, std::int32_t sweeps, std::int32_t burn_sweeps,
                      std::int32_t num_chains, std::int32_t samples_per_chain,
                      std::int32_t thinning, std::int32_t seed, bool show_progress,
                      const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
                      bool store_posterior_predictive_data, const FitControl& control = {});

}  // namespace vorn
