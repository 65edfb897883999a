/*
 * Checks random index draws from weights, log-weights and keyed log-weights, then the
 * deterministic helpers for sorting, log-space means and grouping nodes by label. The draws go
 * through one shared generator, so the frequency tests reseed it first and then compare 20000
 * draws with the exact probabilities. Each draw returns the chosen index or key with the negative
 * log of its probability, and both halves are checked.
 */
#include "numeric/sampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "numeric/random.hpp"

namespace vorn {
namespace {

constexpr int kDraws = 20000;

TEST(SampleWeights, DegenerateInputs) {
  // A lone weight has probability 1 at any scale, so the negative log must be exactly 0 even near
  // the ends of the double range.
  for (const double weight : {1.0, 3.0, 5e300, 1e-300}) {
    EXPECT_EQ(sample_weights({weight}), (std::pair<int, double>{0, 0.0})) << weight;
  }
  reseed_rng(1);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(sample_weights({0.0, 1.0}), (std::pair<int, double>{1, 0.0}));
  // All-zero weights normalise to NaN and fall through to the last index.
  const auto [index, neg_log_p] = sample_weights({0.0, 0.0, 0.0});
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(std::isnan(neg_log_p));
}

TEST(SampleWeights, EmptyInputIsRejected) {
  EXPECT_THROW(sample_weights({}), std::invalid_argument);
  EXPECT_THROW(sample_log_weights({}), std::invalid_argument);
  EXPECT_THROW(sample_log_weights_map(std::unordered_map<int, double>{}), std::invalid_argument);
}

TEST(SampleWeights, FrequenciesFollowTheWeightsWithTwoOutputsPerDraw) {
  reseed_rng(12);
  // Must carry the same seed as the shared generator. Discarding two outputs per draw and
  // comparing engines then shows that a draw consumes exactly two, which keeps seeded sequences
  // reproducible.
  Engine follower(12);
  const std::vector<double> weights = {1.0, 2.0, 7.0};
  std::vector<int> counts(3, 0);
  for (int i = 0; i < kDraws; ++i) {
    const auto [index, neg_log_p] = sample_weights(weights);
    ++counts[static_cast<std::size_t>(index)];
    ASSERT_NEAR(neg_log_p, -std::log(weights[static_cast<std::size_t>(index)] / 10.0), 1e-14);
    follower.discard(2);
    ASSERT_EQ(rng(), follower);
  }
  for (std::size_t i = 0; i < weights.size(); ++i) {
    EXPECT_NEAR(counts[i] / static_cast<double>(kDraws), weights[i] / 10.0, 0.015) << i;
  }
}

TEST(SampleLogWeights, EqualLogWeightsGiveHalfAndLnTwo) {
  reseed_rng(13);
  int ones = 0;
  for (int i = 0; i < kDraws; ++i) {
    const auto [index, neg_log_p] = sample_log_weights({0.0, 0.0});
    ones += index;
    ASSERT_NEAR(neg_log_p, std::log(2.0), 1e-15);
  }
  EXPECT_NEAR(ones / static_cast<double>(kDraws), 0.5, 0.015);
  // Shifting every log-weight changes nothing, however large the shift.
  const auto [index, neg_log_p] = sample_log_weights({-1e5, -1e5 - std::log(3.0)});
  // A single draw may give either index, so the expected value follows the index: 1 / (1 + 1/3) =
  // 0.75 for the first. The tolerance is loose because doubles near 1e5 are spaced about 1.5e-11
  // apart.
  EXPECT_NEAR(neg_log_p, index == 0 ? -std::log(0.75) : -std::log(0.25), 1e-9);
}

TEST(SampleLogWeightsMap, ReturnsKeysWithTheirProbabilities) {
  reseed_rng(14);
  // The probabilities are 1/4 and 3/4. Map iteration order is unspecified, so the checks go by key
  // and not by position.
  const std::unordered_map<int, double> log_weights = {{10, 0.0}, {20, std::log(3.0)}};
  int twenties = 0;
  for (int i = 0; i < kDraws; ++i) {
    const auto [key, neg_log_p] = sample_log_weights_map(log_weights);
    ASSERT_TRUE(key == 10 || key == 20);
    twenties += key == 20;
    ASSERT_NEAR(neg_log_p, key == 20 ? -std::log(0.75) : -std::log(0.25), 1e-14);
  }
  EXPECT_NEAR(twenties / static_cast<double>(kDraws), 0.75, 0.015);
}

TEST(Argsort, OrdersByDecreasingValue) {
  EXPECT_EQ(argsort(std::vector<int>{3, 1, 2}), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(argsort(std::vector<int>{-5, 7, 0, 100}), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(argsort(std::vector<double>{0.5, -1.0, 2.5}), (std::vector<int>{2, 0, 1}));
  EXPECT_TRUE(argsort(std::vector<int>{}).empty());
}

TEST(LogMeanAndSe, KnownValues) {
  for (const double x : {0.0, -3.5, 700.0}) {
    EXPECT_EQ(log_mean_and_se({x}), (std::pair<double, double>{x, 0.0})) << x;
  }
  // exp values 1 and 3: mean 2, population variance 1, se = sqrt(1/2) / 2.
  const auto [log_mean, se] = log_mean_and_se({0.0, std::log(3.0)});
  EXPECT_NEAR(log_mean, std::log(2.0), 1e-15);
  EXPECT_NEAR(se, std::pow(2.0, -1.5), 1e-14);
  // Large log-values do not overflow.
  const auto [big_mean, big_se] = log_mean_and_se({1000.0, 1000.0 + std::log(3.0)});
  EXPECT_NEAR(big_mean, 1000.0 + std::log(2.0), 1e-12);
  // The error is relative to the mean, so the shift by 1000 cancels and the value for 0 and ln 3
  // returns.
  EXPECT_NEAR(big_se, std::pow(2.0, -1.5), 1e-12);
}

TEST(GroupByLabel, ListsEachGroupInNodeOrderAndReusesItsBuffers) {
  GroupedNodes grouped;
  // Label 1 unused: an empty group between two others.
  group_by_label(std::vector<std::int32_t>{2, 0, 2, 0, 0}, 3, grouped);
  // Group r spans offsets[r] to offsets[r + 1] in the members array: sizes 3, 0 and 2 give 0, 3,
  // 3, 5.
  EXPECT_EQ(grouped.offsets, (std::vector<std::size_t>{0, 3, 3, 5}));
  EXPECT_EQ(std::vector<std::int32_t>(grouped.of(0).begin(), grouped.of(0).end()),
            (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(grouped.size_of(1), 0u);
  EXPECT_EQ(std::vector<std::int32_t>(grouped.of(2).begin(), grouped.of(2).end()),
            (std::vector<std::int32_t>{0, 2}));
  // A smaller labelling afterwards leaves nothing of the first behind.
  group_by_label(std::vector<std::int32_t>{0, 0}, 1, grouped);
  EXPECT_EQ(grouped.offsets, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(grouped.members, (std::vector<std::int32_t>{0, 1}));
}

TEST(LogMeanExp, MeanOfProbabilitiesWithoutOverflow) {
  EXPECT_EQ(log_mean_exp({-7.25}), -7.25);
  EXPECT_NEAR(log_mean_exp({0.0, std::log(3.0)}), std::log(2.0), 1e-15);
  // exp(-1000) underflows to zero in a double, so a plain average would end in the log of 0.
  EXPECT_NEAR(log_mean_exp({-1000.0, -1000.0 + std::log(3.0)}), -1000.0 + std::log(2.0), 1e-12);
}

}  // namespace
}  // namespace vorn
