/*
 * Checks what the MCMC constructor derives from an adjacency, a partition and the model
 * parameters, and which inputs it refuses. The first tests build small graphs whose degrees, group
 * tables, entropy sums and free parameters can be worked out by hand. The parameterized suite
 * starts from one valid set of arguments, spoils it in a single respect and expects
 * std::invalid_argument with a telling message. Where several rules could apply, the expected
 * message also fixes which of them is reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "numeric/log_combinatorics.hpp"
#include "sampler/input_validation.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_core_support.hpp"

namespace vorn {
namespace {

using test::adjacency;
using test::build;

TEST(Construction, RoundsDegreesAndHalvesTheTotalWeightOfEveryMap) {
  // The 0.4 edges add nothing to degrees or edge counts but 1.6 to the total;
  // the map past the last node still counts towards num_edges.
  Adjacency neighbors = adjacency(4, {{0, 1, 1.0}, {1, 2, 0.4}, {0, 2, 0.4}, {3, 3, 2.0}});
  MCMC sampler = build({.neighbors = neighbors, .partition = {0, 0, 1}});
  EXPECT_EQ(sampler.num_nodes, 3);
  EXPECT_EQ(sampler.num_edges, 3);  // round((2 + 1.6 + 2) / 2)
  // Weights are rounded one by one before they are added. Node 2 has two edges of 0.4: rounded
  // separately they give 0, whereas their sum of 0.8 would have given 1.
  EXPECT_EQ(sampler.degrees, (std::vector<std::int32_t>{1, 1, 0}));
  // The edge 0-1 lies inside group 0 and is counted from both ends, hence 2 on the diagonal.
  EXPECT_EQ(dense_counts(sampler.edge_counts),
            (std::vector<std::vector<std::int32_t>>{{2, 0}, {0, 0}}));
  EXPECT_EQ(sampler.neighbors.num_nodes(), 3);
}

TEST(Construction, OverwritesNumGroupsAndBuildsSortedGroups) {
  MCMC sampler = build(
      {.neighbors = adjacency(5, {{0, 4, 1.0}}), .partition = {2, 0, 2, 1, 0}, .num_groups = 5});
  // The given 5 is ignored: the number of groups is the largest label plus one, here 2 + 1 = 3.
  EXPECT_EQ(sampler.num_groups, 3);
  EXPECT_EQ(sampler.node_counts, (std::vector<std::int32_t>{2, 1, 2}));
  EXPECT_EQ(sampler.group_members, (std::vector<std::vector<std::int32_t>>{{1, 4}, {3}, {0, 2}}));
  // Indexed by node: the place of the node in the sorted list of its group. Node 4 comes after
  // node 1 in group 0, so its entry is 1.
  EXPECT_EQ(sampler.member_positions, (std::vector<std::uint64_t>{0, 0, 1, 0, 1}));
  // The sum of the squared group sizes, 4 + 1 + 4.
  EXPECT_EQ(sampler.node_counts_norm_2, 9.0);
  EXPECT_EQ(sampler.edge_counts_sum, (std::vector<std::int32_t>{1, 0, 1}));
}

TEST(Construction, StartsWithoutMovesAndWithConsistentSums) {
  MCMC sampler =
      build({.neighbors = adjacency(3, {{0, 1, 1.0}, {1, 2, 2.0}}), .partition = {0, 1, 1}});
  EXPECT_TRUE(sampler.move_weights.empty());
  EXPECT_EQ(sampler.beta, 0.0);
  EXPECT_EQ(sampler.time_H_k, 0.0);
  // The parentheses repeat the order in which the terms are added. Floating-point addition is not
  // associative, so another grouping could differ in the last bit and fail this exact comparison.
  EXPECT_EQ(sampler.H_A_G_b, (sampler.H_A_G_k_M_b + sampler.H_k) + sampler.H_M);
  EXPECT_EQ(sampler.H_A_b, sampler.H_A_G_b + sampler.H_b);
  // build() is given no variations here; their default of 0.5 is what the stored concentrations
  // are derived from.
  EXPECT_EQ(sampler.concentration_in, concentration_of(0.5));
  EXPECT_EQ(sampler.degree_correction_concentration, concentration_of(0.5));
}

// The order of the names is checked along with their presence. density_out is missing from the
// first list because the non-assortative model ties it to density_in, which leaves nothing to
// sample.
TEST(Construction, ListsOnlyTheFreeParameters) {
  Adjacency neighbors = adjacency(2, {{0, 1, 1.0}});
  MCMC all_fixed = build({.neighbors = neighbors,
                          .partition = {0, 1},
                          .assortative = false,
                          .variation_in_fixed = true,
                          .variation_out_fixed = true,
                          .degree_correction_fixed = true});
  EXPECT_EQ(all_fixed.free_parameters, (std::vector<std::string>{"density_in"}));
  MCMC none_fixed = build({.neighbors = neighbors, .partition = {0, 1}});
  EXPECT_EQ(none_fixed.free_parameters,
            (std::vector<std::string>{"variation_in", "variation_out", "degree_correction",
                                      "density_in", "density_out"}));
  MCMC some_fixed =
      build({.neighbors = neighbors, .partition = {0, 1}, .variation_out_fixed = true});
  EXPECT_EQ(
      some_fixed.free_parameters,
      (std::vector<std::string>{"variation_in", "degree_correction", "density_in", "density_out"}));
}

// Labels 0 and 2 make three groups, the middle one empty. The gap is accepted rather than
// renumbered: row and column 1 are zero, the edge 0-2 joins groups 0 and 2, and H_k alone of the
// three terms checked below becomes NaN.
TEST(Construction, GapInLabelsLeavesAnEmptyGroupAndUndefinedHk) {
  MCMC sampler = build({.neighbors = adjacency(3, {{0, 2, 1.0}}), .partition = {0, 2, 2}});
  EXPECT_EQ(sampler.num_groups, 3);
  EXPECT_EQ(sampler.node_counts, (std::vector<std::int32_t>{1, 0, 2}));
  EXPECT_TRUE(sampler.group_members[1].empty());
  EXPECT_EQ(dense_counts(sampler.edge_counts),
            (std::vector<std::vector<std::int32_t>>{{0, 0, 1}, {0, 0, 0}, {1, 0, 0}}));
  EXPECT_TRUE(std::isnan(sampler.H_k));
  EXPECT_TRUE(std::isfinite(sampler.H_M));
  EXPECT_TRUE(std::isfinite(sampler.H_A_G_k_M_b));
}

TEST(Construction, NonAssortativeModelTiesDensityOutToDensityIn) {
  Adjacency neighbors = adjacency(3, {{0, 1, 1.0}, {1, 2, 1.0}});
  MCMC two_groups = build({.neighbors = neighbors,
                           .partition = {0, 1, 1},
                           .assortative = false,
                           .density_in = 0.3,
                           .density_out = 0.7});
  EXPECT_EQ(two_groups.density_in, 0.3);
  // The 0.7 passed in is overwritten, not rejected: group 0 and group 1 form a between-group pair,
  // and this model has one density for both kinds.
  EXPECT_EQ(two_groups.density_out, 0.3);
  // With a single group there is no between-group pair to tie.
  MCMC one_group = build({.neighbors = neighbors,
                          .partition = {0, 0, 0},
                          .assortative = false,
                          .density_in = 0.3,
                          .density_out = 0.7});
  EXPECT_EQ(one_group.density_out, 0.7);
}

// A single defect: spoil edits arguments that were valid until then, and message_part is a
// fragment of the expected error text.
struct RejectedInput {
  std::string name;
  std::function<void(test::SamplerArgs&)> spoil;
  std::string message_part;
};

class ConstructionRejects : public ::testing::TestWithParam<RejectedInput> {};

TEST_P(ConstructionRejects, WithInvalidArgument) {
  // These arguments must be acceptable as they stand, self-loop on node 2 included; otherwise a
  // case could meet an error other than the one it provokes. They are built anew for each case, so
  // spoil may change them freely.
  test::SamplerArgs args{.neighbors = adjacency(3, {{0, 1, 1.0}, {1, 2, 2.0}, {2, 2, 2.0}}),
                         .partition = {0, 1, 1}};
  GetParam().spoil(args);
  // Caught by hand rather than with EXPECT_THROW so that the text can be examined. An exception of
  // another type is not caught here and fails the test.
  try {
    build(std::move(args));
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos)
        << error.what();
  }
}

// NaN compares false with any bound, so a range test written as x < 0 || x > 1 would let it
// through. That is why NaN has cases of its own next to the out-of-range values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Some cases differ by a detail. A weight of 3e9 is too large by itself, while 1.5e9 fits but adds
// up to 3e9 over both ends of the edge. NaN and negative weights are written in both directions,
// so that the value and not a lacking symmetry is the defect; the infinite one sits on a
// self-loop, which needs no partner. NegativeGivenDensityOut sets density_in alone: once that is
// given, the assortative model does not estimate the unset density_out but refuses it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConstructionRejects,
    ::testing::Values(RejectedInput{"EmptyPartition", [](auto& a) { a.partition.clear(); },
                                    "partition must not be empty"},
                      RejectedInput{"NegativeLabel", [](auto& a) { a.partition[2] = -1; },
                                    "node 2 is negative: -1"},
                      RejectedInput{"LabelNotBelowNodeCount", [](auto& a) { a.partition[1] = 3; },
                                    "node 1 is 3, not below the number of nodes (3)"},
                      RejectedInput{"HugeLabel", [](auto& a) { a.partition[0] = 2000000000; },
                                    "not below the number of nodes"},
                      // Each group takes a row and a column of edge counts.
                      RejectedInput{"MoreGroupsThanSupported",
                                    [](auto& a) {
                                      a.partition.resize(kMaxGroups + 1);
                                      // Labels run from 0 to 16384, one past the last allowed
                                      // label of 16383. With 16385 nodes they all stay below the
                                      // node count, so that rule is satisfied. The adjacency still
                                      // has three maps, so the group limit has to be reported
                                      // before the number of maps.
                                      std::iota(a.partition.begin(), a.partition.end(), 0);
                                    },
                                    "is 16384: at most 16384 groups are supported"},
                      RejectedInput{"FewerMapsThanNodes", [](auto& a) { a.neighbors.pop_back(); },
                                    "holds 2 maps for 3 nodes"},
                      RejectedInput{"NeighbourPastLastNode",
                                    [](auto& a) { a.neighbors[0][3] = 1.0; },
                                    "neighbour index 3 of node 0 is outside [0, 3)"},
                      RejectedInput{"NegativeNeighbour", [](auto& a) { a.neighbors[1][-1] = 1.0; },
                                    "neighbour index -1 of node 1 is outside [0, 3)"},
                      RejectedInput{"VariationAboveOne", [](auto& a) { a.variation_in = 1.5; },
                                    "variation_in must lie in [0, 1]"},
                      RejectedInput{"NegativeVariation", [](auto& a) { a.variation_out = -0.1; },
                                    "variation_out must lie in [0, 1]"},
                      RejectedInput{"NaNVariation", [](auto& a) { a.degree_correction = kNaN; },
                                    "degree_correction must lie in [0, 1]"},
                      RejectedInput{"NegativeWeight",
                                    [](auto& a) { a.neighbors[0][1] = a.neighbors[1][0] = -1.0; },
                                    "neighbors[0][1] = -1 is not a finite non-negative number"},
                      RejectedInput{"InfiniteWeight", [](auto& a) { a.neighbors[2][2] = kInf; },
                                    "is not a finite non-negative"},
                      RejectedInput{"NaNWeight",
                                    [](auto& a) { a.neighbors[2][1] = a.neighbors[1][2] = kNaN; },
                                    "is not a finite non-negative"},
                      RejectedInput{"MissingReverseEdge", [](auto& a) { a.neighbors[1].erase(0); },
                                    "neighbors[0][1] = 1 but neighbors[1] has no entry 0"},
                      RejectedInput{"UnequalReverseEdge", [](auto& a) { a.neighbors[2][1] = 2.5; },
                                    "neighbors[1][2] = 2 but neighbors[2][1] = 2.5"},
                      RejectedInput{"WeightBeyondCounts",
                                    [](auto& a) { a.neighbors[0][1] = a.neighbors[1][0] = 3e9; },
                                    "the rounded edge weights, counted at both ends of every edge, "
                                    "sum to more than 2147483647"},
                      RejectedInput{"RoundedTotalBeyondCounts",
                                    [](auto& a) { a.neighbors[0][1] = a.neighbors[1][0] = 1.5e9; },
                                    "the rounded edge weights, counted at both ends of every edge, "
                                    "sum to more than 2147483647"},
                      RejectedInput{"EdgeTotalBeyondCounts",
                                    [](auto& a) {
                                      // A fourth map belongs to no node, so its weight reaches the
                                      // total but not the degrees or edge counts. Half of 1e10 + 8
                                      // is about 5e9, beyond the limit, while the rounded weights
                                      // of the three nodes stay small.
                                      a.neighbors.push_back({{0, 1e10}});
                                    },
                                    "half the total edge weight exceeds 2147483647"},
                      RejectedInput{"NaNDensity", [](auto& a) { a.density_in = kNaN; },
                                    "density_in must be a number"},
                      RejectedInput{"InfiniteDensity", [](auto& a) { a.density_in = kInf; },
                                    "density_in must lie in ["},
                      RejectedInput{"NegativeGivenDensityOut", [](auto& a) { a.density_in = 0.5; },
                                    "density_out must lie in ["},
                      // Zero, subnormal or overflowing means make the description
                      // length infinite, which the incremental update cannot undo.
                      RejectedInput{"ZeroGivenDensityOut",
                                    [](auto& a) {
                                      // A valid density_in is needed first, so that the zero in
                                      // density_out is the value refused.
                                      a.density_in = 0.5;
                                      a.density_out = 0.0;
                                    },
                                    "density_out must lie in ["},
                      RejectedInput{"SubnormalDensity", [](auto& a) { a.density_in = 1e-320; },
                                    "density_in must lie in ["},
                      RejectedInput{"OverflowingDensity", [](auto& a) { a.density_in = 1e300; },
                                    "density_in must lie in ["}),
    [](const auto& info) { return info.param.name; });

// A weight of 0.25 rounds to 0 and leaves no edge counts, yet it is valid input. In the second
// call density_out may stay unset although density_in is given, because the non-assortative model
// takes it from density_in; the assortative model rejects the same omission above.
TEST(Construction, AcceptsFractionalWeightsAndNonAssortativeDefaults) {
  EXPECT_NO_THROW(build({.neighbors = adjacency(2, {{0, 1, 0.25}}), .partition = {0, 1}}));
  EXPECT_NO_THROW(build({.neighbors = adjacency(2, {{0, 1, 1.0}}),
                         .partition = {0, 1},
                         .assortative = false,
                         .density_in = 0.5}));
}

}  // namespace
}  // namespace vorn
