#pragma once
// The formulas of the description-length terms. Each term is a sum of pieces:
// a global piece, one per group, one per unordered group pair (the diagonal
// pair holding a group's within-group piece) and, for H_k and H_A_G_k_M_b, one
// per node or edge that no partition change touches. The from-scratch terms
// (MCMC::calculate_H_*, terms.cpp) and every incremental update add up these
// same pieces, so the two always agree. Each piece function returns the piece
// with the sign it carries in its term.
//
//   H_b         = ln N + ln C(N - 1, B - 1) + ln N! - sum_r ln n_r!
//   H_M         = - sum_{r <= s} ln NegBin(e_rs | mean of the pair, concentration)
//   H_k         = sum_r ln C(e_r + n_r c - 1, n_r c - 1) - sum_i ln C(k_i + c - 1, c - 1),
//                 or its multinomial limit for large c
//   H_A_G_k_M_b = sum_{i<j} ln A_ij! + sum_i ln A_ii!! - sum_i ln k_i!
//                 + sum_r ln e_r! - sum_{r<s} ln e_rs! - sum_r ln e_rr!!

#include <cmath>
#include <cstdint>
#include <span>

#include "numeric/concentration_limits.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/neg_binom_memo.hpp"
#include "sampler/mcmc.hpp"

namespace vorn {

namespace pieces {

// H_b
inline double h_b_global(std::int32_t num_nodes, std::int32_t num_groups) {
  return log_binom(static_cast<double>(num_nodes) - 1.0, static_cast<double>(num_groups) - 1.0);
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

// H_A_G_k_M_b
inline double h_a_group(std::int32_t e_r) { return log_factorial(e_r); }
inline double h_a_diagonal(std::int32_t e_rr) { return -log_factorial2(e_rr); }
inline double h_a_pair(std::int32_t e_rs) { return -log_factorial(e_rs); }

}  // namespace pieces

// The pieces of the pair (g, r) of a sampler whose two groups hold n_g and n_r
// nodes and `count` edges between them (r == g: the within-group piece), under
// its current parameters. The between-group mean takes the lower index first,
// as the from-scratch sum forms it.
// Inline: a single-node move evaluates it for every group.
inline double h_m_pair_piece(const MCMC& s, std::int32_t count, std::int32_t g, std::int32_t n_g,
                             std::int32_t r, std::int32_t n_r) {
  if (r == g) {
    return pieces::h_m_diagonal(count, n_g, s.density_in, s.concentration_in, s.term_cache.within);
  }
  return g < r ? pieces::h_m_pair(count, n_g, n_r, s.density_out, s.concentration_out,
                                  s.term_cache.between)
               : pieces::h_m_pair(count, n_r, n_g, s.density_out, s.concentration_out,
                                  s.term_cache.between);
}
// The H_M piece of two different groups of n_g and n_r nodes without edges
// between them, which depends on the two sizes alone: the mean is formed with
// the smaller size first, whatever the groups' indices, so that sums of these
// pieces can be taken per pair of distinct sizes.
inline double h_m_empty_pair_piece(const MCMC& s, std::int32_t n_g, std::int32_t n_r) {
  return n_g <= n_r ? pieces::h_m_pair(0, n_g, n_r, s.density_out, s.concentration_out,
                                       s.term_cache.between)
                    : pieces::h_m_pair(0, n_r, n_g, s.density_out, s.concentration_out,
                                       s.term_cache.between);
}
inline double h_a_pair_piece(std::int32_t count, std::int32_t g, std::int32_t r) {
  return r == g ? pieces::h_a_diagonal(count) : pieces::h_a_pair(count);
}

// The same pieces of the current state: the pair (r, g) of H_M and of
// H_A_G_k_M_b, and group r's H_k piece.
double h_m_piece(const MCMC& s, std::int32_t r, std::int32_t g);
double h_a_piece(const MCMC& s, std::int32_t r, std::int32_t g);
double h_k_piece(const MCMC& s, std::int32_t r);

// H_b in full, which has no method of its own: the bookkeeping pass evaluates
// it here, the partition updates keep it incrementally. B = group_sizes.size().
double partition_description_length(std::int32_t num_nodes,
                                    std::span<const std::int32_t> group_sizes);

}  // namespace vorn
