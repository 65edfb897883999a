// The merge-split engine samples exactly: on small graphs, with the
// parameters held, the frequency of every partition (up to the names of its
// groups) matches exp(-H_A_b) normalised over all partitions, found by
// enumeration. This checks the acceptance rule and every proposal
// probability: a wrong ratio anywhere shifts the frequencies.
//
// With the number of groups held at k, the target is the same restricted to
// the partitions of exactly k groups, and the merge-split steps give way to
// resplits.
//
// Under a weight model the structure counts each edge once and the weights
// add their own description length, pair of groups by pair. The target's
// weight term integrates each pair's marginal likelihood numerically
// (weight_marginals.hpp), so that it shares no closed form with the engine.
//
// The target is scored by the classic sampler, not by the engine's own
// scorer, so that a fault the two share cannot cancel out. Many short chains
// start from random partitions and drop a burn-in; their spread measures the
// noise of the pooled frequencies, and a move set fails on a graph when its
// deviation from the target stands out of that noise, however large the
// noise of that graph is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/random.hpp"
#include "sampler/merge_split/block_sampler.hpp"
#include "sampler/model/weight_marginals.hpp"
#include "sampler/model/weight_model.hpp"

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

struct ExactCase {
  std::string name;
  NamedGraph graph;
  ModelParameters parameters;
  WeightKind weights = WeightKind::count;  // count: weights are parallel edges
};

std::vector<ExactCase> exact_cases() {
  const ModelParameters finite = fixed_parameters();
  ModelParameters pooled = finite;  // one density for every pair of groups
  pooled.assortative = false;
  pooled.density_out = pooled.density_in;
  // Variation 0 is an infinite concentration: Poisson edge counts inside
  // groups and equal-probability degrees; the counts between groups keep a
  // finite concentration, so both forms meet in one score.
  ModelParameters limit = finite;
  limit.variation_in = 0.0;
  limit.degree_correction = 0.0;
  const auto graph = [](std::int32_t nodes, std::vector<WeightedEdge> edges) {
    return NamedGraph{"", nodes, std::move(edges)};
  };
  return {
      {"path", graph(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}), finite},
      {"star", graph(6, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}}), finite},
      {"triangle with a tail", graph(5, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {2, 3, 1}, {3, 4, 1}}),
       finite},
      {"two triangles joined",
       graph(6, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}, {4, 5, 1}, {3, 5, 1}, {2, 3, 1}}),
       finite},
      {"4-cycle with a chord", graph(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 1}, {0, 2, 1}}),
       finite},
      {"weighted triangles",
       graph(6, {{0, 1, 2}, {1, 2, 1.5}, {0, 2, 3}, {3, 4, 1}, {4, 5, 2}, {3, 5, 1}, {2, 3, 1}}),
       finite},
      {"multi-edge path", graph(5, {{0, 1, 2}, {1, 2, 1}, {2, 3, 3}, {3, 4, 1}}), finite},
      // A self-loop on a triangle, a heavier one at the end of a tail, and a
      // node whose only edge is its self-loop.
      {"self-loops",
       graph(6, {{0, 1, 1},
                 {1, 2, 1},
                 {0, 2, 1},
                 {2, 3, 1},
                 {3, 4, 1},
                 {0, 0, 1},
                 {4, 4, 2},
                 {5, 5, 1}}),
       finite},
      // A node without edges is proposed a group uniformly.
      {"isolated node", graph(6, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {2, 3, 1}, {3, 4, 1}}), finite},
      {"two triangles, non-assortative",
       graph(6, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {3, 4, 1}, {4, 5, 1}, {3, 5, 1}, {2, 3, 1}}),
       pooled},
      // A self-loop's count inside a group, in the Poisson form too.
      {"multi-edge path with a self-loop, Poisson inside",
       graph(5, {{0, 1, 2}, {1, 2, 1}, {2, 3, 3}, {3, 4, 1}, {1, 1, 1}}), limit},
  };
}

