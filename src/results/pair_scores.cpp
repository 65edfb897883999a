/*
 * Scores each node pair as if it were the only test edge, without repeating the sum over all block
 * pairs. For one sample the total for all-zero block counts is computed once; a pair then adds the
 * log ratio for its own block and the degree spread of its ends. Each sample's values are folded
 * into a running log of a mean per pair, which becomes the score after the last sample.
 */
#include "results/pair_scores.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric/log_combinatorics.hpp"
#include "numeric/neg_binom_count_term.hpp"
#include "numeric/neg_binom_form.hpp"
#include "results/predictive_terms.hpp"
#include "results/sample_checks.hpp"

namespace vorn {

namespace {

std::size_t index_of(std::int32_t value) { return static_cast<std::size_t>(value); }

// Summed training counts of each group's row.
std::vector<double> group_training_totals(const SampleState& sample) {
  std::vector<double> totals(index_of(sample.num_groups), 0.0);
  for (std::size_t r = 0; r < totals.size(); ++r) {
    for (const std::int32_t count : sample.edge_counts[r]) {
      totals[r] += count;
    }
  }
  return totals;
}

// The log-probability of the empty test set's block counts: every block pair
// at zero. One test edge then changes one pair's count from 0 to 1.
double all_blocks_empty(const SampleState& sample, double f) {
  double log_probability = 0.0;
  for (std::int32_t r = 0; r < sample.num_groups; ++r) {
    for (std::int32_t s = r; s < sample.num_groups; ++s) {
      const predictive::BlockCount count = predictive::block_count(sample, r, s, f);
      log_probability += log_neg_binom(0.0, count.mean, count.concentration);
    }
  }
  return log_probability;
}

// Log of the probability of count 1 over that of count 0 for one block pair. Added to the total
// from all_blocks_empty, it swaps that pair's zero term for its one-edge term, so the other block
// pairs need no second visit.
double one_edge_over_none(const predictive::BlockCount& count) {
  return neg_binom::log_ratio_to_zero(
      1.0, count.mean, count.concentration,
      [](double concentration) { return neg_binom::log_count_term(concentration, 1.0); },
      [] { return 0.0; });
}

// The edge count is half the sum over the full matrix, where an edge between two nodes appears
// twice: a sum of 200 means 100 edges and a ratio of 0.01.
double default_ratio(const SampleState& first) {
  check_sample_counts(first);
  double total = 0.0;
  for (const auto& row : first.edge_counts) {
    for (const std::int32_t count : row) total += count;
  }
  if (!(total > 0)) {
    throw std::runtime_error("training graph has no edges; cannot compute default f");
  }
  return 1.0 / (0.5 * total);
}

}  // namespace

std::vector<double> log_pair_probabilities(const FitResult& result,
                                           const std::vector<NodePair>& pairs,
                                           std::optional<double> f) {
  for (const auto& [u, v] : pairs) {
    if (u < 0 || u >= result.num_nodes || v < 0 || v >= result.num_nodes) {
      throw std::runtime_error("node pair contains out-of-range node index");
    }
  }
  constexpr double kNegativeInfinity = -std::numeric_limits<double>::infinity();
  // The log of the mean is kept per pair as a running top and a sum of
  // exponentials below it, so the samples are visited once.
  std::vector<double> top(pairs.size(), kNegativeInfinity);
  std::vector<double> below_top(pairs.size(), 0.0);
  std::size_t scored = 0;
  std::vector<double> sample_values(pairs.size());
  for (const SampleState& sample : result.samples) {
    if (sample.edge_counts.empty()) continue;
    check_sample_partition(sample, result.num_nodes);
    check_sample_counts(sample);
    // Tested only once a sample with counts is reached, so a result without any counts yields NaN
    // scores even if no degrees were set.
    if (std::cmp_not_equal(result.training_degrees.size(), result.num_nodes)) {
      throw std::runtime_error("training degrees do not have one entry per node");
    }
    const double ratio = f ? *f : default_ratio(sample);
    const double empty = all_blocks_empty(sample, ratio);
    const std::vector<double> training_totals = group_training_totals(sample);
    const predictive::DegreeSpread spread(sample);
    for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
      const auto [u, v] = pairs[pair];
      const std::int32_t r = sample.partition[index_of(u)];
      const std::int32_t s = sample.partition[index_of(v)];
      // Placing one edge of unit weight given its ends' degrees and its block
      // has probability 1 (each factorial is of 0, 1 or 2 and they cancel), so
      // the block count and the degree spread are the whole score.
      double value = empty + one_edge_over_none(predictive::block_count(sample, std::min(r, s),
                                                                        std::max(r, s), ratio));
      const auto group_of = [&](std::int32_t group) {
        return std::pair{training_totals[index_of(group)], sample.node_counts[index_of(group)]};
      };
      // A node's whole test degree goes into one call, so a self-loop passes 2 once rather than 1
      // twice. Other nodes are not visited; agreement with the full score rests on a test degree
      // of 0 adding nothing.
      if (u == v) {
        spread.add_node(value, result.training_degrees[index_of(u)], 2.0);
      } else {
        spread.add_node(value, result.training_degrees[index_of(u)], 1.0);
        spread.add_node(value, result.training_degrees[index_of(v)], 1.0);
      }
      if (r == s) {
        const auto [total, size] = group_of(r);
        spread.add_group(value, total, 2.0, size);
      } else {
        for (const std::int32_t group : {r, s}) {
          const auto [total, size] = group_of(group);
          spread.add_group(value, total, 1.0, size);
        }
      }
      sample_values[pair] = value;
    }
    for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
      const double value = sample_values[pair];
      // With top still at minus infinity, the subtraction below would give NaN and stay in the
      // sum.
      if (value == kNegativeInfinity) continue;  // probability 0 adds nothing
      if (value > top[pair]) {
        // Rescales the sum to the new top, which itself counts as 1. For probabilities 0.2 then
        // 0.4 the sum goes from 1 to 1 * 0.5 + 1 = 1.5, and the score is log(0.4 * 1.5 / 2) = log
        // 0.3.
        below_top[pair] = below_top[pair] * std::exp(top[pair] - value) + 1.0;
        top[pair] = value;
      } else {
        below_top[pair] += std::exp(value - top[pair]);
      }
    }
    // Samples that gave a pair probability 0 count too, since they belong in the mean's
    // denominator.
    ++scored;
  }
  std::vector<double> scores(pairs.size(), std::numeric_limits<double>::quiet_NaN());
  if (scored == 0) return scores;
  for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
    scores[pair] = top[pair] == kNegativeInfinity
                       ? kNegativeInfinity
                       : top[pair] + std::log(below_top[pair] / static_cast<double>(scored));
  }
  return scores;
}

}  // namespace vorn
