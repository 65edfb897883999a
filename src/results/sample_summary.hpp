#pragma once
// The aggregate numbers behind FitResult.summary, computed from the samples
// alone.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "results/sample_state.hpp"

namespace vorn {

struct SampleSummary {
  std::size_t num_samples = 0;
  double mean_num_groups = std::numeric_limits<double>::quiet_NaN();
  double var_num_groups = std::numeric_limits<double>::quiet_NaN();
  double mean_description_length = std::numeric_limits<double>::quiet_NaN();
  double best_description_length = std::numeric_limits<double>::quiet_NaN();
};

inline SampleSummary summarize_samples(const std::vector<SampleState>& samples) {
  SampleSummary summary;
  summary.num_samples = samples.size();
  if (samples.empty()) {
    return summary;
  }
  double groups_sum = 0.0;
  double groups_square_sum = 0.0;
  double length_sum = 0.0;
  // A NaN never compares smaller, so it is never taken as the best value.
  double best = std::numeric_limits<double>::infinity();
  for (const SampleState& sample : samples) {
    const auto groups = static_cast<double>(sample.num_groups);
    groups_sum += groups;
    groups_square_sum += groups * groups;
    length_sum += sample.description_length;
    if (sample.description_length < best) {
      best = sample.description_length;
    }
  }
  const auto count = static_cast<double>(samples.size());
  summary.mean_num_groups = groups_sum / count;
  // Population variance; rounding can push it slightly below zero.
  const double variance =
      groups_square_sum / count - summary.mean_num_groups * summary.mean_num_groups;
  summary.var_num_groups = (std::isnan(variance) || variance < 0.0) ? 0.0 : variance;
  summary.mean_description_length = length_sum / count;
  summary.best_description_length = best;
  return summary;
}

}  // namespace vorn
