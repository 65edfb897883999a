#pragma once
// Whether chains agree: the rank-normalised split R-hat and the bulk effective
// sample size of draws laid out chain after chain.
//
// Each chain is split into halves (the middle draw of an odd-length chain is
// left out), so a chain that drifts disagrees with itself. The draws are
// replaced by normal scores of their pooled ranks, Phi^-1((rank - 3/8) /
// (S + 1/4)) with ties sharing their average rank, which makes both measures
// insensitive to heavy tails and to any monotone change of scale. R-hat is the
// larger of the value on these scores (location) and on the scores of the
// distances to the pooled median (spread). The effective sample size sums the
// chains' autocorrelations in pairs, cut at the first pair that is not
// positive and made non-increasing (the initial monotone sequence).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/sample_state.hpp"

namespace vorn {

// `draws` holds num_chains rows of equal length, row after row. Both are NaN
// when the draws cannot tell (under two draws per half chain, a NaN draw, or
// every draw equal); R-hat is infinite when every half chain is constant but
// they differ.
double split_rhat(const std::vector<double>& draws, std::size_t num_chains);
double bulk_ess(const std::vector<double>& draws, std::size_t num_chains);

// The agreement of the description length and of the number of groups.
struct Agreement {
  double rhat_description_length = 0.0;
  double rhat_num_groups = 0.0;
  double ess_description_length = 0.0;
  double ess_num_groups = 0.0;

  // The largest R-hat and the smallest ESS, NaN ones left out (a quantity
  // that never changed has nothing to disagree on); NaN when both are NaN.
  double worst_rhat() const;
  double least_ess() const;
};

// Of samples grouped by chain, chain 0's first, the same number per chain.
Agreement agreement_of(const std::vector<SampleState>& samples, std::size_t num_chains);

}  // namespace vorn

namespace vorn {

// How a schedule that runs until the chains agree came to its end.
struct AgreementReport {
  enum class Stop { agreed, sweep_budget, time_limit };
  Stop stop = Stop::agreed;
  std::int64_t sweeps_per_chain = 0;   // warm-up included
  std::int64_t sweep_budget = 0;       // per chain
  std::int32_t checks = 0;             // times the agreement was measured
  std::int64_t spacing = 0;            // sweeps between the samples kept
  std::int64_t samples_per_chain = 0;  // samples kept
  Agreement agreement;                 // of the samples kept, at the last check
};

}  // namespace vorn