// A prism: two triangles joined by three rungs, so that the structure alone
// barely tells the triangles from any other split and the weights, heavier
// within the triangles, pick them out. A self-loop takes its weight along
// when its node moves. Whole weights of at least 1 lie in every model's
// support.
std::vector<ExactCase> weighted_cases() {
  const NamedGraph prism{"",
                         6,
                         {{0, 1, 5},
                          {1, 2, 4},
                          {0, 2, 6},
                          {3, 4, 4},
                          {4, 5, 6},
                          {3, 5, 5},
                          {0, 3, 1},
                          {1, 4, 2},
                          {2, 5, 1},
                          {5, 5, 3}}};
  std::vector<ExactCase> cases;
  for (const WeightKind kind : {WeightKind::exponential, WeightKind::normal, WeightKind::log_normal,
                                WeightKind::geometric, WeightKind::poisson}) {
    cases.push_back({"weighted prism, " + std::string(weight_kind_name(kind)), prism,
                     fixed_parameters(), kind});
  }
  return cases;
}

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

// Under a weight model the maps hold a self-loop's weight as given (its two
// ends are counted by the table), every edge counting once.
NeighborTable engine_table(const ExactCase& c) {
  if (c.weights == WeightKind::count) return table_of(c.graph);
  Adjacency maps(static_cast<std::size_t>(c.graph.num_nodes));
  for (const auto& [u, v, weight] : c.graph.edges) {
    maps[static_cast<std::size_t>(u)][v] += weight;
    if (u != v) maps[static_cast<std::size_t>(v)][u] += weight;
  }
  return NeighborTable(maps, c.graph.num_nodes, EdgeCounting::one_per_edge);
}

WeightModel weight_model_of(const ExactCase& c) {
  if (c.weights == WeightKind::count) return {};
  std::vector<double> weights;
  for (const WeightedEdge& edge : c.graph.edges) weights.push_back(edge.weight);
  return WeightModel(c.weights, weights);
}

// The weights' description length of a partition: the pairs of groups'
// integrated code lengths, one integration per distinct multiset of weights.
class WeightCodeLength {
 public:
  explicit WeightCodeLength(const ExactCase& c)
      : edges_(c.graph.edges), model_(weight_model_of(c)) {}

  double operator()(const std::vector<std::int32_t>& partition) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<double>> pairs;
    for (const auto& [u, v, weight] : edges_) {
      const std::int32_t r = partition[static_cast<std::size_t>(u)];
      const std::int32_t s = partition[static_cast<std::size_t>(v)];
      pairs[{std::min(r, s), std::max(r, s)}].push_back(weight);
    }
    double total = 0.0;
    for (auto& [pair, weights] : pairs) {
      std::sort(weights.begin(), weights.end());
      const auto [known, inserted] = integrated_.try_emplace(weights, 0.0);
      if (inserted) known->second = integrated_code_length(model_, weights);
      total += known->second;
    }
    return total;
  }

 private:
  std::vector<WeightedEdge> edges_;
  WeightModel model_;
  std::map<std::vector<double>, double> integrated_;
};

// The partitions of `n` nodes, or those with exactly `groups` groups.
std::vector<std::vector<std::int32_t>> partitions_with(std::int32_t n, std::int32_t groups) {
  auto partitions = all_partitions(n);
  if (groups == 0) return partitions;
  std::erase_if(partitions, [&](const std::vector<std::int32_t>& labels) {
    return *std::max_element(labels.begin(), labels.end()) + 1 != groups;
  });
  return partitions;
}

// ln of the normalised target of every partition.
std::vector<double> log_target(const ExactCase& c,
                               const std::vector<std::vector<std::int32_t>>& partitions) {
  const bool weighted = c.weights != WeightKind::count;
  // The structure under a weight model: one count per edge, two ends for a
  // self-loop.
  NamedGraph structure = c.graph;
  if (weighted) {
    for (WeightedEdge& edge : structure.edges) edge.weight = 1.0;
  }
  WeightCodeLength weight_term(c);
  std::vector<double> log_weight;
  log_weight.reserve(partitions.size());
  for (const auto& partition : partitions) {
    log_weight.push_back(-reference_sampler(structure, partition, c.parameters).H_A_b -
                         (weighted ? weight_term(partition) : 0.0));
  }
  const double log_norm = log_sum_exp(log_weight);
  for (double& value : log_weight) value -= log_norm;
  return log_weight;
}

