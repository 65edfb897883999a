/*
 * Runs fits that stop once their chains agree, on the small graph of TwoCliques, and checks when
 * and why they stop. Each fit starts from the settings of until_agreement, goes through
 * fit_chains, and is judged by its AgreementReport together with the samples it returns. The last
 * two tests need no fit: they pin the arithmetic behind the sweep budget, the round length and how
 * coarse each chain's start is.
 */
#include "driver/agreement_schedule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "driver/engine_chain.hpp"
#include "driver/fit_chains.hpp"
#include "two_cliques.hpp"

namespace vorn {
namespace {

FitChainsSettings until_agreement(std::int32_t chains, std::int32_t seed) {
  FitChainsSettings settings;
  settings.num_chains = chains;
  settings.seed = seed;
  settings.until_agreement = true;
  return settings;
}

// Chain ids index the counts directly, so they must lie in 0 to chains - 1; a chain without
// samples keeps its 0.
std::vector<std::int64_t> samples_per_chain(const FitResult& fit, std::int32_t chains) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(chains), 0);
  for (const SampleState& sample : fit.samples) ++counts[static_cast<std::size_t>(sample.chain_id)];
  return counts;
}

TEST(AgreementSchedule, RunsRoundsUntilTheChainsAgreeAndKeepsTheLastRound) {
  const TwoCliques graph;
  ProgressState progress;
  const FitResult fit = fit_chains(10, graph.columns(), until_agreement(3, 4), progress);
  ASSERT_TRUE(fit.agreement_report.has_value());
  const AgreementReport& report = *fit.agreement_report;
  EXPECT_EQ(report.stop, AgreementReport::Stop::agreed);
  EXPECT_LE(report.agreement.worst_rhat(), kAgreedRhat);
  EXPECT_GE(report.agreement.least_ess(), kAgreedEss);

  // The round length depends on the budget the fit really had, so it is worked out from the report
  // and not fixed here.
  const std::int32_t per_round = samples_per_round(3, report.sweep_budget);
  EXPECT_EQ(report.samples_per_chain, per_round);
  EXPECT_EQ(samples_per_chain(fit, 3), std::vector<std::int64_t>(3, per_round));
  // The warm-up is as long as the first round, and each round twice the last.
  EXPECT_EQ(report.spacing, std::int64_t{1} << (report.checks - 1));
  // With p samples per round, three checks give a spacing of 4 and p + (p + 2p + 4p) = 8p sweeps,
  // which is p * 2 * 4.
  EXPECT_EQ(report.sweeps_per_chain, per_round * 2 * report.spacing);
  // Progress counts the sweeps of the three chains together, the report those of one chain.
  EXPECT_EQ(progress.warmup_done.load() + progress.sampling_sweeps_done.load(),
            3 * report.sweeps_per_chain);
  // The report's agreement is that of the samples returned.
  const Agreement again = agreement_of(fit.samples, 3);
  EXPECT_EQ(again.rhat_description_length, report.agreement.rhat_description_length);
  EXPECT_EQ(again.ess_num_groups, report.agreement.ess_num_groups);
}

TEST(AgreementSchedule, ASeedGivesTheSameSamples) {
  const TwoCliques graph;
  ProgressState first_progress;
  ProgressState second_progress;
  const FitResult first = fit_chains(10, graph.columns(), until_agreement(2, 9), first_progress);
  const FitResult second = fit_chains(10, graph.columns(), until_agreement(2, 9), second_progress);
  ASSERT_EQ(first.samples.size(), second.samples.size());
  for (std::size_t i = 0; i < first.samples.size(); ++i) {
    EXPECT_EQ(first.samples[i].partition, second.samples[i].partition);
    EXPECT_EQ(first.samples[i].description_length, second.samples[i].description_length);
  }
}

