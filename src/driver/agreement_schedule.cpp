/*
 * Runs merge-split chains in rounds over one set of EngineChain objects, so a round continues
 * where the last one stopped. The first round builds and warms up the chains; a later one doubles
 * the spacing and, if it completes, replaces the kept samples. The loop ends on agreement, on the
 * sweep budget, tested before a round starts, or on the time limit, tested before and within a
 * round. The counters in progress feed the budget test, so they must be zero on entry.
 */
#include "driver/agreement_schedule.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>

#include "driver/chain_runner.hpp"
#include "driver/engine_chain.hpp"
#include "sampler/model/index.hpp"

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;

// Edges swept per chain within the budget, and its bounds in sweeps.
constexpr double kBudgetEdgeSweeps = 2e7;
constexpr std::int64_t kMinSweepBudget = 16;
constexpr std::int64_t kMaxSweepBudget = 100'000;
// Samples per round, over all chains and per chain at the least.
constexpr std::int32_t kRoundSamples = 400;
constexpr std::int32_t kMinChainSamples = 100;
// Each half chain needs two draws for the checks.
constexpr std::int32_t kFewestChainSamples = 4;
// Longer limits (infinity among them) are no limit: a deadline this far off
// would not fit the clock's count.
constexpr double kLongestTimeLimit = 1e9;

bool agreed(const Agreement& agreement) {
  const double rhat = agreement.worst_rhat();
  const double ess = agreement.least_ess();
  // NaN: every sample alike, nothing to disagree on.
  return !(rhat > kAgreedRhat) && !(ess < kAgreedEss);
}

// The first `count` samples of every chain, chain 0's first; `samples` holds
// each chain's samples together, in chain order.
std::vector<SampleState> first_of_each_chain(std::vector<SampleState> samples,
                                             std::int32_t num_chains, std::size_t count) {
  // Counts the samples seen per chain, dropped ones included. The predicate holds it by reference,
  // so copies made by the algorithm share one count. With 5 and 3 samples and a count of 3, chain
  // 0 loses its last two.
  std::vector<std::size_t> taken(at(num_chains), 0);
  std::erase_if(samples,
                [&](const SampleState& sample) { return taken[at(sample.chain_id)]++ >= count; });
  return samples;
}

std::size_t fewest_per_chain(const std::vector<SampleState>& samples, std::int32_t num_chains) {
  std::vector<std::size_t> counts(at(num_chains), 0);
  for (const SampleState& sample : samples) ++counts[at(sample.chain_id)];
  // A chain without samples gives 0. There must be at least one chain, or there is no minimum to
  // dereference.
  return *std::min_element(counts.begin(), counts.end());
}

}  // namespace

// 10,000 edges give 2e7 / 10,000 = 2,000 sweeps; 2 million give 10, raised to 16; 100 give
// 200,000, cut to 100,000. Counts below one are taken as one, so a graph without edges gets the
// upper bound.
std::int64_t default_sweep_budget(double num_edges) {
  const double sweeps = kBudgetEdgeSweeps / std::max(1.0, num_edges);
  return std::clamp(static_cast<std::int64_t>(std::min(sweeps, 1e18)), kMinSweepBudget,
                    kMaxSweepBudget);
}

std::int32_t samples_per_round(std::int32_t num_chains, std::int64_t sweep_budget) {
  const std::int64_t chains = std::max(num_chains, 1);
  // Rounded up, so the round holds at least 400 samples in all: 3 chains take 134 each, 8 chains
  // take the minimum of 100.
  const std::int64_t wanted =
      std::max<std::int64_t>(kMinChainSamples, (kRoundSamples + chains - 1) / chains);
  // Half the budget, because the first round spends this many sweeps on warm-up and as many again
  // on recording. A budget of 16 gives 8.
  const auto fitting = static_cast<std::int32_t>(std::min(sweep_budget / 2, wanted));
  return std::max(kFewestChainSamples, fitting);
}