struct MoveSet {
  const char* name;
  bool single_node;
  bool merge_split;
  // Single-node sweeps cost a small fraction of merge-split ones; longer
  // chains make their noise small enough to see a slightly wrong ratio.
  std::int32_t samples_per_chain;
  std::int32_t num_groups = 0;  // held at this count; 0: free
};

void PrintTo(const MoveSet& moves, std::ostream* os) { *os << moves.name; }

// Chains are pooled into batches whose frequencies are compared with each
// other. The graphs mix within a few sweeps, so many short chains cost no
// more than one long one and see every start.
constexpr std::int32_t kChains = 48;
constexpr std::int32_t kBatches = 16;
constexpr std::int32_t kBurnIn = 50;

std::int32_t distinct(const std::vector<std::int32_t>& labels) {
  std::vector<std::int32_t> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::int32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Partition frequencies of each batch of chains; each chain starts from its
// own random labelling.
std::vector<std::vector<double>> batch_frequencies(
    const ExactCase& c, const MoveSet& moves,
    const std::vector<std::vector<std::int32_t>>& partitions, std::uint32_t seed) {
  std::unordered_map<std::uint64_t, std::size_t> index;
  for (std::size_t i = 0; i < partitions.size(); ++i) index[key_of(partitions[i])] = i;
  const NeighborTable table = engine_table(c);
  const WeightModel weight_model = weight_model_of(c);
  BlockSweepPlan plan;
  plan.single_node_steps = moves.single_node ? c.graph.num_nodes : 0;
  plan.merge_split_steps = moves.merge_split ? 2 : 0;
  plan.parameter_steps = 0;  // the parameters are held

  const double weight = 1.0 / (moves.samples_per_chain * (kChains / kBatches));
  std::vector<std::vector<double>> frequencies(kBatches,
                                               std::vector<double>(partitions.size(), 0.0));
  const bool fixed = moves.num_groups > 0;
  const std::int32_t labels = fixed ? moves.num_groups : c.graph.num_nodes;
  Engine starts(seed);
  for (std::int32_t chain = 0; chain < kChains; ++chain) {
    std::vector<std::int32_t> start(static_cast<std::size_t>(c.graph.num_nodes));
    // A held count starts at that count: labellings are drawn until every
    // label is used.
    do {
      for (std::int32_t& label : start) label = uniform_int(starts, 0, labels - 1);
    } while (fixed && distinct(start) != labels);
    reseed_rng(starts());
    BlockSampler sampler(BlockState(table, start, c.parameters, weight_model), plan, fixed);
    for (std::int32_t sweep = 0; sweep < kBurnIn; ++sweep) sampler.sweep(1.0);
    std::vector<double>& row = frequencies[static_cast<std::size_t>(chain % kBatches)];
    for (std::int32_t sweep = 0; sweep < moves.samples_per_chain; ++sweep) {
      sampler.sweep(1.0);
      row[index.at(key_of(sampler.state.compact_partition()))] += weight;
    }
  }
  return frequencies;
}

// The total variation distance between the pooled frequencies and the
// target, beside what noise alone makes of it. A batch's deviation from the
// pooled frequencies is pure noise (whatever bias the chains share cancels),
// and scaled by 1 / sqrt(batches - 1) it has the size of the pooled
// frequencies' own noise; so each batch gives one noise-only distance, and
// their mean and spread say how far from the target exact chains would land,
// partitions' correlated deviations included.
struct Deviation {
  double distance = 0.0;
  double noise = 0.0;   // mean of the noise-only distances
  double spread = 0.0;  // their standard deviation
  double z() const { return (distance - noise) / spread; }
};

Deviation deviation(const std::vector<std::vector<double>>& frequencies,
                    const std::vector<double>& log_target) {
  Deviation result;
  const double batches = static_cast<double>(frequencies.size());
  std::vector<double> pooled(log_target.size(), 0.0);
  for (const auto& row : frequencies) {
    for (std::size_t i = 0; i < row.size(); ++i) pooled[i] += row[i] / batches;
  }
  for (std::size_t i = 0; i < pooled.size(); ++i) {
    result.distance += 0.5 * std::abs(pooled[i] - std::exp(log_target[i]));
  }
  std::vector<double> noise_only;
  for (const auto& row : frequencies) {
    double distance = 0.0;
    for (std::size_t i = 0; i < row.size(); ++i) distance += 0.5 * std::abs(row[i] - pooled[i]);
    noise_only.push_back(distance / std::sqrt(batches - 1.0));
  }
  for (const double d : noise_only) result.noise += d / batches;
  double squares = 0.0;
  for (const double d : noise_only) squares += (d - result.noise) * (d - result.noise);
  result.spread = std::sqrt(squares / (batches - 1.0));
  return result;
}

// FNV-1a: a seed per case that does not depend on the standard library.
std::uint32_t seed_of(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const char ch : text) hash = (hash ^ static_cast<std::uint8_t>(ch)) * 16777619u;
  return hash;
}

