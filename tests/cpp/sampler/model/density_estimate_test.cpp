/*
 * Checks estimate_densities on hand-counted partitions of 4 nodes, first where both densities are
 * plain edges-over-pairs ratios, then where a ratio has no edges, no pairs or is not asked for.
 */
#include "sampler/model/density_estimate.hpp"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(DensityEstimate, WithinAndBetweenGroupsOfAnAssortativePartition) {
  // Two groups of 2 nodes on 4 nodes: 4 pairs inside, 4 between.
  const PartitionDensityCounts counts{3.0, 4.0, 1.0, 4.0};
  const Densities d = estimate_densities(counts, 4, 4.0, true, 2);
  // 3 edges over 4 pairs inside; the 1 edge left over 4 pairs gives the 0.25 between.
  EXPECT_DOUBLE_EQ(d.in, 0.75);
  EXPECT_DOUBLE_EQ(d.out, 0.25);
}

TEST(DensityEstimate, Fallbacks) {
  struct Case {
    const char* what;
    PartitionDensityCounts counts;
    double num_edges;
    bool assortative;
    std::int32_t groups;
    Densities expected;
  };
  // Pairs count as n * n / 2, so 4 nodes have 8.
  const double overall = 4.0 / 8.0;  // 4 edges over 4 nodes
  // With two groups, an edgeless side still gets a positive density, not 0 / 4: inside takes the
  // overall 0.5, or 1 when that is 0 too.
  const Case cases[] = {
      {"no edge between groups", {4.0, 4.0, 0.0, 4.0}, 4.0, true, 2, {1.0, 0.1}},
      {"no edge inside groups", {0.0, 4.0, 4.0, 4.0}, 4.0, true, 2, {overall, 1.0}},
      {"one group", {4.0, 8.0, 0.0, 0.0}, 4.0, true, 1, {overall, overall}},
      {"not assortative", {3.0, 4.0, 1.0, 4.0}, 4.0, false, 2, {overall, overall}},
      {"no edges at all", {0.0, 4.0, 0.0, 4.0}, 0.0, true, 2, {1.0, 0.1}},
  };
  for (const Case& c : cases) {
    const Densities d = estimate_densities(c.counts, 4, c.num_edges, c.assortative, c.groups);
    EXPECT_DOUBLE_EQ(d.in, c.expected.in) << c.what;
    EXPECT_DOUBLE_EQ(d.out, c.expected.out) << c.what;
  }
}

}  // namespace
}  // namespace vorn
