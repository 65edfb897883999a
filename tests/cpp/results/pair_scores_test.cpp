#include "results/pair_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "results/fit_result.hpp"

namespace vorn {
namespace {

// Five nodes in two groups of unequal size, with a training self-loop.
SampleState sample_with(double degree_correction_concentration, double concentration_out,
                        std::vector<std::int32_t> partition) {
  SampleState sample;
  sample.partition = std::move(partition);
  sample.num_groups = 2;
  sample.density_in = 0.6;
  sample.density_out = 0.2;
  sample.concentration_in = 2.0;
  sample.concentration_out = concentration_out;
  sample.degree_correction_concentration = degree_correction_concentration;
  sample.node_counts = {0, 0};
  for (const std::int32_t group : sample.partition) ++sample.node_counts[group];
  return sample;
}

// Training edges (0,1,2) (1,2,1) (2,3,1) (3,4,1) (4,4,1 loop, 2 ends).
FitResult fit_of(std::vector<SampleState> samples) {
  const EdgeList train{{0, 1, 2.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 1.0}, {4, 4, 2.0}};
  for (SampleState& sample : samples) {
    sample.edge_counts.assign(2, std::vector<std::int32_t>(2, 0));
    for (const auto& [u, v, w] : train) {
      const auto r = sample.partition[u], s = sample.partition[v];
      sample.edge_counts[r][s] += static_cast<std::int32_t>(w);
      if (u != v) sample.edge_counts[s][r] += static_cast<std::int32_t>(w);
    }
  }
  FitResult fit(5, std::move(samples));
  fit.set_training_degrees({2.0, 3.0, 2.0, 2.0, 3.0});
  return fit;
}

const std::vector<NodePair> kPairs{{0, 1}, {1, 0}, {0, 3}, {2, 4}, {4, 4}, {1, 1}, {3, 4}};

// Each pair's score is the score of the one-edge test set, sample by sample
// and averaged: in the Dirichlet-multinomial and multinomial degree spreads,
// with negative-binomial and Poisson block counts, at a given and the default f.
TEST(PairScores, EqualTheScoreOfTheOneEdgeTestSet) {
  for (const double degree_correction : {1.5, 1e9}) {
    for (const double concentration_out : {3.0, 1e13}) {
      const FitResult fit =
          fit_of({sample_with(degree_correction, concentration_out, {0, 0, 0, 1, 1}),
                  sample_with(degree_correction, concentration_out, {0, 1, 1, 1, 0})});
      for (const std::optional<double> f : {std::optional<double>(0.3), std::optional<double>()}) {
        const std::vector<double> scores = log_pair_probabilities(fit, kPairs, f);
        ASSERT_EQ(scores.size(), kPairs.size());
        for (std::size_t i = 0; i < kPairs.size(); ++i) {
          const auto [u, v] = kPairs[i];
          const double expected =
              fit.log_posterior_predictive({{u, v, 1.0}}, f, TestSelfLoops::as_in_training);
          EXPECT_NEAR(scores[i], expected, 1e-10 * std::abs(expected))
              << "pair " << u << "," << v << " dc " << degree_correction << " c_out "
              << concentration_out;
        }
      }
    }
  }
}

TEST(PairScores, SkipSamplesWithoutCountsAndRefuseUnknownNodes) {
  FitResult fit = fit_of({sample_with(1.5, 3.0, {0, 0, 0, 1, 1})});
  const double alone = log_pair_probabilities(fit, {{0, 3}}, 0.3)[0];
  SampleState bare = sample_with(1.5, 3.0, {0, 1, 1, 1, 0});
  fit.samples.push_back(bare);  // no counts: not scored
  EXPECT_DOUBLE_EQ(log_pair_probabilities(fit, {{0, 3}}, 0.3)[0], alone);
  fit.samples.erase(fit.samples.begin());
  EXPECT_TRUE(std::isnan(log_pair_probabilities(fit, {{0, 3}}, 0.3)[0]));
  EXPECT_THROW(log_pair_probabilities(fit, {{0, 5}}, 0.3), std::runtime_error);
  EXPECT_THROW(log_pair_probabilities(fit, {{-1, 0}}, 0.3), std::runtime_error);
}

// One loop of weight 1 is two edge ends at its node: scored as in training,
// where the default reading refuses its odd count.
TEST(TestSelfLoops, AsInTrainingScoresAnyWholeWeight) {
  const FitResult fit = fit_of({sample_with(1.5, 3.0, {0, 0, 0, 1, 1})});
  EXPECT_THROW(fit.log_posterior_predictive({{4, 4, 1.0}}, 0.3), std::runtime_error);
  const double one =
      fit.log_posterior_predictive({{4, 4, 1.0}}, 0.3, TestSelfLoops::as_in_training);
  const double three =
      fit.log_posterior_predictive({{4, 4, 3.0}}, 0.3, TestSelfLoops::as_in_training);
  EXPECT_TRUE(std::isfinite(one) && std::isfinite(three));
  EXPECT_LT(three, one);
  // Without self-loops the two readings agree to the bit.
  const EdgeList plain{{0, 1, 1.0}, {2, 4, 2.0}};
  EXPECT_EQ(fit.log_posterior_predictive(plain, std::nullopt),
            fit.log_posterior_predictive(plain, std::nullopt, TestSelfLoops::as_in_training));
}

}  // namespace
}  // namespace vorn
