/*
 * Computes factorials, binomials, negative binomials and sums of exponentials in log space, and
 * maps a concentration to a variation and back. The factorial and binomial forms rest on
 * log_gamma, with small integer factorials read from a table filled on first use. The inverse
 * mapping is found by bisection over the forward one. A concentration or variation out of range
 * and a failed value check end the process, while an odd double factorial throws.
 */
#include "numeric/log_combinatorics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "numeric/neg_binom_count_term.hpp"
#include "numeric/neg_binom_form.hpp"

namespace vorn {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLn2 = 0.6931471805599453;

// Factorial arguments (degrees, counts) are mostly small; a table of the exact
// lgamma values keeps the hot paths free of lgamma calls without changing a bit.
constexpr int kFactorialTableSize = 1 << 20;

// Never destroyed: chains still running when the process exits (in a daemon
// thread of the caller) keep reading it while the exit destroys statics.
const std::vector<double>& factorial_table() {
  // The initialiser runs once even if several threads arrive together; the others wait until the
  // table is full.
  static const std::vector<double>& table = *[] {
    auto* values = new std::vector<double>(kFactorialTableSize);
    for (int k = 0; k < kFactorialTableSize; ++k) {
      (*values)[static_cast<std::size_t>(k)] = log_gamma(static_cast<double>(k) + 1.0);
    }
    return values;
  }();
  return table;
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << message << std::flush;
  std::exit(1);
}

}  // namespace

double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

double log_factorial(int n) {
  if (n >= 0 && n < kFactorialTableSize) {
    return factorial_table()[static_cast<std::size_t>(n)];
  }
  // n + 1 formed in double: exact for every int, and no overflow at INT_MAX.
  return log_gamma(static_cast<double>(n) + 1.0);
}

double log_factorial2(int n) {
  if ((n & 1) != 0) {
    throw std::runtime_error("log_factorial2 called with odd integer: " + std::to_string(n));
  }
  // For even n, n!! = 2^(n/2) * (n/2)!: n = 6 gives 3 ln 2 + ln 6 = ln 48.
  const int half = n / 2;
  return half * kLn2 + log_factorial(half);
}

double log_binom(double n, double k) {
  // Returning early also keeps an infinite n from giving infinity minus infinity, a NaN.
  if (k == 0) {
    return 0.0;
  }
  return (log_gamma(n + 1) - log_gamma(k + 1)) - log_gamma(n - k + 1);
}

// Both overloads pass their terms to one shared form as callables. This one reads ln k! from the
// table when k is small; the other uses log_gamma, which admits a fractional k.
double log_neg_binom(int k, double mean, double concentration) {
  const double count = k;
  return neg_binom::log_probability(
      count, mean, concentration, [count](double c) { return neg_binom::log_count_term(c, count); },
      neg_binom::scale_term, [k] { return log_factorial(k); });
}

double log_neg_binom(double k, double mean, double concentration) {
  return neg_binom::log_probability(
      k, mean, concentration, [k](double c) { return neg_binom::log_count_term(c, k); },
      neg_binom::scale_term, [k] { return log_gamma(1 + k); });
}

double log_sum_exp(double a, double b) {
  // Without this case the subtraction below would be -inf minus -inf, a NaN.
  if (a == -kInfinity && b == -kInfinity) {
    return -kInfinity;
  }
  const double m = b > a ? b : a;
  // Taking out the larger term avoids underflow: for a = b = -1000 both plain exponentials would
  // be 0, but this gives ln 2 - 1000.
  return std::log(std::exp(b - m) + std::exp(a - m)) + m;
}

double log_sum_exp(std::vector<double> values) {
  if (values.empty()) {
    return -kInfinity;
  }
  double m = values.front();
  // A NaN after the first element never becomes the maximum, but it still reaches the result
  // through the sum or the check below.
  for (const double value : values) {
    if (value > m) {
      m = value;
    }
  }
  if (m == -kInfinity) {
    // Every input is -inf (an impossible event) unless a NaN hides among them.
    const bool has_nan =
        std::any_of(values.begin(), values.end(), [](double value) { return std::isnan(value); });
    return has_nan ? std::numeric_limits<double>::quiet_NaN() : -kInfinity;
  }
  double sum = 0.0;
  for (const double value : values) {
    sum += std::exp(value - m);
  }
  return std::log(sum) + m;
}

double concentration_to_variation(double concentration) {
  if (concentration < 0) {
    fail("Error: Concentration parameter cannot be negative.\n");
  }
  if (concentration == 0) {
    return 1.0;
  }
  // Only an infinite value passes this test; log_binom would return NaN for it.
  if (std::fabs(concentration) > std::numeric_limits<double>::max()) {
    return 0.0;
  }
  // Equals Gamma(c + 1/2) / (Gamma(1/2) * Gamma(c + 1)), which falls from 1 at c = 0 towards 0; c
  // = 1 gives 0.5.
  return std::exp(log_binom(concentration - 0.5, -0.5));
}

double variation_to_concentration(double variation, double tolerance, int max_iterations) {
  if (variation == 0) {
    return kInfinity;
  }
  if (variation == 1) {
    return 0.0;
  }
  if (variation < 0 || variation > 1) {
    fail("Error: Variation parameter must be in [0, 1].\n");
  }
  double lo = kMinConcentration;
  double f_lo = concentration_to_variation(lo) - variation;
  double hi = 1.0;
  double f_hi = concentration_to_variation(hi) - variation;

  constexpr int kMaxDoublings = 40;
  // Doubles the upper end until the mapping drops to the target or below: for 0.3 it passes 0.5 at
  // 1 and 0.375 at 2, and stops at 4 with about 0.273.
  for (int doublings = 0; f_hi > 0 && doublings < kMaxDoublings; ++doublings) {
    hi *= 2;
    f_hi = concentration_to_variation(hi) - variation;
  }
  // Equal signs mean the ends do not bracket a root, and 1.0 is returned in place of one.
  if (f_hi * f_lo > 0) {
    return 1.0;
  }

  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    const double mid = (hi + lo) * 0.5;
    const double g = concentration_to_variation(mid) - variation;
    // The tolerance applies to the variation, not the concentration, so where the curve is flat a
    // wide range of concentrations passes.
    if (tolerance >= std::fabs(g)) {
      return mid;
    }
    // Keeps the sign change between lo and hi. f_lo has to move with lo, while f_hi is not read
    // again.
    if (f_lo * g <= 0) {
      hi = mid;
    } else {
      lo = mid;
      f_lo = g;
    }
  }
  return 0.5 * (lo + hi);
}

double concentration_of(double variation) {
  return variation_to_concentration(variation, kConcentrationTolerance,
                                    kConcentrationMaxIterations);
}

double value_check(double actual, double expected, double tolerance, bool check,
                   const std::string& name) {
  // Absolute up to a magnitude of 1, relative beyond: an actual value of 1000 with tolerance 1e-6
  // allows a difference of 1e-3.
  const double effective = std::fabs(actual) > 1 ? tolerance * std::fabs(actual) : tolerance;
  // NaN needs its own tests because every ordered comparison with it is false.
  if (check &&
      (std::fabs(actual - expected) > effective || std::isnan(actual) || std::isnan(expected))) {
    std::ostringstream report;
    report << "Error: " << name << " does not match the actual value.\n"
           << name << ": " << expected << ", " << name << "_actual: " << actual << "\n";
    fail(report.str());
  }
  return actual;
}

}  // namespace vorn
