#include "driver/fit_chains.hpp"

#include <stdexcept>
#include <utility>

#include "driver/chain.hpp"
#include "driver/chain_runner.hpp"
#include "driver/engine_chain.hpp"
#include "driver/graph_input.hpp"
#include "driver/progress.hpp"

namespace vorn {

namespace {

// fit_backend's chain, its progress (counted in samples) turned into sweeps.
std::vector<SampleState> run_backend_chain(std::int32_t chain, const ChainInput& input,
                                           SweepProgress& progress,
                                           const std::function<bool()>& stop_requested) {
  ProgressState counts;
  std::int64_t warmup_seen = 0;
  std::int64_t samples_seen = 0;
  const std::int64_t sweeps_per_sample =
      std::int64_t{input.schedule.sweeps} + input.schedule.thinning - 1;
  // run_chain asks after every sweep: the counters it advanced are passed on then.
  const std::function<bool()> forward = [&] {
    const std::int64_t warmup = counts.warmup_done.load();
    const std::int64_t samples = counts.samples_done.load();
    progress.warmup_done.fetch_add(warmup - warmup_seen);
    progress.sampling_done.fetch_add((samples - samples_seen) * sweeps_per_sample);
    warmup_seen = warmup;
    samples_seen = samples;
    return stop_requested();
  };
  std::vector<SampleState> samples = run_chain(chain, input, counts, forward);
  forward();
  return samples;
}

// Sweeps of all chains after their warm-up. Each factor fits in 32 bits, so
// their product may not fit in 64: such a schedule is refused.
std::int64_t total_sampling_sweeps(const Schedule& schedule) {
  const std::int64_t per_sample = std::int64_t{schedule.sweeps} + schedule.thinning - 1;
  std::int64_t per_chain = 0;
  std::int64_t total = 0;
  if (__builtin_mul_overflow(per_sample, std::int64_t{schedule.samples_per_chain}, &per_chain) ||
      __builtin_mul_overflow(per_chain, std::int64_t{schedule.num_chains}, &total)) {
    throw std::invalid_argument("the schedule asks for more sweeps than can be counted");
  }
  return total;
}

}  // namespace

FitResult fit_chains(std::int32_t num_nodes, const EdgeColumns& edges,
                     const FitChainsSettings& settings, SweepProgress& progress,
                     const FitControl& control) {
  const bool merge_split = settings.moves == "merge_split";
  if (!merge_split && settings.moves != "fit_backend") {
    throw std::invalid_argument("moves must be \"merge_split\" or \"fit_backend\"");
  }
  const Schedule schedule{settings.sweeps, settings.burn_sweeps, settings.num_chains,
                          settings.samples_per_chain, settings.thinning};
  FitInput input = prepare_fit_input(num_nodes, edges, settings.model, settings.degree_correction,
                                     schedule, settings.initial_partition, control);
  const NeighborTable graph(input.adjacency, num_nodes);
  stop_if_interrupted(control);
  Adjacency().swap(input.adjacency);
  stop_if_interrupted(control);
  const ChainInput chain_input{num_nodes,
                               settings.seed,
                               settings.initial_partition,
                               input.preset,
                               graph,
                               settings.num_groups_fixed,
                               schedule,
                               settings.store_posterior_predictive_data};

  progress.warmup_total = std::int64_t{settings.burn_sweeps} * settings.num_chains;
  progress.sampling_total = total_sampling_sweeps(schedule);
  const ChainTask task = [&](std::int32_t chain, const std::function<bool()>& stop_requested) {
    return merge_split ? run_engine_chain(chain, chain_input, progress, stop_requested)
                       : run_backend_chain(chain, chain_input, progress, stop_requested);
  };
  std::vector<SampleState> samples =
      run_chains(settings.num_chains,
                 static_cast<std::size_t>(settings.num_chains) *
                     static_cast<std::size_t>(settings.samples_per_chain),
                 task, control);
  FitResult result(num_nodes, std::move(samples));
  result.set_training_degrees(input.weighted_degrees);
  return result;
}

}  // namespace vorn
