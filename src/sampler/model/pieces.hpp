#pragma once
// The formulas of the description-length terms, shared by both samplers.
// Each term is a sum of pieces: a global piece, one per group, one per
// unordered group pair (the diagonal pair holding a group's within-group
// piece) and, for H_k and H_A_G_k_M_b, one per node or edge that no partition
// change touches. The from-scratch terms and every incremental update add up
// these same pieces, so the two always agree. Each piece function returns the
// piece with the sign it carries in its term.
//
//   H_b         = ln N + ln C(N - 1, B - 1) + ln N! - sum_r ln n_r!
//   H_M         = - sum_{r <= s} ln NegBin(e_rs | mean of the pair, concentration)
//   H_k         = sum_r ln C(e_r + n_r c - 1, n_r c - 1) - sum_i ln C(k_i + c - 1, c - 1),
//                 or its multinomial limit for large c
//   H_A_G_k_M_b = sum_{i<j} ln A_ij! + sum_i ln A_ii!! - sum_i ln k_i!
//                 + sum_r ln e_r! - sum_{r<s} ln e_rs! - sum_r ln e_rr!!

#include <cmath>
#include <cstdint>

#include "numeric/concentration_limits.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/neg_binom_memo.hpp"

namespace vorn {

namespace pieces {

// H_b
inline double h_b_global(std::int32_t num_nodes, std::int32_t num_groups) {
  return log_binom(static_cast<double>(num_nodes) - 1.0, static_cast<double>(num_groups) - 1.0);
}
// H_b but for its group pieces: ln N + ln C(N - 1, B - 1) + ln N!.
inline double h_b_all_but_groups(std::int32_t num_nodes, std::int32_t num_groups) {
  return (std::log(static_cast<double>(num_nodes)) + h_b_global(num_nodes, num_groups)) +
         log_factorial(num_nodes);
}
inline double h_b_group(std::int32_t n_r) { return -log_factorial(n_r); }

// H_k: a group's piece, and a node's (subtracted) under a concentration below
// kMultinomialConcentration; from it on, the node pieces are +ln k_i!.
inline double h_k_group(std::int32_t e_r, std::int32_t n_r, double c_deg) {
  if (c_deg < kMultinomialConcentration) {
    const double n_c = static_cast<double>(n_r) * c_deg;
    return log_binom(static_cast<double>(e_r) + n_c - 1.0, n_c - 1.0);
  }
  return -log_factorial(e_r) + std::log(static_cast<double>(n_r)) * static_cast<double>(e_r);
}
inline double h_k_node(std::int32_t degree, double c_deg) {
  return log_binom(static_cast<double>(degree) + c_deg - 1.0, c_deg - 1.0);
}

// H_M: within-group pair (real count e_rr / 2) and between-group pair, each
// through the memo of its concentration.
inline double h_m_diagonal(std::int32_t e_rr, std::int32_t n_r, double density_in, double c_in,
                           NegBinomMemo& memo) {
  const double n = static_cast<double>(n_r);
  return -memo.log_probability(e_rr, n * n * density_in * 0.5, c_in);
}
inline double h_m_pair(std::int32_t e_rs, std::int32_t n_r, std::int32_t n_s, double density_out,
                       double c_out, NegBinomMemo& memo) {
  return -memo.log_probability(2 * std::int64_t{e_rs},
                               static_cast<double>(n_r) * density_out * static_cast<double>(n_s),
                               c_out);
}
// The same piece with the mean formed from the product of the two sizes, so
// that every pair of groups with the same product shares one value.
inline double h_m_pair_of_product(std::int32_t e_rs, std::int64_t size_product, double density_out,
                                  double c_out, NegBinomMemo& memo) {
  return -memo.log_probability(2 * std::int64_t{e_rs},
                               static_cast<double>(size_product) * density_out, c_out);
}

// The same piece less that of a pair of the same sizes without edges.
inline double h_m_pair_excess_of_product(std::int32_t e_rs, std::int64_t size_product,
                                         double density_out, double c_out, NegBinomMemo& memo) {
  return -memo.log_ratio_to_zero(2 * std::int64_t{e_rs},
                                 static_cast<double>(size_product) * density_out, c_out);
}

// H_A_G_k_M_b
inline double h_a_group(std::int32_t e_r) { return log_factorial(e_r); }
inline double h_a_diagonal(std::int32_t e_rr) { return -log_factorial2(e_rr); }
inline double h_a_pair(std::int32_t e_rs) { return -log_factorial(e_rs); }

}  // namespace pieces

}  // namespace vorn
