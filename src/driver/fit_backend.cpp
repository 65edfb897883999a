#include "driver/fit_backend.hpp"

#include <cstddef>
#include <utility>

#include "driver/chain.hpp"
#include "driver/chain_runner.hpp"
#include "driver/graph_input.hpp"
#include "driver/progress.hpp"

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
  // The chains read one table; the maps it is built from are not needed after.
  const NeighborTable graph(input.adjacency, num_nodes);
  stop_if_interrupted(control);
  Adjacency().swap(input.adjacency);
  stop_if_interrupted(control);
  const ChainInput chain_input{num_nodes,
                               seed,
                               initial_partition,
                               input.preset,
                               graph,
                               num_groups_fixed,
                               schedule,
                               store_posterior_predictive_data};

  ProgressState progress;
  progress.warmup_total = std::int64_t{burn_sweeps} * num_chains;
  progress.sample_total = std::int64_t{samples_per_chain} * num_chains;
  ProgressDisplay display(progress, show_progress);
  const ChainTask task = [&](std::int32_t chain, const std::function<bool()>& stop_requested) {
    return run_chain(chain, chain_input, progress, stop_requested);
  };
  std::vector<SampleState> samples =
      run_chains(num_chains,
                 static_cast<std::size_t>(num_chains) * static_cast<std::size_t>(samples_per_chain),
                 task, control);
  display.finish();

  FitResult result(num_nodes, std::move(samples));
  result.set_training_degrees(input.weighted_degrees);
  return result;
}

}  // namespace vorn
