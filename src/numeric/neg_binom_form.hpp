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
  return ((count_term(concentration) + scale(concentration)) + k * std::log(mean)) -
         (concentration + k) * std::log(mean + concentration);
}

}  // namespace vorn::neg_binom
