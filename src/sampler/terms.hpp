#pragma once
// The description-length pieces of an MCMC sampler's current state, formed
// from the shared formulas (sampler/model/pieces.hpp) in the order the
// from-scratch sums (MCMC::calculate_H_*, terms.cpp) use, so that incremental
// updates and from-scratch terms agree.

#include <cmath>
#include <cstdint>
#include <span>

#include "sampler/mcmc.hpp"
#include "sampler/model/pieces.hpp"

namespace vorn {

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
