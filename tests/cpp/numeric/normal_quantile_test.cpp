#include "numeric/normal_quantile.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn {
namespace {

TEST(NormalQuantile, InvertsTheNormalDistributionInTheCentreAndBothTails) {
  // Reference quantiles to 16 digits.
  const std::pair<double, double> cases[] = {{0.5, 0.0},
                                             {0.975, 1.9599639845400536},
                                             {0.1, -1.2815515655446008},
                                             {1e-10, -6.361340902404056},
                                             {1e-300, -37.0470962993612}};
  for (const auto& [p, x] : cases) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(normal_quantile(p), x, 1e-14 * std::max(1.0, std::fabs(x)));
    // 1 - p rounds p's tail: at 1e-10 by about 1e-7 of it.
    if (p >= 1e-10) {
      EXPECT_NEAR(normal_quantile(1.0 - p), -x, 1e-7 * std::max(1.0, std::fabs(x)));
    }
    // Phi(x) = erfc(-x / sqrt 2) / 2 gives p back.
    EXPECT_NEAR(0.5 * std::erfc(-normal_quantile(p) / std::sqrt(2.0)) / p, 1.0, 1e-12);
  }
  EXPECT_EQ(normal_quantile(0.0), -INFINITY);
  EXPECT_EQ(normal_quantile(1.0), INFINITY);
  EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
  EXPECT_TRUE(std::isnan(normal_quantile(NAN)));
}

}  // namespace
}  // namespace vorn
