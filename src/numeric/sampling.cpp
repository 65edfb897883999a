/*
 * Draws indices in proportion to weights, averages exponentials in log space and groups nodes by
 * label. Log-weights are shifted so that their exponentials sum to about 1 and then take the path
 * of plain weights, which normalises once more. Both draws therefore report a probability under
 * the normalised weights, whatever the scale of the input.
 */
#include "numeric/sampling.hpp"

#include <cmath>
#include <stdexcept>

#include "numeric/log_combinatorics.hpp"
#include "numeric/random.hpp"

namespace vorn {

std::pair<int, double> sample_weights(std::vector<double> weights) {
  if (weights.empty()) {
    throw std::invalid_argument("sample_weights needs at least one weight");
  }
  double total = 0.0;
  for (const double weight : weights) {
    total += weight;
  }
  for (double& weight : weights) {
    weight /= total;
  }
  const double u = uniform_random(rng());
  double cumulative = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    cumulative += weights[i];
    // Weights {1, 3} become 0.25 and 0.75; u = 0.6 passes the first and picks index 1 with -ln
    // 0.75 = 0.288.
    if (cumulative >= u) {
      return {static_cast<int>(i), -std::log(weights[i])};
    }
  }
  // Rounding left the cumulative sum just below u.
  return {static_cast<int>(weights.size() - 1), -std::log(weights.back())};
}

std::pair<int, double> sample_log_weights(std::vector<double> log_weights) {
  const double normaliser = log_sum_exp(log_weights);
  for (double& value : log_weights) {
    value = std::exp(value - normaliser);
  }
  return sample_weights(std::move(log_weights));
}

std::pair<double, double> log_mean_and_se(std::vector<double> log_values) {
  const double log_n = std::log(static_cast<double>(log_values.size()));
  // The mean has to be taken before the values are doubled in place for the mean square.
  const double log_mean = log_sum_exp(log_values) - log_n;
  for (double& value : log_values) {
    value *= 2;
  }
  const double log_mean_square = log_sum_exp(std::move(log_values)) - log_n;
  // This is ln(1 - mean^2 / mean square); adding ln(mean square) gives the log variance. For log
  // values 0 and ln 3 the mean is 2, the mean square 5, the variance 1, and the standard error
  // sqrt(1 / 2) / 2 = 0.354.
  const double log_variance_ratio = std::log(1 - std::exp(2 * log_mean - log_mean_square));
  const double standard_error =
      std::exp(0.5 * (log_variance_ratio + log_mean_square) - 0.5 * log_n - log_mean);
  return {log_mean, standard_error};
}

double log_mean_exp(const std::vector<double>& values) {
  double maximum = values.front();
  for (const double value : values) {
    if (value > maximum) {
      maximum = value;
    }
  }
  double sum = 0.0;
  for (const double value : values) {
    // The largest finite term becomes exp(0) = 1, so the sum does not underflow to 0.
    sum += std::exp(value - maximum);
  }
  return std::log(sum / static_cast<double>(values.size())) + maximum;
}

void group_by_label(std::span<const std::int32_t> labels, std::size_t num_groups,
                    GroupedNodes& grouped) {
  grouped.offsets.assign(num_groups + 1, 0);
  for (const std::int32_t label : labels) {
    // Counting one place to the right lets the running sum turn counts into starts: labels {1, 0,
    // 1} in two groups count to {0, 1, 2}, sum to {0, 1, 3} and list the members {1, 0, 2}.
    ++grouped.offsets[static_cast<std::size_t>(label) + 1];
  }
  for (std::size_t g = 1; g <= num_groups; ++g) {
    grouped.offsets[g] += grouped.offsets[g - 1];
  }
  // A copy of the starts advances during the filling, so that offsets stay as they are.
  grouped.next_slot.assign(grouped.offsets.begin(), grouped.offsets.end() - 1);
  grouped.members.resize(labels.size());
  for (std::size_t node = 0; node < labels.size(); ++node) {
    grouped.members[grouped.next_slot[static_cast<std::size_t>(labels[node])]++] =
        static_cast<std::int32_t>(node);
  }
}

}  // namespace vorn
