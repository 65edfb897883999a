#include "sampler/model/acceptance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn {
namespace {

// How many engine outputs a call used: the draws are part of a seeded
// chain's stream, so each form must draw exactly when it says it does.
template <typename Accept>
int draws_of(Accept accept, double log_ratio) {
  Engine engine(7);
  Engine reference(7);
  accept(log_ratio, engine);
  for (int used = 0; used < 4; ++used) {
    if (engine == reference) return used;
    reference.discard(1);
  }
  return -1;
}

TEST(Acceptance, EachFormDrawsWhenItSays) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double log_ratio : {-inf, -3.0, -1e-12}) {
    // A uniform double takes two 32-bit outputs.
    EXPECT_EQ(draws_of(metropolis_accepts, log_ratio), 2) << log_ratio;
    EXPECT_EQ(draws_of(metropolis_hastings_accepts, log_ratio), 2) << log_ratio;
  }
  for (const double log_ratio : {0.0, 2.5, inf}) {
    EXPECT_EQ(draws_of(metropolis_accepts, log_ratio), 2) << log_ratio;
    EXPECT_EQ(draws_of(metropolis_hastings_accepts, log_ratio), 0) << log_ratio;
  }
}

TEST(Acceptance, AcceptsWithProbabilityExpOfTheLogRatio) {
  Engine engine(11);
  constexpr int kTrials = 200000;
  for (const double log_ratio : {-0.1, -1.0, -4.0}) {
    int accepted = 0;
    for (int i = 0; i < kTrials; ++i) accepted += metropolis_hastings_accepts(log_ratio, engine);
    const double p = std::exp(log_ratio);
    EXPECT_NEAR(static_cast<double>(accepted) / kTrials, p, 5 * std::sqrt(p * (1 - p) / kTrials));
  }
  EXPECT_FALSE(metropolis_accepts(-std::numeric_limits<double>::infinity(), engine));
  EXPECT_TRUE(metropolis_accepts(0.0, engine));
}

}  // namespace
}  // namespace vorn
