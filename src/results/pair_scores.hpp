#pragma once
// Link prediction: for each of many node pairs, the posterior-predictive
// log-probability that one more edge joins them, in one pass over the samples.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "results/fit_result.hpp"

namespace vorn {

using NodePair = std::array<std::int32_t, 2>;

// For each pair (u, v), the log of the mean over the samples that carry block
// counts of the probability that the test set is one edge of unit weight
// between u and v (a self-loop counted as a training self-loop counts), the
// same value as `log_posterior_predictive` gives for that single edge. f is
// the ratio of the test weight to the training weight, by default one edge
// over the training edges. NaN for every pair when no sample carries counts.
std::vector<double> log_pair_probabilities(const FitResult& result,
                                           const std::vector<NodePair>& pairs,
                                           std::optional<double> f);

}  // namespace vorn
