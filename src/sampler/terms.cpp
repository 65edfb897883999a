#include "sampler/terms.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "numeric/log_combinatorics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/index.hpp"

namespace vorn {

namespace {

void print_counts(std::span<const std::int32_t> values) {
  for (const std::int32_t value : values) {
    std::printf("%d ", value);
  }
  print("");
}

// The node part of H_A_G_k_M_b, which the graph alone fixes.
double adjacency_node_part(const MCMC& s) {
  double total = 0.0;
  for (std::int32_t i = 0; i < s.num_nodes; ++i) {
    const auto entries = s.neighbors.of(i);
    const auto weights = s.neighbors.weights_of(i);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].node > i) {
        total += log_factorial(rounded_weight(weights[e]));
      } else if (entries[e].node == i) {
        total += log_factorial2(rounded_weight(weights[e]));
      }
    }
    total -= log_factorial(s.degrees[at(i)]);
  }
  return total;
}

// Reading the count matrix goes straight through memory; following the edges
// jumps about it, at some eight times the cost per entry. (Measured when the
// matrix was dense; the order of the visits decides the order of the sum,
// so the choice stays as it was.)
constexpr std::size_t kEdgeEntryCost = 8;

// Calls visit(r, s, e_rs) for every pair of groups r < s with edges between
// them. With many groups there are far fewer edges than pairs of groups, and
// the pairs are found through the members' edges; otherwise the count rows
// are read in column order.
template <class Visit>
void for_each_joined_pair(const MCMC& s, Visit visit) {
  const auto groups = static_cast<std::size_t>(s.num_groups);
  const std::size_t edge_entries =
      static_cast<std::size_t>(s.num_nodes) + s.neighbors.num_entries();
  if (groups * groups / 2 <= kEdgeEntryCost * edge_entries) {
    for (std::int32_t r = 0; r < s.num_groups; ++r) {
      s.term_cache.column_order.visit(
          s.edge_counts[at(r)], r + 1, s.num_groups,
          [&](std::int32_t g, std::int32_t count) { visit(r, g, count); });
    }
    return;
  }
  // The last group r that visited each group: a pair is visited once.
  std::vector<std::int32_t>& visited_by = s.term_cache.pair_visited_by;
  visited_by.assign(groups, -1);
  for (std::int32_t r = 0; r < s.num_groups; ++r) {
    const GroupRow& row = s.edge_counts[at(r)];
    for (const std::int32_t u : s.group_members[at(r)]) {
      for (const NeighborEntry& entry : s.neighbors.of(u)) {
        const std::int32_t g = s.partition[at(entry.node)];
        if (g <= r || visited_by[at(g)] == r) continue;
        visited_by[at(g)] = r;
        const std::int32_t count = row.get(g);
        if (count != 0) visit(r, g, count);
      }
    }
  }
}

}  // namespace

double h_m_piece(const MCMC& s, std::int32_t r, std::int32_t g) {
  return h_m_pair_piece(s, s.edge_counts[at(r)].get(g), r, s.node_counts[at(r)], g,
                        s.node_counts[at(g)]);
}

double h_a_piece(const MCMC& s, std::int32_t r, std::int32_t g) {
  return h_a_pair_piece(s.edge_counts[at(r)].get(g), r, g);
}

double h_k_piece(const MCMC& s, std::int32_t r) {
  return pieces::h_k_group(s.edge_counts_sum[at(r)], s.node_counts[at(r)],
                           s.degree_correction_concentration);
}

double partition_description_length(std::int32_t num_nodes,
                                    std::span<const std::int32_t> group_sizes) {
  const auto num_groups = static_cast<std::int32_t>(group_sizes.size());
  double total = pieces::h_b_all_but_groups(num_nodes, num_groups);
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
  // Pairs of groups without edges between them depend on the two sizes
  // alone: they are summed per pair of distinct sizes, with the number of such
  // pairs. The sum then costs a logarithm per pair with edges and per pair of
  // sizes present, not per pair of groups.
  const SizeHistogram& sizes = term_cache.group_sizes.recount(*this);
  double total = 0.0;
  for (std::int32_t r = 0; r < num_groups; ++r) {
    const std::int32_t n_r = node_counts[at(r)];
    const double n = static_cast<double>(n_r);
    // The diagonal holds every within-group edge twice; its halved count is
    // an integer for consistent bookkeeping.
    const std::int32_t e_rr = edge_counts[at(r)].get(r);
    total += -term_cache.within.log_probability(2 * std::int64_t{e_rr / 2},
                                                n * n * density_in * 0.5, concentration_in);
  }
  // The pairs with edges, and how many of them each pair of distinct sizes has.
  const std::size_t distinct = sizes.distinct().size();
  std::vector<std::int32_t>& joined = term_cache.joined_pairs;
  joined.assign(distinct * distinct, 0);
  for_each_joined_pair(*this, [&](std::int32_t r, std::int32_t s, std::int32_t count) {
    const std::int32_t n_r = node_counts[at(r)];
    const std::int32_t n_s = node_counts[at(s)];
    total += pieces::h_m_pair(count, n_r, n_s, density_out, concentration_out, term_cache.between);
    const std::size_t i = sizes.index_of(n_r);
    const std::size_t j = sizes.index_of(n_s);
    ++joined[std::min(i, j) * distinct + std::max(i, j)];
  });
  total += sizes.sum_over_pairs(
      [this](std::int32_t m, std::int32_t l) { return h_m_empty_pair_piece(*this, m, l); },
      [&](std::size_t i, std::size_t j) { return joined[i * distinct + j]; });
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
    total += pieces::h_k_group(edge_counts_sum[at(r)], node_counts[at(r)], c);
  }
  if (c < kMultinomialConcentration) {
    for (const std::int32_t k_i : degrees) {
      total -= term_cache.degree_terms.term(k_i, c);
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
    print_counts(std::span(edge_counts_sum).first(at(num_groups)));
  }
  return total;
}

double MCMC::calculate_H_A_G_k_M_b() const {
  // The graph and the degrees never change, so the node part is summed once;
  // the running total starts from it exactly as if summed anew.
  if (!term_cache.adjacency_node_part) {
    term_cache.adjacency_node_part = adjacency_node_part(*this);
  }
  double total = *term_cache.adjacency_node_part;
  for (std::int32_t r = 0; r < num_groups; ++r) {
    std::int32_t row_sum = 0;
    edge_counts[at(r)].for_each([&row_sum](std::int32_t, std::int32_t count) { row_sum += count; });
    total += pieces::h_a_group(row_sum);
  }
  // A pair without edges has the piece -ln 0! = 0, which adds nothing: the
  // pairs with edges are added in the order of the upper triangle.
  for (std::int32_t r = 0; r < num_groups; ++r) {
    term_cache.column_order.visit(
        edge_counts[at(r)], r, num_groups, [&](std::int32_t g, std::int32_t count) {
          total += g == r ? pieces::h_a_diagonal(count) : pieces::h_a_pair(count);
        });
  }
  return total;
}

}  // namespace vorn
