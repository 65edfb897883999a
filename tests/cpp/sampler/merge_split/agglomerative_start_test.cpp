// The agglomerative start takes back merges that joined two communities: from
// a state where four communities sit in two groups, two in each (a level the
// descent keeps as its best, since merging further only raises the
// description length), the split pass that polishes that level separates them
// (purity 0.5 before).

#include "sampler/merge_split/agglomerative_start.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

TEST(AgglomerativeStart, SplitsCommunitiesThatTheBestLevelMerged) {
  for (const std::uint32_t seed : {3U, 4U, 5U}) {
    std::vector<std::int32_t> truth;
    const NamedGraph graph = planted_partition(4, 150, 4.5 / 149, 0.5 / 450, seed, truth);
    std::vector<std::int32_t> paired(truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) paired[i] = truth[i] / 2;
    BlockState state(table_of(graph), paired, ModelParameters{});
    reseed_rng(seed);
    agglomerate(state);
    EXPECT_GE(state.num_groups(), 4) << "seed " << seed;
    EXPECT_GT(purity(state.compact_partition(), truth), 0.7) << "seed " << seed;
  }
}

// A fixed group count: the best level is merged down or split up to exactly
// the count asked for, and at the planted count the start finds the groups.
TEST(AgglomerativeStart, ReachesTheGroupCountAskedFor) {
  std::vector<std::int32_t> truth;
  const NamedGraph graph = planted_partition(4, 60, 0.25, 0.01, 7, truth);
  std::vector<std::int32_t> singletons(truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) singletons[i] = static_cast<std::int32_t>(i);
  for (const std::int32_t target : {1, 2, 4, 7, 30}) {
    BlockState state(table_of(graph), singletons, ModelParameters{});
    reseed_rng(11);
    agglomerate(state, {}, {}, target);
    EXPECT_EQ(state.num_groups(), target) << "target " << target;
    if (target == 4) {
      EXPECT_GT(purity(state.compact_partition(), truth), 0.95);
    }
  }
}

}  // namespace
}  // namespace vorn::test
