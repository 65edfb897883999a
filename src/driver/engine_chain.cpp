/*
 * Starts a merge-split chain, advances it and turns its state into samples. The start is built
 * first, from a given partition or by merging single-node groups, and becomes the sampler that the
 * chain then owns. Sweeps change that sampler's state, and recording reads it without changing it.
 * Random draws go through a thread-local generator, which the chain saves and restores so that it
 * can move between threads.
 */
#include "driver/engine_chain.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "driver/fit_control.hpp"
#include "numeric/random.hpp"
#include "sampler/merge_split/agglomerative_start.hpp"
#include "sampler/model/index.hpp"

namespace vorn {

SampleState record_block_state(const merge_split::BlockState& state, std::int32_t chain,
                               bool with_counts) {
  SampleState sample;
  sample.chain_id = chain;
  sample.partition = state.compact_partition();
  sample.num_groups = state.num_groups();
  sample.density_in = state.density_in();
  sample.density_out = state.density_out();
  const ModelParameters& p = state.parameters();
  sample.variation_in = p.variation_in;
  sample.variation_out = p.variation_out;
  sample.degree_correction = p.degree_correction;
  const merge_split::BlockTerms& t = state.terms();
  sample.H_b = t.H_b;
  sample.H_M = t.H_M;
  sample.H_k = t.H_k;
  sample.H_A_G_k_M_b = t.H_A_G_k_M_b;
  // The parts are nested sums: with H_A_G_k_M_b = 10, H_k = 3 and H_M = 2 this is 15, and H_b = 4
  // with H_w = 1 then give a description length of 20.
  sample.H_A_G_b = (t.H_A_G_k_M_b + t.H_k) + t.H_M;
  sample.H_w = t.H_w;
  sample.description_length = sample.H_A_G_b + t.H_b + t.H_w;
  if (with_counts) {
    const auto groups = at(sample.num_groups);
    // The compact number of every slot, from the first node of each group.
    std::vector<std::int32_t> number(at(state.num_nodes()), -1);
    // Slots are the state's own group ids and may have gaps, while samples use compact numbers.
    // Every node of a group writes the same number, so repeated writes do no harm, and a slot
    // without nodes keeps -1.
    for (std::int32_t node = 0; node < state.num_nodes(); ++node) {
      number[at(state.group_of(node))] = sample.partition[at(node)];
    }
    sample.node_counts.assign(groups, 0);
    // A dense square table per sample: 1000 groups take a million 32-bit counts.
    sample.edge_counts.assign(groups, std::vector<std::int32_t>(groups, 0));
    for (const std::int32_t slot : state.active_groups()) {
      const std::int32_t r = number[at(slot)];
      sample.node_counts[at(r)] = state.size_of(slot);
      sample.edge_counts[at(r)][at(r)] = state.inner_count(slot);
      state.row(slot).for_each([&](std::int32_t other, std::int32_t count) {
        sample.edge_counts[at(r)][at(number[at(other)])] = count;
      });
    }
  }
  sample.concentration_in = state.concentration_in();
  sample.concentration_out = state.concentration_out();
  sample.degree_correction_concentration = state.degree_correction_concentration();
  return sample;
}

namespace {

// Sweeps per chain from which chains start as far apart as half the groups:
// each group a chain lacks takes a split, and a few hundred sweeps make few.
constexpr double kSpreadSweeps = 2000.0;

// Builds the start on the calling thread, leaving that thread's generator just past the draws the
// start used.
merge_split::BlockSampler started_sampler(std::int32_t chain, std::int32_t num_chains,
                                          const ChainInput& input,
                                          const std::function<bool()>& stop_requested) {
  const std::uint32_t seed = chain_seed(input.seed, chain);
  Engine engine(seed);
  const ModelParameters parameters = starting_parameters(input.preset, engine);
  // The thread may have run another chain before; reseeding makes this chain's draws depend on its
  // seed alone.
  reseed_rng(seed);

  const bool given = !input.initial_partition.empty();
  std::vector<std::int32_t> start(at(input.num_nodes));
  if (given) {
    start = starting_partition(input.num_nodes, input.initial_partition, engine).labels;
  } else {
    // Every node begins in a group of its own, which agglomeration then merges.
    std::iota(start.begin(), start.end(), 0);
  }
  merge_split::BlockState state(input.graph, start, parameters, input.weight_model);
  // A given partition is kept as it stands. Otherwise a positive place.of spreads the starts over
  // the wider fit: local chain 1 with place.first = 4 and place.of = 8 takes the factor of chain 5
  // of 8.
  if (!given) {
    merge_split::agglomerate(
        state, stop_requested, {}, input.num_groups,
        input.place.of > 0
            ? starting_group_factor(input.place.first + chain, input.place.of, input.coarsest_start)
            : starting_group_factor(chain, num_chains, input.coarsest_start));
  }
  // A stop may have cut the merging short, so the state must not be used as a start.
  if (stop_requested()) throw FitInterrupted();
  merge_split::BlockSampler sampler(std::move(state), merge_split::BlockSweepPlan{},
                                    input.num_groups_fixed);
  // The plan is read from the sampler's state because the local one has been moved away.
  sampler.plan = merge_split::default_sweep_plan(sampler.state);
  return sampler;
}

}  // namespace

// With coarsest = 0.5 and three chains the factors are 1, about 0.71 and 0.5. A single chain
// returns early, which also avoids dividing by zero.
double starting_group_factor(std::int32_t chain, std::int32_t num_chains, double coarsest) {
  if (num_chains < 2) return 1.0;
  return std::pow(coarsest, static_cast<double>(chain) / (num_chains - 1));
}

// 500 sweeps give a share of 0.25 and so 0.875; from 2000 sweeps on the result stays at 0.5.
double coarsest_start(std::int64_t sweeps_per_chain) {
  const double share = std::min(1.0, static_cast<double>(sweeps_per_chain) / kSpreadSweeps);
  return 1.0 - 0.5 * share;
}

// Members initialise in declaration order, so engine_ copies the generator after sampler_ has
// drawn its start. Declaring engine_ first would save a generator from before the start.
EngineChain::EngineChain(std::int32_t chain, std::int32_t num_chains, const ChainInput& input,
                         const std::function<bool()>& stop_requested)
    : chain_(chain),
      with_counts_(input.store_posterior_predictive_data),
      sampler_(started_sampler(chain, num_chains, input, stop_requested)),
      engine_(rng()) {}

// Copies the saved generator into the thread's. Without a later suspend, the next resume would
// repeat the same draws.
void EngineChain::resume() const { rng() = engine_; }

void EngineChain::suspend() { engine_ = rng(); }

SampleState EngineChain::record() const {
  return record_block_state(sampler_.state, chain_, with_counts_);
}

// The chain stays on one thread from start to last sample, so it needs neither resume nor suspend.
std::vector<SampleState> run_engine_chain(std::int32_t chain, const ChainInput& input,
                                          ProgressState& progress,
                                          const std::function<bool()>& stop_requested) {
  EngineChain engine_chain(chain, input.schedule.num_chains, input, stop_requested);
  return run_schedule(
      input.schedule, progress, stop_requested, [&] { engine_chain.sweep(stop_requested); },
      [&] { return engine_chain.record(); });
}

}  // namespace vorn
