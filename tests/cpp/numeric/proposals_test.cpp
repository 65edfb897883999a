/*
 * Checks the distribution functions with their inverses, the random-walk proposals and the
 * Bernoulli draw. The proposals draw from the calling thread's engine, so next_deviate computes
 * the coming deviate z from a separate engine with the same seed. Each test then starts the walk
 * at target - z and knows exactly where it must land. This works only if the thread's engine is
 * reseeded before every single proposal.
 */
#include "numeric/proposals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/random.hpp"

namespace vorn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kStep = 0.05;
constexpr std::uint32_t kSeed = 314159;

// The deviate the next proposal will draw after reseeding with kSeed.
double next_deviate(double step) {
  Engine engine(kSeed);
  return normal_deviate(engine, step);
}

TEST(DistributionFunctions, KnownValuesAndInverses) {
  // The median of a half-Cauchy is its scale; a Cauchy reaches 0.75 one scale above its centre.
  EXPECT_NEAR(half_cauchy_cdf(2.0, 2.0), 0.5, 1e-15);
  EXPECT_EQ(half_cauchy_cdf(0.0, 2.0), 0.0);
  EXPECT_NEAR(cauchy_cdf(3.0, 3.0, 0.5), 0.5, 1e-15);
  EXPECT_NEAR(cauchy_cdf(3.5, 3.0, 0.5), 0.75, 1e-15);
  EXPECT_EQ(exponential_cdf(-1.0, 2.0), 0.0);
  EXPECT_EQ(exponential_cdf(0.0, 2.0), 0.0);
  EXPECT_NEAR(exponential_cdf(2.0, 2.0), 1 - std::exp(-1.0), 1e-15);
  // Probabilities at or beyond either end map to the ends of the support, infinity and 0, instead
  // of NaN.
  EXPECT_EQ(exponential_inv_cdf(1.0, 2.0), kInf);
  EXPECT_EQ(exponential_inv_cdf(1.5, 2.0), kInf);
  EXPECT_EQ(exponential_inv_cdf(0.0, 2.0), 0.0);
  EXPECT_EQ(exponential_inv_cdf(-0.5, 2.0), 0.0);
  for (const double u : {0.01, 0.3, 0.5, 0.9}) {
    EXPECT_NEAR(half_cauchy_cdf(half_cauchy_inv_cdf(u, 1.5), 1.5), u, 1e-13);
    EXPECT_NEAR(cauchy_cdf(cauchy_inv_cdf(u, -2.0, 0.7), -2.0, 0.7), u, 1e-13);
    EXPECT_NEAR(exponential_cdf(exponential_inv_cdf(u, 3.0), 3.0), u, 1e-13);
  }
}

TEST(UniformProposal, ReflectsIntoTheUnitInterval) {
  struct Case {
    double walked;  // current + deviate
    double expected;
  };
  const double z = next_deviate(kStep);
  // Reflection at 0 and 1 repeats with period 2: -7.6 becomes 7.6, then 1.6 after removing 6, then
  // 2 - 1.6 = 0.4.
  for (const Case& c : {Case{-0.03, 0.03}, Case{1.04, 0.96}, Case{0.4, 0.4}, Case{0.0, 0.0},
                        Case{2.5, 0.5}, Case{-1.5, 0.5}, Case{2.9, 0.9}, Case{-2.3, 0.3},
                        Case{-7.6, 0.4}, Case{10.2, 0.2}, Case{-2.0, 0.0}}) {
    reseed_rng(kSeed);
    EXPECT_NEAR(uniform_proposal(c.walked - z, kStep), c.expected, 1e-12) << c.walked;
  }
}

// With a step of 10 most walks cross the interval several times, so a single reflection would not
// bring them back.
TEST(UniformProposal, FarStepsStayInRange) {
  reseed_rng(5);
  Engine currents(6);
  for (int i = 0; i < 100000; ++i) {
    const double value = uniform_proposal(uniform_random(currents), 10.0);
    ASSERT_GE(value, 0.0);
    ASSERT_LE(value, 1.0);
  }
}

TEST(PositiveUniformProposal, ReflectsAtZero) {
  const double z = next_deviate(0.3);
  // Only zero reflects here, so 4.0 stays as it is.
  for (const double walked : {-0.2, 0.2, 4.0}) {
    reseed_rng(kSeed);
    EXPECT_NEAR(positive_uniform_proposal(walked - z, 0.3), std::fabs(walked), 1e-12);
  }
}

TEST(ProbabilityScaleProposals, StepInProbabilityAndMapBack) {
  // The step is added to the cumulative probability, not to the value itself, so one z serves all
  // three laws.
  const double z = next_deviate(kStep);
  // Each target probability is reached by starting z below it.
  for (const double target : {0.2, 0.7}) {
    reseed_rng(kSeed);
    EXPECT_NEAR(half_cauchy_cdf(
                    half_cauchy_proposal(half_cauchy_inv_cdf(target - z, 2.0), 2.0, kStep), 2.0),
                target, 1e-12);
    reseed_rng(kSeed);
    EXPECT_NEAR(cauchy_cdf(cauchy_proposal(cauchy_inv_cdf(target - z, 1.0, 0.5), 1.0, 0.5, kStep),
                           1.0, 0.5),
                target, 1e-12);
    reseed_rng(kSeed);
    EXPECT_NEAR(exponential_cdf(
                    exponential_proposal(exponential_inv_cdf(target - z, 1.0), 1.0, kStep), 1.0),
                target, 1e-12);
  }
}

TEST(SampleBernoulli, CertainOutcomesAndFrequencies) {
  reseed_rng(8);
  int ones = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(sample_bernoulli(1.0), (std::pair<int, double>{1, 0.0}));
    ASSERT_EQ(sample_bernoulli(0.0), (std::pair<int, double>{0, 0.0}));
    // The second member is minus the log of the probability of the outcome drawn, hence 0 for the
    // certain ones above.
    const auto [outcome, neg_log_p] = sample_bernoulli(0.3);
    ones += outcome;
    ASSERT_NEAR(neg_log_p, outcome == 1 ? -std::log(0.3) : -std::log(0.7), 1e-15);
  }
  // The standard error is sqrt(0.3 * 0.7 / 20000), about 0.0032, so 0.015 leaves more than four of
  // them.
  EXPECT_NEAR(ones / 20000.0, 0.3, 0.015);
}

}  // namespace
}  // namespace vorn
