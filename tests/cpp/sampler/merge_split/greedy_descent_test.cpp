// The greedy descent from a sample-like partition: two of four planted
// communities merged and a share of nodes scattered. It must reach the
// communities, at or below the truth's description length, and with the group
// count kept it must move nodes only.

#include "sampler/merge_split/greedy_descent.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

// The truth with communities 2 and 3 joined (when `merge`) and `share` of the
// nodes moved to a random one of the start's groups.
std::vector<std::int32_t> spoiled(const std::vector<std::int32_t>& truth, bool merge, double share,
                                  std::uint32_t seed) {
  Engine engine(seed);
  std::vector<std::int32_t> start(truth);
  for (auto& group : start) group = merge && group == 3 ? 2 : group;
  const std::int32_t groups = merge ? 3 : 4;
  for (auto& group : start) {
    if (uniform_random(engine) < share) group = uniform_int(engine, 0, groups - 1);
  }
  return start;
}

TEST(GreedyDescent, ReachesTheCommunitiesFromAMergedAndScatteredStart) {
  for (const std::uint32_t seed : {1U, 2U, 3U}) {
    std::vector<std::int32_t> truth;
    const NamedGraph graph = planted_partition(4, 100, 0.12, 0.004, seed, truth);
    BlockState state(table_of(graph), spoiled(truth, true, 0.15, seed), fixed_parameters());
    const double start = state.description_length();
    BlockState truth_state(table_of(graph), truth, fixed_parameters());
    reseed_rng(seed);
    descend(state, false);
    EXPECT_LT(state.description_length(), start) << "seed " << seed;
    EXPECT_LE(state.description_length(), truth_state.description_length() + 1e-6)
        << "seed " << seed;
    EXPECT_EQ(state.num_groups(), 4) << "seed " << seed;
    EXPECT_GT(purity(state.compact_partition(), truth), 0.97) << "seed " << seed;
    // The running terms are the exact ones.
    EXPECT_NEAR(state.description_length(), state.terms_from_scratch().total(), 1e-9);
  }
}

TEST(GreedyDescent, KeepingTheGroupCountMovesOnlyNodesAndEmptiesNoGroup) {
  for (const std::uint32_t seed : {4U, 5U}) {
    std::vector<std::int32_t> truth;
    const NamedGraph graph = planted_partition(4, 100, 0.12, 0.004, seed, truth);
    std::vector<std::int32_t> start = spoiled(truth, false, 0.2, seed);
    start[0] = 4;  // a group of one node, which a free descent would empty
    BlockState state(table_of(graph), start, fixed_parameters());
    const double before = state.description_length();
    reseed_rng(seed);
    descend(state, true);
    EXPECT_EQ(state.num_groups(), 5) << "seed " << seed;
    EXPECT_LT(state.description_length(), before) << "seed " << seed;
    EXPECT_GT(purity(state.compact_partition(), truth), 0.95) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vorn::test
