#pragma once
// Graphs, samplers and comparisons shared by the partition-update, move and
// sweep tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "sampler/mcmc.hpp"

namespace vorn::moves_test {

using Partition = std::vector<std::int32_t>;

// Sets a process-wide flag for one scope.
struct FlagGuard {
  bool& flag;
  bool saved;
  FlagGuard(bool& f, bool value) : flag(f), saved(f) { flag = value; }
  ~FlagGuard() { flag = saved; }
};

inline void add_edge(Adjacency& adjacency, std::int32_t u, std::int32_t v, double weight) {
  adjacency[static_cast<std::size_t>(u)][v] = weight;
  adjacency[static_cast<std::size_t>(v)][u] = weight;
}

// A random graph whose self-loops have even integer parts and fractional parts
// below one half, so every self-loop and every diagonal count stays even.
inline Adjacency random_graph(std::mt19937& gen, std::int32_t nodes, double edge_probability,
                              bool fractional) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> whole(1, 3);
  Adjacency adjacency(static_cast<std::size_t>(nodes));
  for (std::int32_t u = 0; u < nodes; ++u) {
    for (std::int32_t v = u + 1; v < nodes; ++v) {
      if (unit(gen) < edge_probability)
        add_edge(adjacency, u, v, whole(gen) + (fractional ? unit(gen) : 0.0));
    }
    if (unit(gen) < 0.2)
      add_edge(adjacency, u, u, 2.0 * whole(gen) + (fractional ? 0.49 * unit(gen) : 0.0));
  }
  return adjacency;
}

// Communities of equal size joined densely inside and sparsely between.
inline std::pair<Adjacency, Partition> planted_graph(std::mt19937& gen, std::int32_t communities,
                                                     std::int32_t size, double p_in, double p_out) {
  const std::int32_t nodes = communities * size;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Adjacency adjacency(static_cast<std::size_t>(nodes));
  Partition planted(static_cast<std::size_t>(nodes));
  for (std::int32_t u = 0; u < nodes; ++u) {
    planted[static_cast<std::size_t>(u)] = u / size;
    for (std::int32_t v = u + 1; v < nodes; ++v) {
      if (unit(gen) < (u / size == v / size ? p_in : p_out)) add_edge(adjacency, u, v, 1.0);
    }
  }
  return {std::move(adjacency), std::move(planted)};
}

// Everything but the partition that a sampler is built from.
struct SamplerSetup {
  Adjacency adjacency;
  bool assortative = true;
  double variation_in = 0.4;
  double variation_out = 0.6;
  double degree_correction = 0.5;
  double density_in = 0.5;
  double density_out = 0.1;
  bool num_groups_fixed = false;
  bool fixed_variations = false;

  MCMC build(Partition partition, std::int32_t seed = 7) const {
    const auto groups = *std::max_element(partition.begin(), partition.end()) + 1;
    return MCMC(adjacency, std::move(partition), groups, num_groups_fixed, assortative,
                variation_in, fixed_variations, variation_out, fixed_variations, degree_correction,
                fixed_variations, seed, density_in, density_out);
  }
};

// A weighted six-node ring with a self-loop on node 2. Under kFiveGroups nodes
// 0 and 1 form group 0 and groups 1 to 4 are the singletons 2 to 5.
inline SamplerSetup five_group_setup() {
  SamplerSetup setup;
  setup.adjacency.resize(6);
  add_edge(setup.adjacency, 0, 1, 2);
  add_edge(setup.adjacency, 1, 2, 1);
  add_edge(setup.adjacency, 2, 3, 1);
  add_edge(setup.adjacency, 3, 4, 3);
  add_edge(setup.adjacency, 4, 5, 1);
  add_edge(setup.adjacency, 5, 0, 1);
  add_edge(setup.adjacency, 2, 2, 2);
  return setup;
}
inline const Partition kFiveGroups{0, 0, 1, 2, 3, 4};

inline void expect_near_relative(double actual, double expected, const char* name) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << name;
}

// Every bookkeeping field and term of `s` against a sampler freshly built on
// its partition (same graph and parameters).
inline void expect_matches_recount(const MCMC& s, const SamplerSetup& setup) {
  const MCMC fresh = setup.build(s.partition);
  ASSERT_EQ(s.num_groups, fresh.num_groups);
  EXPECT_EQ(s.node_counts, fresh.node_counts);
  EXPECT_EQ(s.edge_counts, fresh.edge_counts);
  EXPECT_EQ(s.edge_counts_sum, fresh.edge_counts_sum);
  EXPECT_EQ(s.node_counts_norm_2, fresh.node_counts_norm_2);
  ASSERT_EQ(s.group_members.size(), fresh.group_members.size());
  for (std::size_t r = 0; r < s.group_members.size(); ++r) {
    auto members = s.group_members[r];
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, fresh.group_members[r]) << "group " << r;
  }
  for (std::int32_t v = 0; v < s.num_nodes; ++v) {
    const auto& members =
        s.group_members[static_cast<std::size_t>(s.partition[static_cast<std::size_t>(v)])];
    const auto slot = s.member_positions[static_cast<std::size_t>(v)];
    ASSERT_LT(slot, members.size());
    EXPECT_EQ(members[slot], v) << "position of node " << v;
  }
  EXPECT_EQ(s.density_out, fresh.density_out);
  expect_near_relative(s.H_b, fresh.H_b, "H_b");
  expect_near_relative(s.H_k, fresh.H_k, "H_k");
  expect_near_relative(s.H_M, fresh.H_M, "H_M");
  expect_near_relative(s.H_A_G_k_M_b, fresh.H_A_G_k_M_b, "H_A_G_k_M_b");
  expect_near_relative(s.H_A_G_b, fresh.H_A_G_b, "H_A_G_b");
  expect_near_relative(s.H_A_b, fresh.H_A_b, "H_A_b");
}

// Labels renumbered by first appearance: equal for two partitions with the same groups.
inline Partition canonical(const Partition& partition) {
  std::map<std::int32_t, std::int32_t> relabel;
  Partition result;
  for (const std::int32_t label : partition) {
    result.push_back(
        relabel.emplace(label, static_cast<std::int32_t>(relabel.size())).first->second);
  }
  return result;
}

inline double adjusted_rand_index(const Partition& a, const Partition& b) {
  std::map<std::pair<std::int32_t, std::int32_t>, double> joint;
  std::map<std::int32_t, double> rows;
  std::map<std::int32_t, double> columns;
  for (std::size_t i = 0; i < a.size(); ++i) {
    joint[{a[i], b[i]}] += 1;
    rows[a[i]] += 1;
    columns[b[i]] += 1;
  }
  const auto pairs = [](double n) { return n * (n - 1) / 2; };
  double index = 0;
  double row_pairs = 0;
  double column_pairs = 0;
  for (const auto& [key, n] : joint) index += pairs(n);
  for (const auto& [key, n] : rows) row_pairs += pairs(n);
  for (const auto& [key, n] : columns) column_pairs += pairs(n);
  const double expected = row_pairs * column_pairs / pairs(static_cast<double>(a.size()));
  const double maximum = 0.5 * (row_pairs + column_pairs);
  return maximum == expected ? 1.0 : (index - expected) / (maximum - expected);
}

}  // namespace vorn::moves_test
