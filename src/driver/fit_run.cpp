/*
 * Turns a prepared graph into the chains' shared table, runs the chains and wraps their samples in
 * a result. One of two paths is taken: rounds that go on until the chains agree, or a fixed
 * schedule run chain by chain. Both use the same chain input and progress state, and the training
 * degrees are attached at the end.
 */
#include "driver/fit_run.hpp"

#include <cstddef>
#include <utility>

#include "driver/chain.hpp"
#include "driver/chain_runner.hpp"
#include "driver/engine_chain.hpp"

namespace vorn {

std::optional<std::int64_t> total_sampling_sweeps(const Schedule& schedule) {
  // With sweeps = 10 and thinning = 3 a sample counts 12 sweeps; 5 samples on 2 chains make 60 per
  // chain and 120 in all. Widening the first term keeps the sum in 64 bits.
  const std::int64_t per_sample = std::int64_t{schedule.sweeps} + schedule.thinning - 1;
  std::int64_t per_chain = 0;
  std::int64_t total = 0;
  if (__builtin_mul_overflow(per_sample, std::int64_t{schedule.samples_per_chain}, &per_chain) ||
      __builtin_mul_overflow(per_chain, std::int64_t{schedule.num_chains}, &total)) {
    return std::nullopt;
  }
  return total;
}

FitResult run_fit(std::int32_t num_nodes, FitInput input, const FitRun& run,
                  ProgressState& progress, const FitControl& control) {
  // The chains read one table; the maps it is built from are not needed after.
  // Building it takes seconds on large graphs: a stop request is honoured
  // on either side.
  const NeighborTable graph(input.adjacency, num_nodes, input.counting());
  stop_if_interrupted(control);
  // Swapping with an empty temporary frees the maps at once, before the chains need memory. The
  // table must be built by then.
  Adjacency().swap(input.adjacency);
  stop_if_interrupted(control);
  // The last value depends on the sweeps one chain will run: 4800 sampling sweeps over 4 chains
  // plus 200 of warm-up give 1400, hence a coarsest share of 0.65. An agreement run uses its
  // budget instead.
  const ChainInput chain_input{
      num_nodes,
      run.seed,
      run.initial_partition,
      input.preset,
      graph,
      input.weight_model,
      run.num_groups_fixed,
      run.schedule,
      run.store_posterior_predictive_data,
      run.num_groups,
      run.place,
      coarsest_start(run.until_agreement ? run.until_agreement->sweep_budget
                                         : total_sampling_sweeps(run.schedule).value_or(0) /
                                                   std::max(run.schedule.num_chains, 1) +
                                               run.schedule.burn_sweeps)};

  const Schedule& schedule = run.schedule;
  std::vector<SampleState> samples;
  std::optional<AgreementReport> report;
  // Agreement limits given with the classic sampler have no effect: that run follows the schedule.
  if (run.until_agreement && run.sampler == ChainSampler::merge_split) {
    ProgressDisplay display(progress, run.show_progress);
    // The report must exist before it is passed by reference to be filled.
    report.emplace();
    samples = run_until_agreement(schedule.num_chains, chain_input, *run.until_agreement, progress,
                                  control, *report);
    display.finish();
  } else {
    // The totals are set before the display and the chains start, so neither sees them unset.
    progress.warmup_total = std::int64_t{schedule.burn_sweeps} * schedule.num_chains;
    progress.sample_total = std::int64_t{schedule.samples_per_chain} * schedule.num_chains;
    progress.sampling_sweep_total = total_sampling_sweeps(schedule).value_or(0);
    ProgressDisplay display(progress, run.show_progress);
    const ChainTask task = [&](std::int32_t chain, const std::function<bool()>& stop_requested) {
      return run.sampler == ChainSampler::merge_split
                 ? run_engine_chain(chain, chain_input, progress, stop_requested)
                 : run_chain(chain, chain_input, progress, stop_requested);
    };
    // Both factors are widened before multiplying: 100000 chains of 30000 samples make 3 billion,
    // more than a 32-bit int holds.
    samples = run_chains(schedule.num_chains,
                         static_cast<std::size_t>(schedule.num_chains) *
                             static_cast<std::size_t>(schedule.samples_per_chain),
                         task, control);
    display.finish();
  }

  FitResult result(num_nodes, std::move(samples));
  result.set_training_degrees(input.weighted_degrees);
  // Stays empty after a scheduled run, which tells the two kinds of result apart.
  result.agreement_report = report;
  return result;
}

}  // namespace vorn
