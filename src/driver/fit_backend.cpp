/*
 * Runs a fit with the classic chains from a plain argument list. The arguments are packed into a
 * schedule, the graph is checked and prepared, and the prepared input is handed over to the shared
 * run, which returns the result.
 */
#include "driver/fit_backend.hpp"

#include "driver/fit_run.hpp"
#include "driver/graph_input.hpp"

namespace vorn {

FitResult fit_backend(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                      bool degree_correction, std::int32_t sweeps, std::int32_t burn_sweeps,
                      std::int32_t num_chains, std::int32_t samples_per_chain,
                      std::int32_t thinning, std::int32_t seed, bool show_progress,
                      const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
                      bool store_posterior_predictive_data, const FitControl& control) {
  const Schedule schedule{sweeps, burn_sweeps, num_chains, samples_per_chain, thinning};
  // Preparing a large graph takes seconds; a stop request is honoured between its steps.
  FitInput input = prepare_fit_input(num_nodes, edges, model, degree_correction, schedule,
                                     initial_partition, control);
  // Holds initial_partition by reference, so the caller's vector must outlive the run. The fields
  // left out keep their defaults: no requested group count and no agreement limits.
  const FitRun run{schedule,
                   seed,
                   initial_partition,
                   num_groups_fixed,
                   store_posterior_predictive_data,
                   ChainSampler::classic,
                   show_progress};
  ProgressState progress;
  return run_fit(num_nodes, std::move(input), run, progress, control);
}

}  // namespace vorn
