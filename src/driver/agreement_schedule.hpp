#pragma once
// The merge-split engine's open-ended schedule: the chains run in rounds
// until their samples agree (rank-normalised split R-hat at most 1.01 and
// bulk effective sample size at least 100, for the description length and
// the number of groups), or until a sweep budget or a time limit ends them.
//
// Every round records the same number of samples per chain, twice as far
// apart as in the round before, and everything before the round counts as
// warm-up: the first round follows a warm-up as long as itself, so a check
// always judges the second half of the chains, and the samples kept stay few
// however long the chains run. Whether to go on is decided from the samples
// alone, so a seed yields the same samples on any machine, unless a time
// limit cuts a round short.

#include <cstdint>
#include <vector>

#include "driver/chain.hpp"
#include "driver/fit_control.hpp"
#include "driver/progress.hpp"
#include "results/convergence.hpp"
#include "results/sample_state.hpp"

namespace vorn {

inline constexpr double kAgreedRhat = 1.01;
inline constexpr double kAgreedEss = 100.0;

struct AgreementLimits {
  std::int64_t sweep_budget = 0;    // per chain, warm-up included; at least 8
  double time_limit_seconds = 0.0;  // 0, or 10^9 and more: none
};

// Sweeps per chain the schedule may take on a graph of `num_edges` edges
// (rows, whatever their weights): about kBudgetEdgeSweeps edges swept per chain, within
// [kMinSweepBudget, kMaxSweepBudget].
std::int64_t default_sweep_budget(double num_edges);

// Samples recorded per chain in each round: enough for the checks to be
// steady (about 400 in all), at most half the budget.
std::int32_t samples_per_round(std::int32_t num_chains, std::int64_t sweep_budget);

// Runs `num_chains` merge-split chains (EngineChain) through the rounds and
// returns the last round's samples, chain 0's first; `report` says how it
// ended. Counts sweeps in `progress` (the first round's warm-up as warm-up)
// and publishes each check's agreement there. Stops on control as run_chains
// does.
std::vector<SampleState> run_until_agreement(std::int32_t num_chains, const ChainInput& input,
                                             const AgreementLimits& limits, ProgressState& progress,
                                             const FitControl& control, AgreementReport& report);

}  // namespace vorn
