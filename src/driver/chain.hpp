#pragma once
// One chain of a fit: its starting state drawn from a private engine, its
// sampler, the warm-up and the recorded samples. Both samplers follow the
// same schedule (run_schedule); a chain of the classic sampler is run_chain,
// one of the merge-split engine run_engine_chain (engine_chain.hpp).

#include <cstdint>
#include <functional>
#include <vector>

#include "driver/model_preset.hpp"
#include "driver/progress.hpp"
#include "driver/schedule.hpp"
#include "numeric/random.hpp"
#include "results/sample_state.hpp"
#include "sampler/model/model_parameters.hpp"
#include "sampler/model/neighbor_table.hpp"
#include "sampler/model/weight_model.hpp"

namespace vorn {

// Where the chains of a run sit among the chains of a whole fit, when each
// runs apart: chain c of the run is chain first + c of `of` (0: the run is the
// whole fit). Only the over-dispersed starts depend on it.
struct ChainPlace {
  std::int32_t first = 0;
  std::int32_t of = 0;
};

// What every chain of one fit reads; none of it is written while chains run.
struct ChainInput {
  std::int32_t num_nodes = 0;
  std::int32_t seed = 0;
  const std::vector<std::int32_t>& initial_partition;
  const ModelParameters& preset;
  const NeighborTable& graph;       // one table for all chains: their samplers share it
  const WeightModel& weight_model;  // the merge-split engine's; the count reading for both
  bool num_groups_fixed = false;
  Schedule schedule;
  bool store_posterior_predictive_data = false;
  // The merge-split engine's start, when no partition is given: with a
  // positive count, agglomeration brought to exactly that many groups.
  std::int32_t num_groups = 0;
  ChainPlace place = {};
  // The coarsest over-dispersed start, as a share of the start's groups (see
  // EngineChain); 1: every chain starts at the start's number of groups.
  double coarsest_start = 1.0;
};

struct StartingPartition {
  std::vector<std::int32_t> labels;
  std::int32_t num_groups = 0;
};

// seed + chain with 32-bit wrap-around, as an unsigned engine seed.
std::uint32_t chain_seed(std::int32_t seed, std::int32_t chain);

// Without an initial partition: floor(sqrt(num_nodes)) groups (at least one)
// dealt round-robin, then shuffled with `engine`. Otherwise the initial
// partition relabelled by first appearance (no draw is made).
StartingPartition starting_partition(std::int32_t num_nodes,
                                     const std::vector<std::int32_t>& initial_partition,
                                     Engine& engine);

// The preset's values with each NaN variation drawn uniformly from [0, 1]
// with `engine`, in the order variation_in, variation_out, degree_correction.
ModelParameters starting_parameters(const ModelParameters& preset, Engine& engine);

// The schedule of a chain: `burn_sweeps` warm-up sweeps, then
// `samples_per_chain` times `sweeps` sweeps, a recorded sample and
// `thinning` - 1 more sweeps. Counts every sweep and sample in `progress`;
// after every sweep it asks `stop_requested` and, when told to stop, throws
// FitInterrupted. Returns the samples in recording order.
std::vector<SampleState> run_schedule(const Schedule& schedule, ProgressState& progress,
                                      const std::function<bool()>& stop_requested,
                                      const std::function<void()>& sweep,
                                      const std::function<SampleState()>& record);

// Runs chain `chain` of the classic sampler on the calling thread and returns
// its samples in recording order. During and after every sweep it asks
// `stop_requested` and, when told to stop, throws FitInterrupted.
std::vector<SampleState> run_chain(std::int32_t chain, const ChainInput& input,
                                   ProgressState& progress,
                                   const std::function<bool()>& stop_requested);

}  // namespace vorn
