#include "sampler/terms.hpp"

#include <cmath>
#include <cstdio>

#include "numeric/diagnostics.hpp"
#include "numeric/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/term_pieces.hpp"
#include "sampler/weights.hpp"

namespace vorn {

namespace {

void print_counts(std::span<const std::int32_t> values) {
  for (const std::int32_t value : values) {
    std::printf("%d ", value);
  }
  print("");
}

}  // namespace

double partition_description_length(std::int32_t num_nodes,
                                    std::span<const std::int32_t> group_sizes) {
  const auto num_groups = static_cast<std::int32_t>(group_sizes.size());
  double total =
      (std::log(static_cast<double>(num_nodes)) + pieces::h_b_global(num_nodes, num_groups)) +
      log_factorial(num_nodes);
  for (const std::int32_t n_r : group_sizes) {
    total += pieces::h_b_group(n_r);
  }
  return total;
}

double MCMC::calculate_H_M() const {
  if (verbose) {
    print("Calculating H_M with current edge counts and parameters:");
    print("density_in: " + format_fixed(density_in) +
          ", density_out: " + format_fixed(density_out));
    print("concentration_in: " + format_fixed(concentration_in) +
          ", concentration_out: " + format_fixed(concentration_out));
  }
  double total = 0.0;
  for (std::int32_t r = 0; r < num_groups; ++r) {
    const auto& row = edge_counts[static_cast<std::size_t>(r)];
    const std::int32_t n_r = node_counts[static_cast<std::size_t>(r)];
    const double n = static_cast<double>(n_r);
    // The diagonal holds every within-group edge twice; its halved count is
    // an integer for consistent bookkeeping.
    total -= log_neg_binom(row[static_cast<std::size_t>(r)] / 2, n * n * density_in * 0.5,
                           concentration_in);
    for (std::int32_t s = r + 1; s < num_groups; ++s) {
      total += pieces::h_m_pair(row[static_cast<std::size_t>(s)], n_r,
                                node_counts[static_cast<std::size_t>(s)], density_out,
                                concentration_out);
    }
  }
  return total;
}

double MCMC::calculate_H_k() const {
  const double c = degree_correction_concentration;
  if (verbose) {
    print("Calculating H_k with current edge counts and parameters:");
    print("degree_correction_concentration: " + format_fixed(c));
  }
  double total = 0.0;
  for (std::int32_t r = 0; r < num_groups; ++r) {
    total += pieces::h_k_group(edge_counts_sum[static_cast<std::size_t>(r)],
                               node_counts[static_cast<std::size_t>(r)], c);
  }
  if (c < pieces::kDegreeCorrectionLimit) {
    for (const std::int32_t k_i : degrees) {
      total -= log_binom(static_cast<double>(k_i) + c - 1.0, c - 1.0);
    }
  } else {
    for (const std::int32_t k_i : degrees) {
      total += log_factorial(k_i);
    }
  }
  if (verbose) {
    print("Degrees k_i:");
    print_counts(degrees);
    print("edge_counts_sum[r]:");
    print_counts(std::span(edge_counts_sum).first(static_cast<std::size_t>(num_groups)));
  }
  return total;
}

double MCMC::calculate_H_A_G_k_M_b() const {
  double total = 0.0;
  for (std::int32_t i = 0; i < num_nodes; ++i) {
    for (const NeighborEntry& entry : neighbors.of(i)) {
      if (entry.node > i) {
        total += log_factorial(rounded_weight(entry.weight));
      } else if (entry.node == i) {
        total += log_factorial2(rounded_weight(entry.weight));
      }
    }
    total -= log_factorial(degrees[static_cast<std::size_t>(i)]);
  }
  const auto groups = static_cast<std::size_t>(num_groups);
  for (std::size_t r = 0; r < groups; ++r) {
    std::int32_t row_sum = 0;
    for (std::size_t s = 0; s < groups; ++s) {
      row_sum += edge_counts[r][s];
    }
    total += pieces::h_a_group(row_sum);
  }
  for (std::size_t r = 0; r < groups; ++r) {
    total += pieces::h_a_diagonal(edge_counts[r][r]);
    for (std::size_t s = r + 1; s < groups; ++s) {
      total += pieces::h_a_pair(edge_counts[r][s]);
    }
  }
  return total;
}

}  // namespace vorn
