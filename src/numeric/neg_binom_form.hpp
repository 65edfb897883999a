#pragma once
// The negative-binomial log-probability in the one form shared by
// log_neg_binom and NegBinomMemo: the callers pass in the parts that depend
// only on the concentration and the count, so that a memo can supply them and
// still give the very same double.

#include <cmath>
#include <limits>

#include "numeric/concentration_limits.hpp"

namespace vorn::neg_binom {

// c ln c: the part of the general form that depends on the concentration alone.
inline double scale_term(double concentration) { return concentration * std::log(concentration); }

// ln P(k | mean, concentration). `count_term(c)` must return ln C(c + k - 1, k)
// and `log_k_factorial()` ln k!; both are asked for only when needed, with the
// concentration after its lower clamp.
template <class CountTerm, class ScaleTerm, class LogKFactorial>
double log_probability(double k, double mean, double concentration, CountTerm count_term,
                       ScaleTerm scale, LogKFactorial log_k_factorial) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (k < 0) {
    return -kInfinity;
  }
  if (mean == 0) {
    return k == 0 ? 0.0 : -kInfinity;
  }
  if (concentration < kMinConcentration) {
    concentration = kMinConcentration;
  } else if (concentration > kPoissonConcentration) {
    return k * std::log(mean) - mean - log_k_factorial();
  }
  // A zero count skips ln(mean): k ln(mean) is then a zero, which leaves the
  // sum as it is.
  const double count_part = k == 0 ? 0.0 : k * std::log(mean);
  return ((count_term(concentration) + scale(concentration)) + count_part) -
         (concentration + k) * std::log(mean + concentration);
}

// ln P(k) - ln P(0) at the same mean and concentration, in one logarithm:
// ln C(c + k - 1, k) - k ln(1 + c / mean), or k ln(mean) - ln k! in the
// Poisson limit. `count_term` and `log_k_factorial` as for log_probability.
template <class CountTerm, class LogKFactorial>
double log_ratio_to_zero(double k, double mean, double concentration, CountTerm count_term,
                         LogKFactorial log_k_factorial) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (k < 0) {
    return -kInfinity;
  }
  if (k == 0) {
    return 0.0;
  }
  if (mean == 0) {
    return -kInfinity;
  }
  if (concentration < kMinConcentration) {
    concentration = kMinConcentration;
  } else if (concentration > kPoissonConcentration) {
    return k * std::log(mean) - log_k_factorial();
  }
  return count_term(concentration) - k * std::log1p(concentration / mean);
}

}  // namespace vorn::neg_binom