std::vector<SampleState> run_until_agreement(std::int32_t num_chains, const ChainInput& input,
                                             const AgreementLimits& limits, ProgressState& progress,
                                             const FitControl& control, AgreementReport& report) {
  const Clock::time_point started = Clock::now();
  const bool timed =
      limits.time_limit_seconds > 0.0 && limits.time_limit_seconds < kLongestTimeLimit;
  // Without a limit 0 is converted instead, since an infinite or huge value would overflow the
  // clock's count; past_deadline then never looks at the result.
  const auto deadline =
      started + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(timed ? limits.time_limit_seconds : 0.0));
  const auto past_deadline = [&] { return timed && Clock::now() >= deadline; };

  const std::int32_t per_round = samples_per_round(num_chains, limits.sweep_budget);
  progress.warmup_total = std::int64_t{per_round} * num_chains;
  report = AgreementReport{};
  report.sweep_budget = limits.sweep_budget;

  // Read only between rounds, when no chain is running. After a cut the chains may have swept
  // unequally, and this is their average, rounded down.
  const auto sweeps_per_chain = [&] {
    return (progress.warmup_done.load() + progress.sampling_sweeps_done.load()) / num_chains;
  };
  std::vector<std::unique_ptr<EngineChain>> chains(at(num_chains));
  std::vector<SampleState> kept;
  std::int64_t spacing = 1;
  while (true) {
    const bool first = report.checks == 0;
    const std::int64_t warmup = first ? per_round : 0;
    const std::int64_t recording = per_round * spacing;
    if (!first) {
      // With 100 samples per round the totals after each round are 200, 400 and 800 sweeps; under
      // a budget of 1,000 the next 800 no longer fit, so the third round's samples are returned.
      if (report.sweeps_per_chain + recording > limits.sweep_budget) {
        report.stop = AgreementReport::Stop::sweep_budget;
        break;
      }
      // A round would end past the deadline at the pace so far.
      const std::chrono::duration<double> elapsed = Clock::now() - started;
      // Wall time per sweep of one chain, with the chains side by side. The divisor is positive
      // because a full round came before: 200 sweeps in 10 s predict 10 s for the next 200, too
      // long for a limit of 15 s.
      const double per_sweep = elapsed.count() / static_cast<double>(report.sweeps_per_chain);
      if (timed && elapsed.count() + per_sweep * static_cast<double>(recording) >
                       limits.time_limit_seconds) {
        report.stop = AgreementReport::Stop::time_limit;
        break;
      }
    }
    // Grows round by round, as the number of rounds is not known beforehand.
    progress.sampling_sweep_total.fetch_add(recording * num_chains);
    // Shared by the chains of a round: the first to pass the deadline stops them all, each after
    // the sweep it is in.
    std::atomic<bool> cut{false};
    const ChainTask task = [&](std::int32_t chain, const std::function<bool()>& stop_requested) {
      std::unique_ptr<EngineChain>& slot = chains[at(chain)];
      if (!slot) slot = std::make_unique<EngineChain>(chain, num_chains, input, stop_requested);
      slot->resume();
      // An interruption throws and loses the samples, while a passed deadline only sets the flag,
      // so that the loops below end normally and the samples are returned.
      const auto counted_sweep = [&](std::atomic<std::int64_t>& counter) {
        slot->sweep(stop_requested);
        counter.fetch_add(1);
        if (stop_requested()) throw FitInterrupted();
        if (past_deadline()) cut.store(true);
      };
      for (std::int64_t i = 0; i < warmup && !cut.load(); ++i) counted_sweep(progress.warmup_done);
      std::vector<SampleState> samples;
      samples.reserve(at(per_round));
      for (std::int32_t i = 0; i < per_round && !cut.load(); ++i) {
        for (std::int64_t k = 0; k < spacing && !cut.load(); ++k) {
          counted_sweep(progress.sampling_sweeps_done);
        }
        samples.push_back(slot->record());
        progress.samples_done.fetch_add(1);
      }
      // A first round cut short before any record still yields the state.
      if (samples.empty()) samples.push_back(slot->record());
      slot->suspend();
      return samples;
    };
    std::vector<SampleState> round =
        run_chains(num_chains, static_cast<std::size_t>(num_chains) * at(per_round), task, control);
    if (cut.load()) {
      // A round cut short replaces the last one only when there was none.
      if (first) {
        // Chains may be cut at different points, so they are trimmed to the shortest. That is at
        // least one sample, thanks to the fallback record in the task.
        const std::size_t fewest = fewest_per_chain(round, num_chains);
        kept = first_of_each_chain(std::move(round), num_chains, fewest);
        report.spacing = spacing;
        report.agreement = agreement_of(kept, static_cast<std::size_t>(num_chains));
      }
      // A cut round's sweeps are counted even when its samples are dropped, but it does not add to
      // checks.
      report.sweeps_per_chain = sweeps_per_chain();
      report.stop = AgreementReport::Stop::time_limit;
      break;
    }
    kept = std::move(round);
    report.spacing = spacing;
    report.sweeps_per_chain = sweeps_per_chain();
    ++report.checks;
    report.agreement = agreement_of(kept, static_cast<std::size_t>(num_chains));
    progress.worst_rhat.store(report.agreement.worst_rhat());
    progress.least_ess.store(report.agreement.least_ess());
    if (agreed(report.agreement)) {
      report.stop = AgreementReport::Stop::agreed;
      break;
    }
    // Makes the next round as long as everything before it, warm-up included.
    spacing *= 2;
  }
  report.samples_per_chain = static_cast<std::int64_t>(kept.size()) / num_chains;
  return kept;
}

}  // namespace vorn
