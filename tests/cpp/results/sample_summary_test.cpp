/*
 * Checks the reduction of a list of samples to a count, the mean and variance of the group
 * numbers, and the mean and lowest description length, including empty input, rounding and NaN
 * lengths.
 */
#include "results/sample_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorn {
namespace {

// Both lists must have the same length, because lengths is indexed by the positions of groups
// without a check.
std::vector<SampleState> samples_with(const std::vector<std::int32_t>& groups,
                                      const std::vector<double>& lengths) {
  std::vector<SampleState> samples(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    samples[k].num_groups = groups[k];
    samples[k].description_length = lengths[k];
  }
  return samples;
}

TEST(SampleSummary, NoSamplesGiveZeroCountAndNaNs) {
  const SampleSummary summary = summarize_samples({});
  EXPECT_EQ(summary.num_samples, 0u);
  EXPECT_TRUE(std::isnan(summary.mean_num_groups));
  EXPECT_TRUE(std::isnan(summary.var_num_groups));
  EXPECT_TRUE(std::isnan(summary.mean_description_length));
  EXPECT_TRUE(std::isnan(summary.best_description_length));
}

TEST(SampleSummary, PopulationMomentsOfTheGroupCounts) {
  const SampleSummary summary = summarize_samples(samples_with({2, 3, 4}, {12.0, 9.0, 15.0}));
  EXPECT_EQ(summary.num_samples, 3u);
  EXPECT_DOUBLE_EQ(summary.mean_num_groups, 3.0);
  // The squared deviations 1, 0 and 1 are divided by the sample count 3; dividing by 2 would give
  // 1.
  EXPECT_NEAR(summary.var_num_groups, 2.0 / 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(summary.mean_description_length, 12.0);
  EXPECT_DOUBLE_EQ(summary.best_description_length, 9.0);
}

TEST(SampleSummary, RoundingBelowZeroGivesZeroVariance) {
  // For these equal counts the two moments differ by -2 after rounding.
  const std::vector<std::int32_t> groups(7, 93538394);
  const SampleSummary summary =
      summarize_samples(samples_with(groups, std::vector<double>(7, 1.0)));
  // Computed as a difference of moments, the variance can round to a negative value, so it has to
  // be cut off at zero.
  EXPECT_EQ(summary.var_num_groups, 0.0);
}

TEST(SampleSummary, NaNLengthsAreNeverTheBest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DOUBLE_EQ(
      summarize_samples(samples_with({1, 1, 1}, {nan, 5.0, 7.0})).best_description_length, 5.0);
  const SampleSummary all_nan = summarize_samples(samples_with({1, 2}, {nan, nan}));
  // No NaN compares below the running minimum, so it stays at infinity. That differs from the NaN
  // given for an empty list, while the mean simply carries the NaN through.
  EXPECT_EQ(all_nan.best_description_length, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(all_nan.mean_description_length));
}

}  // namespace
}  // namespace vorn
