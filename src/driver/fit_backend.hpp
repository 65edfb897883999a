#pragma once
// A whole fit: check the input, resolve the model preset, build the graph, run
// the chains in parallel and gather their samples into one result.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/edge.hpp"
#include "results/fit_result.hpp"

namespace vorn {

// How a caller may stop a running fit. `interrupted` is polled from the thread
// that called fit_backend (every few tens of milliseconds while it waits for
// the chains); when it returns true the chains stop after their current sweep
// and fit_backend throws FitInterrupted once every thread has finished.
struct FitControl {
  std::function<bool()> interrupted;
};

class FitInterrupted : public std::runtime_error {
 public:
  FitInterrupted() : std::runtime_error("fit interrupted") {}
};

FitResult fit_backend(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                      bool degree_correction, std::int32_t sweeps, std::int32_t burn_sweeps,
                      std::int32_t num_chains, std::int32_t samples_per_chain,
                      std::int32_t thinning, std::int32_t seed, bool show_progress,
                      const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
                      bool store_posterior_predictive_data, const FitControl& control = {});

}  // namespace vorn
