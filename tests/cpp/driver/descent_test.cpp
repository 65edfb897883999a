/*
 * Checks descend_from, which takes a partition and a point of model parameters and looks for a
 * partition with a lower description length at that point. The first test feeds it samples from a
 * short fit and compares scores; the second feeds it points and partitions that it must refuse.
 */
#include "driver/descent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "driver/fit_chains.hpp"
#include "two_cliques.hpp"

namespace vorn {
namespace {

// The point at these densities and variations, in a sample's column order.
ModelParameters point(double density_in, double density_out, double variation_in,
                      double variation_out, double degree_correction) {
  // Five doubles in a row are easy to swap. Naming the fields here ties each argument to its
  // place, as ModelParameters declares the variations before the densities and the arguments come
  // the other way round.
  return {.variation_in = variation_in,
          .variation_out = variation_out,
          .degree_correction = degree_correction,
          .density_in = density_in,
          .density_out = density_out};
}

ModelParameters point_of(const SampleState& sample) {
  return point(sample.density_in, sample.density_out, sample.variation_in, sample.variation_out,
               sample.degree_correction);
}

// The descent scores a partition as the chains did, so a sample it cannot
// lower comes back with its own description length, and never with a higher one.
TEST(DescendFrom, ScoresASampleAsItsChainDidAndNeverRaisesIt) {
  const TwoCliques graph;
  FitChainsSettings settings;
  settings.num_chains = 1;
  settings.samples_per_chain = 4;
  settings.seed = 3;
  ProgressState progress;
  const FitResult fit = fit_chains(10, graph.columns(), settings, progress);
  for (const SampleState& sample : fit.samples) {
    // With keep set, the descent may move nodes but must end with the number of groups it started
    // from.
    for (const bool keep : {true, false}) {
      const SampleState found = descend_from(10, graph.columns(), "vorn", true, sample.partition,
                                             point_of(sample), keep, 7);
      // The slack of 1e-9 allows for rounding, as the two scores need not be added up in the same
      // order.
      EXPECT_LE(found.description_length, sample.description_length + 1e-9);
      if (found.partition == sample.partition) {
        EXPECT_NEAR(found.description_length, sample.description_length, 1e-9);
      }
      if (keep) {
        EXPECT_EQ(found.num_groups, sample.num_groups);
      }
      // The point is held fixed during the descent, so its values come back exactly and need no
      // tolerance.
      EXPECT_EQ(found.density_in, sample.density_in);
      EXPECT_EQ(found.variation_out, sample.variation_out);
      EXPECT_EQ(found.degree_correction, sample.degree_correction);
    }
  }
}

TEST(DescendFrom, RefusesPointsNoSampleHoldsAndPartitionsOfTheWrongLength) {
  const TwoCliques graph;
  const std::vector<std::int32_t> halves{0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ModelParameters good = point(0.5, 0.1, 0.5, 0.5, 0.5);
  std::vector<ModelParameters> bad;
  // Densities must be finite and above zero, so zero itself is refused in either place.
  for (const double density : {0.0, -1.0, nan, inf}) {
    bad.push_back(point(density, 0.1, 0.5, 0.5, 0.5));
    bad.push_back(point(0.5, density, 0.5, 0.5, 0.5));
  }
  // The variations and the degree correction must lie between 0 and 1. NaN is listed because it
  // compares false with both bounds and could slip past a plain range check.
  for (const double share : {-0.1, 1.5, nan}) {
    bad.push_back(point(0.5, 0.1, share, 0.5, 0.5));
    bad.push_back(point(0.5, 0.1, 0.5, share, 0.5));
    bad.push_back(point(0.5, 0.1, 0.5, 0.5, share));
  }
  for (const ModelParameters& bad_point : bad) {
    EXPECT_THROW(descend_from(10, graph.columns(), "vorn", true, halves, bad_point, false, 0),
                 std::invalid_argument);
  }
  // The graph has ten nodes: these are no labels, nine labels, and ten with a negative one. Unlike
  // a fit, a descent does not take an empty partition.
  for (const std::vector<std::int32_t>& partition :
       {std::vector<std::int32_t>{}, std::vector<std::int32_t>(9, 0),
        std::vector<std::int32_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, -1}}) {
    EXPECT_THROW(descend_from(10, graph.columns(), "vorn", true, partition, good, false, 0),
                 std::invalid_argument);
  }
  // The same halves and point pass when nothing is wrong with them, so each refusal above comes
  // from the one value that was changed.
  EXPECT_NO_THROW(descend_from(10, graph.columns(), "vorn", true, halves, good, false, 0));
}

}  // namespace
}  // namespace vorn
