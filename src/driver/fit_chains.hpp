#pragma once
// A whole fit with a choice of moves: "merge_split" runs the merge-split
// engine's chains, "fit_backend" runs fit_backend's chains (the same samples
// as fit_backend, sample for sample). Both report their progress through a
// ProgressState and stop through a FitControl.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/fit_control.hpp"
#include "driver/graph_input.hpp"
#include "driver/progress.hpp"
#include "results/fit_result.hpp"

namespace vorn {

struct FitChainsSettings {
  std::string model = "vorn";
  bool degree_correction = true;
  std::int32_t sweeps = 10;
  std::int32_t burn_sweeps = 10;
  std::int32_t num_chains = 2;
  std::int32_t samples_per_chain = 1;
  std::int32_t thinning = 1;
  std::int32_t seed = 0;
  std::vector<std::int32_t> initial_partition;
  bool num_groups_fixed = false;
  bool store_posterior_predictive_data = false;
  std::string moves = "merge_split";
  // With a positive count and no initial partition: every merge-split chain
  // starts from agglomeration brought to exactly this many groups and keeps
  // them.
  std::int32_t num_groups = 0;
  // With the merge-split moves: run until the chains agree (sweeps,
  // burn_sweeps, samples_per_chain and thinning are then unused), within
  // sweep_budget sweeps per chain (0: scaled to the graph) and time_limit
  // seconds (0: none).
  // These chains are chains first_chain .. of a fit of chains_in_fit chains
  // run apart (0: of num_chains), which sets their over-dispersed starts.
  std::int32_t first_chain = 0;
  std::int32_t chains_in_fit = 0;
  bool until_agreement = false;
  std::int64_t sweep_budget = 0;
  double time_limit = 0.0;
  // What a weight means (merge-split moves only for any but "count"): see
  // weight_model.hpp.
  std::string weight_model = "count";
};

// Sets the progress totals, then runs the fit. The merge-split moves take
// sweeps = 0: each sample is then recorded right after the thinning sweeps of
// the one before, the first at the end of the warm-up (with burn_sweeps = 0,
// the chain's start itself). Throws std::invalid_argument
// as fit_backend does, for moves other than the two above, for weights that
// are not finite non-negative numbers, and for a group count outside
// [0, num_nodes], given with an initial partition or with fit_backend's moves, and for an
// agreement schedule with fit_backend's moves, a sweep budget under 8 or a time limit that is
// negative or not a number. `control` is polled
// from the first edge read on, so a stop request is heard during the graph's preparation as well as
// during the chains.
FitResult fit_chains(std::int32_t num_nodes, const EdgeColumns& edges,
                     const FitChainsSettings& settings, ProgressState& progress,
                     const FitControl& control = {});

}  // namespace vorn