// A distance this many spreads above the noise fails. Exact chains, over
// many seeds, stayed below 5.5, and below 6.5 on the weighted prism (the
// noise-only distance has a long right tail); each broken proposal ratio
// tried landed far above.
constexpr double kMaxZ = 8.0;

class BlockExactness : public ::testing::TestWithParam<std::tuple<ExactCase, MoveSet>> {};

TEST_P(BlockExactness, PartitionFrequenciesMatchTheEnumeratedPosterior) {
  const auto& [c, moves] = GetParam();
  const auto partitions = partitions_with(c.graph.num_nodes, moves.num_groups);
  const std::vector<double> target = log_target(c, partitions);
  const Deviation d =
      deviation(batch_frequencies(c, moves, partitions, seed_of(c.name + moves.name)), target);
  std::printf("%-34s %-50s TV %.4f noise %.4f +- %.4f z %6.2f\n", moves.name, c.name.c_str(),
              d.distance, d.noise, d.spread, d.z());
  RecordProperty("total_variation", std::to_string(d.distance));
  RecordProperty("z", std::to_string(d.z()));
  EXPECT_LT(d.z(), kMaxZ) << "TV " << d.distance << ", expected " << d.noise << " +- " << d.spread
                          << " from the spread between chains";
}

// A test name from a case name: letters and digits, words capitalised.
std::string identifier(const std::string& text) {
  std::string result;
  bool upper = true;
  for (const char ch : text) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      upper = false;
    } else {
      upper = true;
    }
  }
  return result;
}

std::string test_name(const ::testing::TestParamInfo<std::tuple<ExactCase, MoveSet>>& info) {
  return identifier(std::get<0>(info.param).name) + "_" + identifier(std::get<1>(info.param).name);
}

INSTANTIATE_TEST_SUITE_P(
    MoveSets, BlockExactness,
    ::testing::Combine(
        ::testing::ValuesIn(exact_cases()),
        ::testing::Values(MoveSet{"single-node", true, false, 12500},
                          MoveSet{"merge-split", false, true, 1250},
                          MoveSet{"single-node and merge-split", true, true, 1250},
                          MoveSet{"2 groups, single-node", true, false, 12500, 2},
                          MoveSet{"2 groups, resplit", false, true, 1250, 2},
                          MoveSet{"2 groups, single-node and resplit", true, true, 1250, 2},
                          MoveSet{"3 groups, single-node", true, false, 12500, 3},
                          MoveSet{"3 groups, resplit", false, true, 1250, 3},
                          MoveSet{"3 groups, single-node and resplit", true, true, 1250, 3})),
    test_name);

// The weights' term under each model, for the moves that score it: a node
// moved alone (its self-loop with it), groups merged and split, and two
// groups resplit.
INSTANTIATE_TEST_SUITE_P(
    WeightModels, BlockExactness,
    ::testing::Combine(::testing::ValuesIn(weighted_cases()),
                       ::testing::Values(MoveSet{"single-node", true, false, 12500},
                                         MoveSet{"merge-split", false, true, 1250},
                                         MoveSet{"2 groups, resplit", false, true, 1250, 2})),
    test_name);

}  // namespace
}  // namespace vorn::test
