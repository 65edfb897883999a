/*
 * Computes the log-probability of a set of held-out edges, averaged as a probability over the
 * samples that carry block counts. The test edges are first reduced to node degrees, then each
 * sample is scored as a sum of three logs: the edges' placement given degrees and block weights,
 * the block weights themselves, and the spread of each group's degree over its nodes. The
 * placement terms that no partition affects are computed once and shared. Scoring at a single
 * given point builds a one-sample result from the training edges and takes the same path.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numeric/log_combinatorics.hpp"
#include "numeric/sampling.hpp"
#include "results/fit_result.hpp"
#include "results/predictive_terms.hpp"
#include "results/sample_checks.hpp"

namespace vorn {

namespace {

using BlockPair = std::pair<std::int32_t, std::int32_t>;
using BlockWeights = std::map<BlockPair, double>;

// Keeps the block count matrix built for a scoring point at 2^26 entries.
constexpr std::int32_t kMaxPointGroups = 1 << 13;

// Both bounds are exact in a double and excluded, because halves round away from zero:
// 2147483647.4 still fits, while 2147483647.5 would become 2147483648.
bool fits_int32_when_rounded(double value) {
  constexpr double lowest = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 0.5;
  constexpr double highest = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 0.5;
  return value > lowest && value < highest;  // false for NaN too
}

// Nearest integer, halves away from zero.
std::int32_t round_to_int32(double value) {
  if (!fits_int32_when_rounded(value)) {
    throw std::runtime_error("weight cannot be rounded to a 32-bit integer: " +
                             std::to_string(value));
  }
  // llround returns at least 64 bits, so after the range check the narrowing loses nothing.
  return static_cast<std::int32_t>(std::llround(value));
}

std::size_t index_of(std::int32_t value) { return static_cast<std::size_t>(value); }

// Ratio of test to training edge weight, taken from the first sample's counts.
double default_weight_ratio(const SampleState& first, const std::vector<double>& test_degrees) {
  // Without counts there is no training weight to divide by, so a caller that omits f needs a
  // first sample that carries them.
  if (first.num_groups <= 0 || first.edge_counts.empty()) {
    throw std::runtime_error("training graph has no edges; cannot compute default f");
  }
  check_sample_counts(first);
  double training_total = 0.0;
  for (const auto& row : first.edge_counts) {
    for (const std::int32_t count : row) {
      training_total += count;
    }
  }
  const double training_edges = 0.5 * training_total;
  if (training_edges == 0) {
    throw std::runtime_error("training graph has no edges; cannot compute default f");
  }
  // Degrees are halved like the training counts, as an edge between two nodes enters both ends.
  // Test degrees summing to 20 against counts summing to 200 give 10 / 100 = 0.1.
  double test_total = 0.0;
  for (const double degree : test_degrees) {
    test_total += degree;
  }
  return (0.5 * test_total) / training_edges;
}

// The part of the edge-placement total that does not depend on the sample:
// the test edges' multiplicities minus the nodes' test degrees.
double sample_free_placement_total(const EdgeList& test_edges,
                                   const std::vector<double>& test_degrees,
                                   TestSelfLoops self_loops) {
  // This total has the opposite sign to the log-probability; placement_log_probability adds its
  // own terms and negates the sum.
  double total = 0.0;
  for (const auto& [u, v, weight] : test_edges) {
    // The doubling for a self-loop below is done in double and range-checked again, so a
    // multiplicity of 2^30 throws instead of wrapping.
    const std::int32_t multiplicity = round_to_int32(weight);
    if (u != v) {
      total += log_factorial(multiplicity);
    } else if (self_loops == TestSelfLoops::counted_once) {
      total += log_factorial2(multiplicity);
    } else {
      // w loops are 2w edge ends at the node.
      total += log_factorial2(round_to_int32(2.0 * multiplicity));
    }
  }
  for (const double degree : test_degrees) {
    total -= log_factorial(round_to_int32(degree));
  }
  return total;
}

// Keys hold the smaller group first, so both directions of an edge land in one entry. Blocks
// without test edges have no entry, and the map's sorted order is what add_block_counts relies on.
BlockWeights block_test_weights(const SampleState& sample, const EdgeList& test_edges) {
  BlockWeights weights;
  for (const auto& [u, v, weight] : test_edges) {
    const std::int32_t group_u = sample.partition[index_of(u)];
    const std::int32_t group_v = sample.partition[index_of(v)];
    weights[{std::min(group_u, group_v), std::max(group_u, group_v)}] += weight;
  }
  return weights;
}

// Log-probability of placing the test edges given the test degrees and the
// block test weights.
double placement_log_probability(double sample_free_total,
                                 const std::vector<double>& group_test_degrees,
                                 const BlockWeights& weights) {
  double total = sample_free_total;
  for (const double group_degree : group_test_degrees) {
    total += log_factorial(round_to_int32(group_degree));
  }
  // A block inside one group holds each edge's weight once but has two ends per edge, hence the
  // doubling. For one unit edge within a group, the group's log 2! and this block's term cancel,
  // leaving probability 1.
  for (const auto& [block, weight] : weights) {
    total -= block.first == block.second ? log_factorial2(round_to_int32(2 * weight))
                                         : log_factorial(round_to_int32(weight));
  }
  // Subtracting from zero gives +0.0 for a zero total, where a plain negation would give -0.0.
  return 0.0 - total;
}

// Adds the negative-binomial predictive log-probability of every block pair's
// test weight.
double add_block_counts(double log_probability, const SampleState& sample,
                        const BlockWeights& weights, double f) {
  // One iterator is enough because the loops visit (r, s) in the map's own key order. With keys
  // (0, 2) and (1, 1), it waits through (0, 0) and (0, 1), matches (0, 2), then waits for (1, 1).
  // A key with r > s or a label outside the groups would stall it and drop the weights after it.
  auto next_weight = weights.begin();
  for (std::int32_t r = 0; r < sample.num_groups; ++r) {
    for (std::int32_t s = r; s < sample.num_groups; ++s) {
      double test_weight = 0.0;
      if (next_weight != weights.end() && next_weight->first == BlockPair{r, s}) {
        test_weight = next_weight->second;
        ++next_weight;
      }
      // Pairs without test weight are scored too, since a count of zero also has a probability
      // under the sample.
      const predictive::BlockCount count = predictive::block_count(sample, r, s, f);
      log_probability += log_neg_binom(test_weight, count.mean, count.concentration);
    }
  }
  return log_probability;
}

// Adds the log-probability of spreading each group's test degree over its nodes.
double add_degree_spread(double log_probability, const SampleState& sample,
                         const std::vector<double>& training_degrees,
                         const std::vector<double>& test_degrees) {
  const predictive::DegreeSpread spread(sample);

  const auto groups = index_of(sample.num_groups);
  GroupedNodes grouped;
  group_by_label(sample.partition, groups, grouped);

  for (std::size_t r = 0; r < groups; ++r) {
    // The group's training total is its row sum in the block counts, not a sum of the nodes'
    // training degrees.
    double training_total = 0.0;
    for (const std::int32_t count : sample.edge_counts[r]) {
      training_total += count;
    }
    double test_total = 0.0;
    for (const std::int32_t node : grouped.of(r)) {
      const double prior = training_degrees[index_of(node)];
      const double degree = test_degrees[index_of(node)];
      spread.add_node(log_probability, prior, degree);
      test_total += degree;
    }
    spread.add_group(log_probability, training_total, test_total, sample.node_counts[r]);
  }
  return log_probability;
}

// The partition and counts must have been checked before this call, as labels are used directly as
// indices here and in the helpers. The three logs add up because each factor is conditioned on
// what the others supply: block weights, then degrees, then placement.
double sample_log_probability(const SampleState& sample, const EdgeList& test_edges,
                              const std::vector<double>& test_degrees,
                              const std::vector<double>& training_degrees, double sample_free_total,
                              double f) {
  const BlockWeights weights = block_test_weights(sample, test_edges);
  std::vector<double> group_test_degrees(index_of(sample.num_groups), 0.0);
  for (std::size_t node = 0; node < test_degrees.size(); ++node) {
    group_test_degrees[index_of(sample.partition[node])] += test_degrees[node];
  }
  double log_probability =
      placement_log_probability(sample_free_total, group_test_degrees, weights);
  log_probability = add_block_counts(log_probability, sample, weights, f);
  return add_degree_spread(log_probability, sample, training_degrees, test_degrees);
}

}  // namespace

double FitResult::log_posterior_predictive(const EdgeList& test_edges, std::optional<double> f,
                                           TestSelfLoops self_loops) const {
  if (samples.empty() || test_edges.empty()) {
    return 0.0;
  }
  for (const auto& [u, v, weight] : test_edges) {
    if (u < 0 || u >= num_nodes || v < 0 || v >= num_nodes) {
      throw std::runtime_error("test edge contains out-of-range node index");
    }
  }
  // A negative or non-finite weight has no probability under the model; left
  // in, it would turn the result into NaN instead of an error.
  for (const auto& [u, v, weight] : test_edges) {
    if (!(std::isfinite(weight) && weight >= 0.0)) {
      throw std::invalid_argument("test edge (" + std::to_string(u) + ", " + std::to_string(v) +
                                  ") has weight " + std::to_string(weight) +
                                  ", which is not a finite non-negative number");
    }
  }
  // num_nodes is positive here, because at least one test edge exists and its ends passed the
  // range check.
  std::vector<double> test_degrees(index_of(num_nodes), 0.0);
  for (const auto& [u, v, weight] : test_edges) {
    test_degrees[index_of(u)] += weight;
    // A self-loop of weight 3 gives its node degree 3 when counted once and 6 when counted as in
    // training.
    if (v != u || self_loops == TestSelfLoops::as_in_training) {
      test_degrees[index_of(v)] += weight;
    }
  }
  // One ratio serves all samples. The default needs the test degrees, so it can only be taken
  // after they are summed.
  const double ratio = f ? *f : default_weight_ratio(samples[0], test_degrees);

  std::vector<double> log_probabilities;
  std::optional<double> sample_free_total;
  for (const SampleState& sample : samples) {
    if (sample.edge_counts.empty()) {
      continue;
    }
    // Both checks must precede the scoring, which indexes by the sample's labels and group count.
    check_sample_partition(sample, num_nodes);
    check_sample_counts(sample);
    if (training_degrees.size() != test_degrees.size()) {
      throw std::runtime_error("training degrees do not have one entry per node");
    }
    // Computed at the first sample that is scored, so a weight too large to round throws only if
    // some sample carries counts.
    if (!sample_free_total) {
      sample_free_total = sample_free_placement_total(test_edges, test_degrees, self_loops);
    }
    log_probabilities.push_back(sample_log_probability(
        sample, test_edges, test_degrees, training_degrees, *sample_free_total, ratio));
  }
  // No sample carried block counts, so there is nothing to average.
  if (log_probabilities.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The mean is taken over probabilities, not logs: samples at log 0.2 and log 0.4 give log 0.3.
  return log_mean_exp(log_probabilities);
}

namespace {

// Rejects what would otherwise be read or written out of range.
void check_point_input(std::int32_t num_nodes, const EdgeList& train_edges,
                       const std::vector<std::int32_t>& partition) {
  if (num_nodes < 0) {
    throw std::invalid_argument("num_nodes must be non-negative");
  }
  if (std::cmp_not_equal(partition.size(), num_nodes)) {
    throw std::invalid_argument("partition must have exactly num_nodes labels");
  }
  for (const std::int32_t label : partition) {
    if (label < 0) {
      throw std::invalid_argument("partition labels must be non-negative");
    }
    // The largest label alone sets the matrix size: a partition with just the labels 0 and 8191
    // already needs 8192 rows of 8192 counts.
    if (label >= kMaxPointGroups) {
      throw std::invalid_argument("partition labels must be below " +
                                  std::to_string(kMaxPointGroups));
    }
  }
  for (const auto& [u, v, weight] : train_edges) {
    if (u < 0 || u >= num_nodes || v < 0 || v >= num_nodes) {
      throw std::invalid_argument("training edge contains out-of-range node index");
    }
    // The same test as in round_to_int32, made up front so that the rounding cannot throw while
    // the counts are being filled.
    if (!fits_int32_when_rounded(weight)) {
      throw std::invalid_argument("training edge weight cannot be rounded to a 32-bit integer");
    }
  }
}

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and tested before it is
// stored. The lower bound matters because negative weights pass the input check.
void add_block_count(std::int32_t& count, std::int32_t weight) {
  const std::int64_t sum = static_cast<std::int64_t>(count) + weight;
  if (sum < std::numeric_limits<std::int32_t>::min() ||
      sum > std::numeric_limits<std::int32_t>::max()) {
    throw std::invalid_argument("training edge weights overflow a 32-bit block count");
  }
  count = static_cast<std::int32_t>(sum);
}

}  // namespace

double log_posterior_predictive_at_point(std::int32_t num_nodes, const EdgeList& train_edges,
                                         const EdgeList& test_edges,
                                         const std::vector<std::int32_t>& partition,
                                         double density_in, double density_out,
                                         double concentration_in, double concentration_out,
                                         double degree_correction_concentration, double f) {
  // Must come first: the group count, the allocations and the indexing below all trust these
  // inputs.
  check_point_input(num_nodes, train_edges, partition);
  // Labels need not be contiguous: labels 0 and 2 make three groups, with group 1 kept at node
  // count 0.
  const std::int32_t groups =
      partition.empty() ? 0 : *std::max_element(partition.begin(), partition.end()) + 1;

  SampleState sample;
  sample.partition = partition;
  sample.num_groups = groups;
  sample.density_in = density_in;
  sample.density_out = density_out;
  sample.concentration_in = concentration_in;
  sample.concentration_out = concentration_out;
  sample.degree_correction_concentration = degree_correction_concentration;
  sample.node_counts.assign(index_of(groups), 0);
  for (const std::int32_t label : partition) {
    ++sample.node_counts[index_of(label)];
  }
  sample.edge_counts.assign(index_of(groups), std::vector<std::int32_t>(index_of(groups), 0));
  std::vector<double> degrees(index_of(num_nodes), 0.0);
  for (const auto& [u, v, weight] : train_edges) {
    const std::int32_t group_u = partition[index_of(u)];
    const std::int32_t group_v = partition[index_of(v)];
    const std::int32_t multiplicity = round_to_int32(weight);
    // An edge of weight 2 between groups 0 and 1 adds 2 to each of the two mirrored cells. Inside
    // one group both additions hit the same diagonal cell, giving 4, while a self-loop adds its 2
    // once.
    add_block_count(sample.edge_counts[index_of(group_u)][index_of(group_v)], multiplicity);
    if (u != v) {
      add_block_count(sample.edge_counts[index_of(group_v)][index_of(group_u)], multiplicity);
    }
    // A self-loop enters the degree once, as it does the diagonal count, so with whole weights
    // each row sum equals its group's total degree.
    degrees[index_of(u)] += weight;
    if (v != u) {
      degrees[index_of(v)] += weight;
    }
  }

  FitResult result(num_nodes, {std::move(sample)});
  result.set_training_degrees(degrees);
  // With a single sample the mean is that sample's own value. Test self-loops take the default of
  // being counted once, matching how the training self-loops were entered above.
  return result.log_posterior_predictive(test_edges, f);
}

}  // namespace vorn
