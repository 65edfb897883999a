#pragma once
// Small graphs and planted partitions for the merge-split engine's tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/merge_split/block_state.hpp"
#include "sampler/sampler_core_support.hpp"

namespace vorn::test {

// The engine under test.
using namespace vorn::merge_split;

struct NamedGraph {
  std::string name;
  std::int32_t num_nodes;
  std::vector<WeightedEdge> edges;
};

// The maps as the driver builds them from an edge list: a self-loop counts
// both its ends, so it is stored once with twice its weight.
inline Adjacency adjacency_of(const NamedGraph& graph) {
  Adjacency maps(static_cast<std::size_t>(graph.num_nodes));
  for (const auto& [u, v, weight] : graph.edges) {
    if (u == v) {
      maps[static_cast<std::size_t>(u)][u] += 2.0 * weight;
    } else {
      maps[static_cast<std::size_t>(u)][v] += weight;
      maps[static_cast<std::size_t>(v)][u] += weight;
    }
  }
  return maps;
}

inline NeighborTable table_of(const NamedGraph& graph) {
  return NeighborTable(adjacency_of(graph), graph.num_nodes);
}

// Fixed, assortative parameters with finite concentrations.
inline ModelParameters fixed_parameters() {
  ModelParameters p;
  p.assortative = true;
  p.variation_in = 0.4;
  p.variation_in_fixed = true;
  p.variation_out = 0.6;
  p.variation_out_fixed = true;
  p.degree_correction = 0.5;
  p.degree_correction_fixed = true;
  p.density_in = 0.7;
  p.density_out = 0.2;
  return p;
}

// MCMC built on the same graph, partition and parameters.
inline MCMC reference_sampler(const NamedGraph& graph,
                              const std::vector<std::int32_t>& compact_partition,
                              const ModelParameters& p) {
  std::int32_t groups = 0;
  for (const std::int32_t g : compact_partition) groups = std::max(groups, g + 1);
  return MCMC(adjacency_of(graph), compact_partition, groups, false, p.assortative, p.variation_in,
              p.variation_in_fixed, p.variation_out, p.variation_out_fixed, p.degree_correction,
              p.degree_correction_fixed, 0, p.density_in, p.density_out);
}

inline MCMC reference_sampler(const NamedGraph& graph,
                              const std::vector<std::int32_t>& compact_partition,
                              const BlockState& state) {
  return reference_sampler(graph, compact_partition, state.parameters());
}

// A planted partition: `groups` groups of `size` nodes, each pair of nodes
// joined with probability p_in inside a group and p_out between groups.
inline NamedGraph planted_partition(std::int32_t groups, std::int32_t size, double p_in,
                                    double p_out, std::uint32_t seed,
                                    std::vector<std::int32_t>& truth) {
  Engine engine(seed);
  NamedGraph graph{"planted", groups * size, {}};
  truth.assign(static_cast<std::size_t>(graph.num_nodes), 0);
  for (std::int32_t i = 0; i < graph.num_nodes; ++i) truth[static_cast<std::size_t>(i)] = i / size;
  for (std::int32_t i = 0; i < graph.num_nodes; ++i) {
    for (std::int32_t j = i + 1; j < graph.num_nodes; ++j) {
      const double p = i / size == j / size ? p_in : p_out;
      if (uniform_random(engine) < p) graph.edges.push_back({i, j, 1.0});
    }
  }
  return graph;
}

// Share of nodes that sit in a group whose majority shares their true
// community (1 / C for one group holding C equal communities).
inline double purity(const std::vector<std::int32_t>& found,
                     const std::vector<std::int32_t>& truth) {
  const auto communities =
      static_cast<std::size_t>(*std::max_element(truth.begin(), truth.end()) + 1);
  std::vector<std::vector<std::int32_t>> counts(found.size(),
                                                std::vector<std::int32_t>(communities, 0));
  for (std::size_t i = 0; i < truth.size(); ++i)
    ++counts[static_cast<std::size_t>(found[i])][static_cast<std::size_t>(truth[i])];
  std::int32_t pure = 0;
  for (const auto& row : counts) pure += *std::max_element(row.begin(), row.end());
  return static_cast<double>(pure) / static_cast<double>(truth.size());
}

}  // namespace vorn::test
