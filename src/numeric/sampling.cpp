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
  const double log_mean = log_sum_exp(log_values) - log_n;
  for (double& value : log_values) {
    value *= 2;
  }
  const double log_mean_square = log_sum_exp(std::move(log_values)) - log_n;
  const double log_variance_ratio = std::log(1 - std::exp(2 * log_mean - log_mean_square));
  const double standard_error =
      std::exp(0.5 * (log_variance_ratio + log_mean_square) - 0.5 * log_n - log_mean);
  return {log_mean, standard_error};
}

}  // namespace vorn
