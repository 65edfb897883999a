/*
 * Moves continuous parameters by random normal steps while keeping them in their range. The
 * Cauchy, half-Cauchy and exponential proposals map the current value to [0, 1] by the
 * distribution function, step and reflect there, and map back by the inverse, so their step is
 * measured in probability and not in the parameter's own units.
 */
#include "numeric/proposals.hpp"

#include <cmath>
#include <limits>

#include "numeric/random.hpp"

namespace vorn {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

double half_cauchy_cdf(double x, double scale) { return 2 * std::atan(x / scale) / kPi; }

double half_cauchy_inv_cdf(double u, double scale) { return std::tan(u * kPi * 0.5) * scale; }

double cauchy_cdf(double x, double location, double scale) {
  return std::atan((x - location) / scale) / kPi + 0.5;
}

double cauchy_inv_cdf(double u, double location, double scale) {
  return std::tan((u - 0.5) * kPi) * scale + location;
}

double exponential_cdf(double x, double scale) {
  if (x <= 0) {
    return 0.0;
  }
  return 1 - std::exp(-x / scale);
}

double exponential_inv_cdf(double u, double scale) {
  if (u >= 1) {
    return std::numeric_limits<double>::infinity();
  }
  if (u <= 0) {
    return 0.0;
  }
  return std::log(1 - u) * (-scale);
}

// Reflects at zero: a step of -0.5 from 0.2 lands on 0.3.
double positive_uniform_proposal(double current, double step) {
  return std::fabs(current + normal_deviate(rng(), step));
}

double uniform_proposal(double current, double step) {
  const double x = current + normal_deviate(rng(), step);
  // Folds the line onto [0, 1] with period 2, mirroring at both ends: x = 1.2 leaves r = 1.2 and
  // returns 0.8, x = -0.1 leaves 1.9 and returns 0.1.
  double r = std::fmod(x + 2, 2.0);
  // A remainder made non-negative keeps far-out steps (x <= -2) inside [0, 1].
  if (r < 0) {
    r += 2;
  }
  return r > 1 ? 2 - r : r;
}

double half_cauchy_proposal(double current, double scale, double step) {
  return half_cauchy_inv_cdf(uniform_proposal(half_cauchy_cdf(current, scale), step), scale);
}

double cauchy_proposal(double current, double location, double scale, double step) {
  return cauchy_inv_cdf(uniform_proposal(cauchy_cdf(current, location, scale), step), location,
                        scale);
}

double exponential_proposal(double current, double scale, double step) {
  return exponential_inv_cdf(uniform_proposal(exponential_cdf(current, scale), step), scale);
}

std::pair<int, double> sample_bernoulli(double p) {
  const double u = uniform_random(rng());
  // u lies in [0, 1), so p = 0 gives outcome 0 and p = 1 gives outcome 1, and neither takes the
  // logarithm of zero.
  if (p > u) {
    return {1, -std::log(p)};
  }
  return {0, -std::log(1 - p)};
}

}  // namespace vorn
