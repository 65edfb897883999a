// The merge-split engine samples exactly: on small graphs, with the
// parameters held, the frequency of every partition (up to the names of its
// groups) over a long chain matches exp(-H_A_b) normalised over all
// partitions, found by enumeration. This checks the acceptance rule and
// every proposal probability: a wrong ratio anywhere shifts the frequencies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/random.hpp"
#include "sampler/merge_split/block_sampler.hpp"

namespace vorn::test {
namespace {

// Restricted growth strings: every partition of n nodes once, group numbers
// in order of first appearance.
std::vector<std::vector<std::int32_t>> all_partitions(std::int32_t n) {
  std::vector<std::vector<std::int32_t>> result;
  std::vector<std::int32_t> labels(static_cast<std::size_t>(n), 0);
  const auto extend = [&](auto&& self, std::int32_t i, std::int32_t used) -> void {
    if (i == n) {
      result.push_back(labels);
      return;
    }
    for (std::int32_t g = 0; g <= used; ++g) {
      labels[static_cast<std::size_t>(i)] = g;
      self(self, i + 1, std::max(used, g + 1));
    }
  };
  extend(extend, 0, 0);
  return result;
}

std::uint64_t key_of(const std::vector<std::int32_t>& compact) {
  std::uint64_t key = 0;
  for (const std::int32_t g : compact) key = key * 8 + static_cast<std::uint64_t>(g);
  return key;
}

std::vector<NamedGraph> small_graphs() {
  return {
      {"path", 5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}},
      {"star", 6, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}},
      {"triangle with a tail", 5, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {2, 3, 1}, {3, 4, 1}}},
      {"two triangles joined",
       6,
       {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}, {4, 5, 1}, {3, 5, 1}, {2, 3, 1}}},
      {"4-cycle with a chord", 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 1}, {0, 2, 1}}},
      {"weighted triangles",
       6,
       {{0, 1, 2}, {1, 2, 1.5}, {0, 2, 3}, {3, 4, 1}, {4, 5, 2}, {3, 5, 1}, {2, 3, 1}}},
      {"multi-edge path", 5, {{0, 1, 2}, {1, 2, 1}, {2, 3, 3}, {3, 4, 1}}},
  };
}

struct MoveCase {
  const char* name;
  bool single_node;
  bool merge_split;
};

// Total variation distance between the chain's partition frequencies and the
// exact posterior.
double total_variation(const NamedGraph& graph, const MoveCase& moves, std::int32_t sweeps,
                       std::uint32_t seed) {
  const auto partitions = all_partitions(graph.num_nodes);
  std::unordered_map<std::uint64_t, std::size_t> index;
  std::vector<double> log_weight(partitions.size());
  BlockState scorer(table_of(graph), partitions[0], fixed_parameters());
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    index[key_of(partitions[i])] = i;
    scorer.assign_partition(partitions[i]);
    scorer.refresh_terms();
    log_weight[i] = -scorer.description_length();
  }
  const double log_norm = log_sum_exp(log_weight);

  reseed_rng(seed);
  BlockSweepPlan plan;
  plan.single_node_steps = moves.single_node ? graph.num_nodes : 0;
  plan.merge_split_steps = moves.merge_split ? 2 : 0;
  plan.parameter_steps = 0;  // the parameters are held
  BlockSampler sampler(
      BlockState(table_of(graph),
                 std::vector<std::int32_t>(static_cast<std::size_t>(graph.num_nodes), 0),
                 fixed_parameters()),
      plan, false);
  std::vector<double> visits(partitions.size(), 0.0);
  for (std::int32_t sweep = 0; sweep < sweeps; ++sweep) {
    sampler.sweep(1.0);
    visits[index.at(key_of(sampler.state.compact_partition()))] += 1.0;
  }
  double distance = 0.0;
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    distance += std::abs(visits[i] / sweeps - std::exp(log_weight[i] - log_norm));
  }
  return 0.5 * distance;
}

// With S independent draws from K outcomes, E[TV] <= 0.5 sqrt((K - 1) / S)
// (Cauchy-Schwarz over the K binomial deviations). At most 203 partitions
// (6 nodes) and 60,000 sweeps whose autocorrelation time on these graphs is
// a few sweeps (effective size above 15,000) give E[TV] <= 0.058 at worst and
// about 0.01-0.03 in practice; 0.06 still leaves wrong proposal ratios
// (which shift whole classes of partitions by factors) far outside.
constexpr std::int32_t kSweeps = 60000;
constexpr double kBound = 0.06;

class BlockExactness : public ::testing::TestWithParam<MoveCase> {};

TEST_P(BlockExactness, PartitionFrequenciesMatchTheEnumeratedPosterior) {
  std::uint32_t seed = 11;
  for (const NamedGraph& graph : small_graphs()) {
    const double distance = total_variation(graph, GetParam(), kSweeps, seed++);
    EXPECT_LT(distance, kBound) << graph.name;
    RecordProperty(graph.name, std::to_string(distance));
    std::printf("%-22s %-26s TV %.4f\n", GetParam().name, graph.name.c_str(), distance);
  }
}

INSTANTIATE_TEST_SUITE_P(MoveSets, BlockExactness,
                         ::testing::Values(MoveCase{"single-node", true, false},
                                           MoveCase{"merge-split", false, true},
                                           MoveCase{"single-node and merge-split", true, true}),
                         [](const auto& info) {
                           return std::string(info.param.single_node ? "SingleNode" : "") +
                                  (info.param.merge_split ? "MergeSplit" : "");
                         });

}  // namespace
}  // namespace vorn::test
