/*
 * Checks how a fit's posterior samples are reduced to single answers: the sample of least
 * description length, the matrix of how often two nodes share a group, and the consensus
 * partition. Small hand-worked cases fix the values and the tie rules, and random partitions are
 * compared with a dense recomputation of the consensus loss. That loss adds 1 - 2p for each pair a
 * sample puts together, where p is the share of samples that join the pair, so joining a pair pays
 * off when more than half of them do.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "results/fit_result.hpp"

namespace vorn {
namespace {

using Partition = std::vector<std::int32_t>;

// The group count is the largest label plus one, so an unused lower label still counts as a group
// and an empty partition gives zero groups.
SampleState sample_with(Partition partition, double description_length = 0.0) {
  SampleState sample;
  std::int32_t groups = 0;
  for (const std::int32_t label : partition) {
    groups = std::max(groups, label + 1);
  }
  sample.partition = std::move(partition);
  sample.num_groups = groups;
  sample.description_length = description_length;
  return sample;
}

// Partition lengths are not compared with num_nodes here, which lets the broken-input test build a
// fit whose partition is too short.
FitResult fit_of(std::int32_t num_nodes, const std::vector<Partition>& partitions) {
  std::vector<SampleState> samples;
  for (const Partition& partition : partitions) {
    samples.push_back(sample_with(partition));
  }
  return FitResult(num_nodes, std::move(samples));
}

TEST(PointSummaries, ThreeSampleExample) {
  const FitResult fit = fit_of(3, {{0, 0, 1}, {0, 0, 1}, {0, 1, 1}});
  // The matrix is stored row by row, so nodes i and j meet at i * 3 + j. Nodes 0 and 1 share a
  // group in two of the three samples, giving 2/3 in both triangles.
  const std::vector<double> m = fit.coincidence_matrix();
  ASSERT_EQ(m.size(), 9u);
  const double third = 1.0 / 3.0;
  EXPECT_DOUBLE_EQ(m[0 * 3 + 1], 2 * third);
  EXPECT_DOUBLE_EQ(m[1 * 3 + 0], 2 * third);
  EXPECT_DOUBLE_EQ(m[1 * 3 + 2], third);
  EXPECT_DOUBLE_EQ(m[2 * 3 + 1], third);
  EXPECT_EQ(m[0 * 3 + 2], 0.0);
  EXPECT_EQ(m[2 * 3 + 0], 0.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(m[i * 3 + i], 1.0);
  }
  EXPECT_EQ(fit.consensus_partition(), (Partition{0, 0, 1}));

  // Losses -1/3, -1/3, 1/3: the lower loss wins wherever the candidates stand.
  EXPECT_EQ(fit_of(3, {{0, 1, 1}, {1, 1, 0}, {0, 0, 1}}).consensus_partition(),
            (Partition{1, 1, 0}));
}

TEST(PointSummaries, NoSamples) {
  const FitResult fit(3, {});
  // Index 0 is also what an empty fit returns, so callers must check that samples exist before
  // using it as a subscript.
  EXPECT_EQ(fit.best_index(), 0u);
  EXPECT_TRUE(std::isnan(fit.mdl_value()));
  EXPECT_TRUE(fit.mdl_partition().empty());
  EXPECT_TRUE(fit.consensus_partition().empty());
  // The matrix keeps its full 3 by 3 size without samples, and even the diagonal is zero.
  EXPECT_EQ(fit.coincidence_matrix(), std::vector<double>(9, 0.0));
  EXPECT_TRUE(FitResult(0, {}).coincidence_matrix().empty());
}

TEST(PointSummaries, MdlSampleKeepsEarliestTieAndSkipsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> lengths;
    std::size_t expected;
  };
  // A NaN in first place stays the best, because no later length compares below it; a NaN further
  // on never replaces a number. So {nan, 1.0, 0.5} gives 0, while {3.0, nan, 2.0} gives 2.
  for (const Case& c : std::vector<Case>{
           {{2.0, 1.0, 1.0}, 1}, {{nan, 1.0, 0.5}, 0}, {{3.0, nan, 2.0}, 2}, {{1.0, nan}, 0}}) {
    std::vector<SampleState> samples;
    for (std::size_t k = 0; k < c.lengths.size(); ++k) {
      // The single node's label equals the sample's index, so the returned partition reveals which
      // sample was chosen.
      samples.push_back(sample_with({static_cast<std::int32_t>(k)}, c.lengths[k]));
    }
    const FitResult fit(1, std::move(samples));
    EXPECT_EQ(fit.best_index(), c.expected);
    EXPECT_EQ(fit.mdl_partition(), (Partition{static_cast<std::int32_t>(c.expected)}));
    const double expected_value = c.lengths[c.expected];
    if (std::isnan(expected_value)) {
      EXPECT_TRUE(std::isnan(fit.mdl_value()));
    } else {
      EXPECT_EQ(fit.mdl_value(), expected_value);
    }
  }
}

TEST(PointSummaries, ConsensusTieKeepsEarliestSample) {
  // Two nodes together in half of the samples: both candidates have loss 0.
  EXPECT_EQ(fit_of(2, {{0, 1}, {0, 0}}).consensus_partition(), (Partition{0, 1}));
  EXPECT_EQ(fit_of(2, {{0, 0}, {0, 1}}).consensus_partition(), (Partition{0, 0}));
  // One node forms no pairs, so the loss is an empty sum of 0.
  EXPECT_EQ(fit_of(1, {{0}, {0}}).consensus_partition(), (Partition{0}));
}

// Samples 0 and 2 have exactly the same loss (1/3); in floating point the
// second came out a few ulps lower and won.
TEST(PointSummaries, ConsensusExactTieIsNotDecidedByRounding) {
  const std::vector<Partition> partitions{{1, 2, 2, 3, 1, 0, 1}, {3, 0, 1, 0, 0, 1, 0},
                                          {1, 3, 2, 3, 3, 0, 3}, {2, 3, 2, 3, 2, 0, 2},
                                          {3, 0, 0, 3, 3, 1, 2}, {3, 2, 0, 2, 0, 3, 1}};
  EXPECT_EQ(fit_of(7, partitions).consensus_partition(), partitions[0]);
}

// Loss of every sample from the dense node-by-node co-clustering matrix.
std::vector<double> direct_losses(const std::vector<Partition>& partitions, std::size_t n) {
  // Just the part above the diagonal is filled, so each unordered pair enters the loss once.
  std::vector<double> together(n * n, 0.0);
  const double share = 1.0 / static_cast<double>(partitions.size());
  for (const Partition& p : partitions) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (p[i] == p[j]) together[i * n + j] += share;
      }
    }
  }
  std::vector<double> losses;
  for (const Partition& p : partitions) {
    double loss = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        // A pair together in 2/3 of the samples adds -1/3, one together in 1/3 adds +1/3, and one
        // in exactly half adds nothing.
        if (p[i] == p[j]) loss += 1 - 2 * together[i * n + j];
      }
    }
    losses.push_back(loss);
  }
  return losses;
}

TEST(PointSummaries, ConsensusMatchesDenseLossesOnRandomPartitions) {
  std::mt19937 engine(7);
  for (int trial = 0; trial < 40; ++trial) {
    // The three cycles have different lengths, so sizes, sample counts and label ranges vary
    // against each other. When trial % 5 is 0 there is one label and every node falls in the same
    // group.
    const int num_nodes = 1 + trial % 23;
    const int num_samples = 1 + trial % 9;
    std::uniform_int_distribution<std::int32_t> label(0, trial % 5);
    std::vector<Partition> partitions(static_cast<std::size_t>(num_samples),
                                      Partition(static_cast<std::size_t>(num_nodes)));
    for (Partition& p : partitions) {
      for (std::int32_t& l : p) l = label(engine);
    }
    const std::vector<double> losses =
        direct_losses(partitions, static_cast<std::size_t>(num_nodes));
    // The search below stops at the first sample within tolerance of this minimum, which
    // reproduces the rule that the earliest tie wins. With at most nine samples, real gaps are at
    // least 1/9.
    const double minimum = *std::min_element(losses.begin(), losses.end());
    // Distinct losses differ by at least 1/S, so a small tolerance separates
    // rounding from real differences.
    std::size_t expected = 0;
    while (losses[expected] > minimum + 1e-9) ++expected;
    EXPECT_EQ(fit_of(num_nodes, partitions).consensus_partition(), partitions[expected])
        << "trial " << trial;
  }
}

TEST(PointSummaries, BrokenSamplePartitionThrows) {
  FitResult short_partition = fit_of(3, {{0, 0}});
  EXPECT_THROW(short_partition.consensus_partition(), std::runtime_error);
  EXPECT_THROW(short_partition.coincidence_matrix(), std::runtime_error);
  FitResult label_beyond_groups = fit_of(2, {{0, 1}});
  // Labels must stay below num_groups. Lowering it to 1 makes label 1 invalid while the partition
  // length is still right.
  label_beyond_groups.samples[0].num_groups = 1;
  EXPECT_THROW(label_beyond_groups.consensus_partition(), std::runtime_error);
}

}  // namespace
}  // namespace vorn
