#pragma once
// The weights' code length of one pair of groups, minus the log of the
// marginal likelihood of its weights, integrated numerically over the
// distribution's parameters under the prior, from the densities themselves:
// what the closed forms of WeightModel must give. The integrands are summed
// in log space, so that a pair of many edges cannot underflow, on grids
// placed by the prior's scale: wide enough that the tails left out weigh
// below 1e-12, fine enough for the trapezoid rule to be exact to ~1e-9 on
// these smooth, fast-decaying integrands.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "sampler/model/weight_model.hpp"

namespace vorn::test {

// ln of the integral of exp(log_f) over [low, high]: the trapezoid rule on
// `steps` intervals.
inline double log_integral(double low, double high, int steps,
                           const std::function<double(double)>& log_f) {
  const double h = (high - low) / steps;
  std::vector<double> values(static_cast<std::size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) values[static_cast<std::size_t>(i)] = log_f(low + i * h);
  const double top = *std::max_element(values.begin(), values.end());
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double weight = i == 0 || i == steps ? 0.5 : 1.0;
    sum += weight * std::exp(values[static_cast<std::size_t>(i)] - top);
  }
  return top + std::log(sum * h);
}

// ln p(data) for normal data under sigma^2 ~ InvGamma(1, v) and
// mu | sigma^2 ~ N(m, sigma^2), over log sigma^2 and mu.
inline double normal_log_marginal(std::span<const double> data, double m, double v) {
  double low = m;
  double high = m;
  for (const double x : data) {
    low = std::min(low, x);
    high = std::max(high, x);
  }
  const double n = static_cast<double>(data.size());
  return log_integral(std::log(v) - 6.0, std::log(v) + 24.0, 600, [&](double log_variance) {
    const double variance = std::exp(log_variance);
    // InvGamma(1, v) in log sigma^2: v / sigma^2 * exp(-v / sigma^2).
    const double log_prior = std::log(v) - log_variance - v / variance;
    const double sd = std::sqrt(variance);
    const double log_norm = -0.5 * std::log(2.0 * std::numbers::pi * variance);
    // mu's integrand is a bump about sd / sqrt(n + 1) wide somewhere between
    // the data and m: the grid keeps a few points across it.
    const double width = high - low + 24.0 * sd;
    const int steps =
        std::clamp(static_cast<int>(width / (0.2 * sd / std::sqrt(n + 1.0))), 200, 20000);
    const double inner = log_integral(low - 12.0 * sd, high + 12.0 * sd, steps, [&](double mu) {
      // The normal densities of mu about m and of every datum about mu.
      double squares = (mu - m) * (mu - m);
      for (const double x : data) squares += (x - mu) * (x - mu);
      return (n + 1.0) * log_norm - 0.5 * squares / variance;
    });
    return log_prior + inner;
  });
}

// ln p(data) under a rate with prior density exp(log_prior) and per-datum
// log density log_density(x, rate), over log rate; the rates that matter lie
// within a few dozen e-folds of the prior's typical rate.
inline double rate_log_marginal(std::span<const double> data, double typical_rate,
                                const std::function<double(double)>& log_prior,
                                const std::function<double(double, double)>& log_density) {
  const double centre = std::log(typical_rate);
  return log_integral(centre - 45.0, centre + 12.0, 8000, [&](double log_rate) {
    const double rate = std::exp(log_rate);
    double value = log_prior(rate) + log_rate;  // the Jacobian of log rate
    for (const double x : data) value += log_density(x, rate);
    return value;
  });
}

// Minus the log marginal likelihood of `weights` (one pair's, each edge once)
// under `model`, its per-edge constants included.
inline double integrated_code_length(const WeightModel& model, std::span<const double> weights) {
  const double scale = model.prior_scale();
  switch (model.kind()) {
    case WeightKind::exponential:
      // rate ~ Gamma(1, scale): density scale * exp(-scale * rate), mean 1 / scale.
      return -rate_log_marginal(
          weights, 1.0 / scale, [&](double rate) { return std::log(scale) - scale * rate; },
          [](double x, double rate) { return std::log(rate) - rate * x; });
    case WeightKind::normal:
      return -normal_log_marginal(weights, model.prior_location(), scale);
    case WeightKind::log_normal: {
      std::vector<double> logs;
      double log_jacobian = 0.0;
      for (const double x : weights) {
        logs.push_back(std::log(x));
        log_jacobian -= std::log(x);
      }
      return -(log_jacobian + normal_log_marginal(logs, model.prior_location(), scale));
    }
    case WeightKind::geometric: {
      // p ~ U(0, 1), over logit p: dp = p (1 - p) d logit.
      double edges = 0.0;
      double excess = 0.0;
      for (const double x : weights) {
        edges += 1.0;
        excess += x - 1.0;
      }
      return -log_integral(-60.0, 60.0, 12000, [&](double logit) {
        const double log_p = -std::log1p(std::exp(-logit));
        const double log_q = -std::log1p(std::exp(logit));
        return (edges + 1.0) * log_p + (excess + 1.0) * log_q;
      });
    }
    case WeightKind::poisson:
      // x - 1 ~ Poisson(rate), rate ~ Exp(mean scale).
      return -rate_log_marginal(
          weights, scale, [&](double rate) { return -rate / scale - std::log(scale); },
          [](double x, double rate) {
            const double y = x - 1.0;
            return y * std::log(rate) - rate - std::lgamma(y + 1.0);
          });
    case WeightKind::count:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace vorn::test
