#pragma once
// The chains of a fit on its prepared input, whatever the sampler: the graph
// table the chains share, the progress totals and display, the parallel
// chains and the result. fit_backend and fit_chains differ only in how they
// read and check their arguments.

#include <cstdint>
#include <optional>
#include <vector>

#include "driver/agreement_schedule.hpp"
#include "driver/fit_control.hpp"
#include "driver/graph_input.hpp"
#include "driver/progress.hpp"
#include "driver/schedule.hpp"
#include "results/fit_result.hpp"

namespace vorn {

enum class ChainSampler { classic, merge_split };

struct FitRun {
  Schedule schedule;
  std::int32_t seed = 0;
  const std::vector<std::int32_t>& initial_partition;
  bool num_groups_fixed = false;
  bool store_posterior_predictive_data = false;
  ChainSampler sampler = ChainSampler::classic;
  bool show_progress = false;
  std::int32_t num_groups = 0;  // see ChainInput
  ChainPlace place = {};
  // With the merge-split sampler: run until the chains agree, within these
  // limits, instead of the schedule's warm-up and samples.
  std::optional<AgreementLimits> until_agreement = std::nullopt;
};

// The sweeps of all chains after their warm-up; nothing when the count does
// not fit in 64 bits (each factor fits in 32).
std::optional<std::int64_t> total_sampling_sweeps(const Schedule& schedule);

// Sets the totals of `progress`, draws it when run.show_progress, runs the
// chains (each seeded with seed + chain) and gathers their samples in chain
// order. Stops as run_chains does (chain_runner.hpp).
FitResult run_fit(std::int32_t num_nodes, FitInput input, const FitRun& run,
                  ProgressState& progress, const FitControl& control);

}  // namespace vorn
