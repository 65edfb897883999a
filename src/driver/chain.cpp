/*
 * Sets up and runs one chain of the classic sampler. run_chain seeds a private engine, draws the
 * starting partition and then the free parameters from it, and hands both to an MCMC sampler.
 * run_schedule drives that sampler only through its sweep and record callbacks and turns a stop
 * request into FitInterrupted. The order of the draws decides what a seed yields, so reordering
 * the setup changes the results.
 */
#include "driver/chain.hpp"

#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "driver/fit_control.hpp"
#include "sampler/mcmc.hpp"

namespace vorn {
namespace {

// Ten nodes give 3 groups; none or one gives 1, so the modulo in starting_partition never divides
// by zero.
std::int32_t round_robin_group_count(std::int32_t num_nodes) {
  if (num_nodes <= 1) return 1;
  // Exact for every 32-bit count: sqrt of a non-square stays far from an integer.
  return static_cast<std::int32_t>(std::floor(std::sqrt(static_cast<double>(num_nodes))));
}

// Labels 7, 2, 7, 5 become 0, 1, 0, 2 with 3 groups, so the labels run from 0 without gaps
// whatever the caller used.
StartingPartition relabelled_by_first_appearance(const std::vector<std::int32_t>& labels) {
  StartingPartition start{labels, 0};
  std::unordered_map<std::int32_t, std::int32_t> new_label;
  for (std::int32_t& label : start.labels) {
    // The running group count doubles as the next free label: it is stored only for a label not
    // met before, and raised afterwards.
    const auto [entry, inserted] = new_label.try_emplace(label, start.num_groups);
    if (inserted) ++start.num_groups;
    label = entry->second;
  }
  return start;
}

// Copies the sampler's current state, since later sweeps go on changing it. The count tables are
// filled only on request.
SampleState record(const MCMC& sampler, std::int32_t chain, bool with_counts) {
  SampleState sample;
  sample.chain_id = chain;
  sample.partition = sampler.partition;
  sample.num_groups = sampler.num_groups;
  sample.density_in = sampler.density_in;
  sample.density_out = sampler.density_out;
  sample.variation_in = sampler.variation_in;
  sample.variation_out = sampler.variation_out;
  sample.degree_correction = sampler.degree_correction;
  sample.H_b = sampler.H_b;
  sample.H_M = sampler.H_M;
  sample.H_k = sampler.H_k;
  sample.H_A_G_k_M_b = sampler.H_A_G_k_M_b;
  sample.H_A_G_b = sampler.H_A_G_b;
  sample.description_length = sampler.H_A_b;
  if (with_counts) {
    sample.node_counts = sampler.node_counts;
    sample.edge_counts = dense_counts(sampler.edge_counts);
  }
  sample.concentration_in = sampler.concentration_in;
  sample.concentration_out = sampler.concentration_out;
  sample.degree_correction_concentration = sampler.degree_correction_concentration;
  return sample;
}

}  // namespace

ModelParameters starting_parameters(const ModelParameters& preset, Engine& engine) {
  // NaN marks a value to be drawn. A given value uses up no draw, so setting one changes what the
  // later ones receive from the same seed.
  const auto drawn = [&](double value) {
    return std::isnan(value) ? uniform_random(engine) : value;
  };
  ModelParameters start = preset;
  start.variation_in = drawn(preset.variation_in);
  start.variation_out = drawn(preset.variation_out);
  start.degree_correction = drawn(preset.degree_correction);
  return start;
}

std::vector<SampleState> run_schedule(const Schedule& schedule, ProgressState& progress,
                                      const std::function<bool()>& stop_requested,
                                      const std::function<void()>& sweep,
                                      const std::function<SampleState()>& record) {
  // The sweep is counted before the stop is looked at, so the last sweep of an interrupted chain
  // is in the count too. The throw discards the samples recorded so far.
  const auto counted_sweep = [&](std::atomic<std::int64_t>& done) {
    sweep();
    done.fetch_add(1);
    if (stop_requested()) throw FitInterrupted();
  };
  for (std::int32_t i = 0; i < schedule.burn_sweeps; ++i) counted_sweep(progress.warmup_done);
  std::vector<SampleState> samples;
  samples.reserve(static_cast<std::size_t>(schedule.samples_per_chain));
  for (std::int32_t i = 0; i < schedule.samples_per_chain; ++i) {
    for (std::int32_t k = 0; k < schedule.sweeps; ++k) counted_sweep(progress.sampling_sweeps_done);
    samples.push_back(record());
    progress.samples_done.fetch_add(1);
    // Starts at 1, so a thinning of 1 adds nothing. With 2 sweeps and a thinning of 3, samples lie
    // 2 + 2 = 4 sweeps apart, and the 2 extra sweeps also follow the last sample.
    for (std::int32_t k = 1; k < schedule.thinning; ++k) {
      counted_sweep(progress.sampling_sweeps_done);
    }
  }
  return samples;
}

std::uint32_t chain_seed(std::int32_t seed, std::int32_t chain) {
  // Added as unsigned, because signed overflow would be undefined: seed -1 gives 4294967295 for
  // chain 0 and 0 for chain 1.
  return static_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(chain);
}

StartingPartition starting_partition(std::int32_t num_nodes,
                                     const std::vector<std::int32_t>& initial_partition,
                                     Engine& engine) {
  if (!initial_partition.empty()) return relabelled_by_first_appearance(initial_partition);
  StartingPartition start{std::vector<std::int32_t>(static_cast<std::size_t>(num_nodes)),
                          round_robin_group_count(num_nodes)};
  // Dealing in turn leaves no group empty and keeps sizes within one of each other: 10 nodes make
  // groups of 4, 3 and 3. The shuffle then changes who is in a group, not how large it is.
  for (std::int32_t node = 0; node < num_nodes; ++node) {
    start.labels[static_cast<std::size_t>(node)] = node % start.num_groups;
  }
  shuffle(start.labels, engine);
  return start;
}

std::vector<SampleState> run_chain(std::int32_t chain, const ChainInput& input,
                                   ProgressState& progress,
                                   const std::function<bool()>& stop_requested) {
  // Seeds both the private engine for the starting state and, cast back to signed, the sampler
  // itself.
  const std::uint32_t seed = chain_seed(input.seed, chain);
  Engine engine(seed);
  StartingPartition start = starting_partition(input.num_nodes, input.initial_partition, engine);
  const ModelParameters p = starting_parameters(input.preset, engine);

  // Negative densities make the sampler estimate them from the start.
  MCMC sampler(input.graph, std::move(start.labels), start.num_groups, input.num_groups_fixed,
               p.assortative, p.variation_in, p.variation_in_fixed, p.variation_out,
               p.variation_out_fixed, p.degree_correction, p.degree_correction_fixed,
               static_cast<std::int32_t>(seed), -1.0, -1.0);

  // A sweep of a large graph can take many seconds: it is cut short as well.
  sampler.stop_requested = stop_requested;
  return run_schedule(
      input.schedule, progress, stop_requested, [&] { sampler.MCMC_sweep(1.0); },
      [&] { return record(sampler, chain, input.store_posterior_predictive_data); });
}

}  // namespace vorn