TEST(AgreementSchedule, StopsAtTheSweepBudgetOrTheTimeLimitWithEqualChains) {
  const TwoCliques graph;
  FitChainsSettings budgeted = until_agreement(2, 1);
  budgeted.sweep_budget = 8;
  ProgressState progress;
  const FitResult short_fit = fit_chains(10, graph.columns(), budgeted, progress);
  const AgreementReport& report = *short_fit.agreement_report;
  // Four samples per chain, after four warm-up sweeps; another round would not fit.
  EXPECT_EQ(report.stop, AgreementReport::Stop::sweep_budget);
  EXPECT_EQ(report.sweeps_per_chain, 8);
  EXPECT_EQ(samples_per_chain(short_fit, 2), (std::vector<std::int64_t>{4, 4}));

  FitChainsSettings timed = until_agreement(2, 1);
  // This limit has passed almost as soon as the fit starts, yet each chain must still return a
  // sample, and as many as the other.
  timed.time_limit = 1e-9;
  ProgressState timed_progress;
  const FitResult cut = fit_chains(10, graph.columns(), timed, timed_progress);
  EXPECT_EQ(cut.agreement_report->stop, AgreementReport::Stop::time_limit);
  const std::vector<std::int64_t> counts = samples_per_chain(cut, 2);
  EXPECT_GE(counts[0], 1);
  EXPECT_EQ(counts[0], counts[1]);

  // A limit too far off for the clock is no limit.
  FitChainsSettings endless = until_agreement(2, 1);
  endless.time_limit = std::numeric_limits<double>::infinity();
  ProgressState endless_progress;
  const FitResult agreed = fit_chains(10, graph.columns(), endless, endless_progress);
  EXPECT_EQ(agreed.agreement_report->stop, AgreementReport::Stop::agreed);
}

TEST(AgreementSchedule, RefusesWhatItCannotRun) {
  const TwoCliques graph;
  const auto refused = [&](FitChainsSettings settings) {
    ProgressState progress;
    EXPECT_THROW(fit_chains(10, graph.columns(), settings, progress), std::invalid_argument);
  };
  FitChainsSettings classic = until_agreement(2, 0);
  classic.moves = "fit_backend";
  refused(classic);
  FitChainsSettings tiny = until_agreement(2, 0);
  // One sweep less than the budget of 8 that a two-chain fit runs with above.
  tiny.sweep_budget = 7;
  refused(tiny);
  for (const double limit : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
    FitChainsSettings timed = until_agreement(2, 0);
    timed.time_limit = limit;
    refused(timed);
  }
}

// The first two budgets share the product 2e7: 1e3 * 20'000 and 1e5 * 200. At 1e9 that would leave
// less than one sweep, and 16 is the result instead. For two chains, small budgets give rounds of
// half their size, 50 to 25 and 8 to 4, which leaves the other half for the warm-up.
TEST(AgreementSchedule, BudgetAndRoundsScaleWithTheGraphAndTheChains) {
  EXPECT_EQ(default_sweep_budget(1e3), 20'000);
  EXPECT_EQ(default_sweep_budget(1e5), 200);
  EXPECT_EQ(default_sweep_budget(1e9), 16);
  EXPECT_EQ(samples_per_round(2, 100'000), 200);
  EXPECT_EQ(samples_per_round(8, 100'000), 100);
  EXPECT_EQ(samples_per_round(2, 50), 25);
  EXPECT_EQ(samples_per_round(2, 8), 4);
}

// The factors follow coarsest ^ (chain / (chains - 1)): chain 1 of 3 at 0.5 gets 0.5 ^ 0.5, and
// the last chain gets the coarsest value itself. A single chain has no such fraction and starts at
// 1.0.
TEST(EngineChain, ChainsStartFromAllToTheCoarsestShareOfTheBestNumberOfGroups) {
  EXPECT_EQ(starting_group_factor(0, 1, 0.5), 1.0);
  EXPECT_EQ(starting_group_factor(0, 2, 0.5), 1.0);
  EXPECT_EQ(starting_group_factor(1, 2, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(starting_group_factor(1, 3, 0.5), std::exp2(-0.5));
  EXPECT_DOUBLE_EQ(starting_group_factor(3, 4, 0.8), 0.8);
  // Short chains start closer together: they could not split their way back.
  EXPECT_EQ(coarsest_start(100'000), 0.5);
  // 0.5 is the floor, reached at 2'000; below that the values fit 1 - n / 4'000, so 200 gives 0.95
  // and 0 gives 1.0.
  EXPECT_EQ(coarsest_start(2'000), 0.5);
  EXPECT_DOUBLE_EQ(coarsest_start(200), 0.95);
  EXPECT_EQ(coarsest_start(0), 1.0);
}

}  // namespace
}  // namespace vorn
