#pragma once
// ln C(c + k - 1, k), the part of the negative-binomial log-probability that
// depends on the concentration c and the count k together.

#include <cmath>

#include "numeric/log_combinatorics.hpp"

namespace vorn::neg_binom {

// Written as a binomial, the lower argument (c + k - 1) - k + 1 is c only while
// c survives the addition to k: with c = 1e-12 it rounds to 0 from k = 2^14 on,
// and the binomial becomes -inf although the value is finite. The written form
// is kept wherever it is finite, so no value changes by a bit there; elsewhere
// the gamma functions are taken of c itself.
inline double log_count_term(double concentration, double k) {
  const double written = log_binom(concentration + k - 1, k);
  if (std::isfinite(written) || !(concentration > 0 && k > 0 && std::isfinite(k))) {
    return written;
  }
  return (log_gamma(concentration + k) - log_gamma(k + 1)) - log_gamma(concentration);
}

}  // namespace vorn::neg_binom
