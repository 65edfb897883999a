#pragma once
// The per-group and per-pair pieces whose sums are the description-length
// terms. The from-scratch terms and the incremental update both use these, so
// that the two always add up the same quantities. Each function returns the
// piece with the sign it carries in its term.

#include <cmath>
#include <cstdint>

#include "numeric/log_combinatorics.hpp"
#include "numeric/neg_binom_memo.hpp"

namespace vorn::pieces {

// Above this degree-correction concentration H_k takes its multinomial limit.
inline constexpr double kDegreeCorrectionLimit = 1e8;

// H_b
inline double h_b_global(std::int32_t num_nodes, std::int32_t num_groups) {
  return log_binom(static_cast<double>(num_nodes) - 1.0, static_cast<double>(num_groups) - 1.0);
}
inline double h_b_group(std::int32_t n_r) { return -log_factorial(n_r); }

// H_k
inline double h_k_group(std::int32_t e_r, std::int32_t n_r, double c_deg) {
  if (c_deg < kDegreeCorrectionLimit) {
    const double n_c = static_cast<double>(n_r) * c_deg;
    return log_binom(static_cast<double>(e_r) + n_c - 1.0, n_c - 1.0);
  }
  return -log_factorial(e_r) + std::log(static_cast<double>(n_r)) * static_cast<double>(e_r);
}

// H_M: within-group pair (real count e_rr / 2) and between-group pair, each
// through the memo of its concentration.
inline double h_m_diagonal(std::int32_t e_rr, std::int32_t n_r, double density_in, double c_in, NegBinomMemo& memo) {
  const double n = static_cast<double>(n_r);
  return -memo.log_probability(e_rr, n * n * density_in * 0.5, c_in);
}
inline double h_m_pair(std::int32_t e_rs, std::int32_t n_r, std::int32_t n_s, double density_out, double c_out,
                       NegBinomMemo& memo) {
  return -memo.log_probability(2 * std::int64_t{e_rs}, static_cast<double>(n_r) * density_out * static_cast<double>(n_s),
                               c_out);
}

// H_A_G_k_M_b
inline double h_a_group(std::int32_t e_r) { return log_factorial(e_r); }
inline double h_a_diagonal(std::int32_t e_rr) { return -log_factorial2(e_rr); }
inline double h_a_pair(std::int32_t e_rs) { return -log_factorial(e_rs); }

}  // namespace vorn::pieces
