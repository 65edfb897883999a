/*
 * Checks the settings of a fit, prepares its graph and starts the chains with the chosen moves.
 * Cheap checks of names come before the graph is read, the remaining ones after it, and all of
 * them before a chain starts. Settings that only the merge-split engine supports are refused for
 * the other moves rather than ignored.
 */
#include "driver/fit_chains.hpp"

#include <optional>
#include <stdexcept>
#include <utility>

#include "driver/fit_run.hpp"

namespace vorn {

FitResult fit_chains(std::int32_t num_nodes, const EdgeColumns& edges,
                     const FitChainsSettings& settings, ProgressState& progress,
                     const FitControl& control) {
  const bool merge_split = settings.moves == "merge_split";
  if (!merge_split && settings.moves != "fit_backend") {
    throw std::invalid_argument("moves must be \"merge_split\" or \"fit_backend\"");
  }
  const Schedule schedule{settings.sweeps, settings.burn_sweeps, settings.num_chains,
                          settings.samples_per_chain, settings.thinning};
  // The merge-split engine may record a sample after no sweep at all: with no
  // warm-up, its first sample is the chain's start (vorn.fit's fit without
  // samples descends from it). fit_backend's moves keep their own checks.
  Schedule checked = schedule;
  // Only the checked copy is raised to 1; the run below still gets the schedule with 0 sweeps. A
  // negative count is left alone, so the schedule check still refuses it.
  if (merge_split && checked.sweeps == 0) checked.sweeps = 1;
  const std::optional<WeightKind> weights = weight_kind_named(settings.weight_model);
  if (!weights) {
    throw std::invalid_argument(
        "weight_model must be \"count\", \"exponential\", \"normal\", \"log-normal\", "
        "\"geometric\" or \"poisson\"");
  }
  if (*weights != WeightKind::count && !merge_split) {
    throw std::invalid_argument("a weight model other than \"count\" needs the merge_split moves");
  }
  FitInput input = prepare_fit_input(num_nodes, edges, settings.model, settings.degree_correction,
                                     checked, settings.initial_partition, control, *weights);
  // Zero means that no group count was asked for. These checks follow the preparation, so a bad
  // graph is reported before a bad group count.
  if (settings.num_groups != 0) {
    if (settings.num_groups < 0 || settings.num_groups > num_nodes) {
      throw std::invalid_argument("num_groups must be in [0, num_nodes]");
    }
    if (!merge_split || !settings.initial_partition.empty()) {
      throw std::invalid_argument(
          "num_groups needs the merge_split moves and no initial partition: otherwise give a "
          "start with that many groups and num_groups_fixed");
    }
  }
  // The progress is reported in sweeps: their count must be countable.
  if (!total_sampling_sweeps(schedule)) {
    throw std::invalid_argument("the schedule asks for more sweeps than can be counted");
  }
  // The sum is taken in 64 bits so that two large 32-bit values cannot wrap. With chains_in_fit =
  // 4 and num_chains = 2, first_chain = 2 passes (2 + 2 = 4) and 3 is refused. With chains_in_fit
  // = 0 there is no upper bound to compare with.
  if (settings.first_chain < 0 || settings.chains_in_fit < 0 ||
      (settings.chains_in_fit > 0 &&
       std::int64_t{settings.first_chain} + settings.num_chains > settings.chains_in_fit)) {
    throw std::invalid_argument(
        "first_chain and chains_in_fit must place the chains within the fit's chains");
  }
  std::optional<AgreementLimits> limits;
  if (settings.until_agreement) {
    if (!merge_split) {
      throw std::invalid_argument("running until the chains agree needs the merge_split moves");
    }
    // A negative budget is refused here too, so below it is either 0 or at least 8.
    if (settings.sweep_budget != 0 && settings.sweep_budget < 8) {
      throw std::invalid_argument("the sweep budget must be 0 (scaled to the graph) or at least 8");
    }
    // Written as a negated comparison because NaN fails every comparison: testing for time_limit <
    // 0 would let it through.
    if (!(settings.time_limit >= 0.0)) {
      throw std::invalid_argument("the time limit must be a number of seconds >= 0");
    }
    // A budget of 0 is replaced by a default derived from the number of edges given, counting
    // parallel edges separately.
    limits = AgreementLimits{settings.sweep_budget > 0
                                 ? settings.sweep_budget
                                 : default_sweep_budget(static_cast<double>(edges.size())),
                             settings.time_limit};
  }
  // A positive num_groups also fixes the number of groups, whatever num_groups_fixed says;
  // otherwise the sweeps could leave the count the start was merged to. The display is off, so
  // progress is seen only through the ProgressState.
  const FitRun run{schedule,
                   settings.seed,
                   settings.initial_partition,
                   settings.num_groups_fixed || settings.num_groups > 0,
                   settings.store_posterior_predictive_data,
                   merge_split ? ChainSampler::merge_split : ChainSampler::classic,
                   false,
                   settings.num_groups,
                   {settings.first_chain, settings.chains_in_fit},
                   limits};
  return run_fit(num_nodes, std::move(input), run, progress, control);
}

}  // namespace vorn
