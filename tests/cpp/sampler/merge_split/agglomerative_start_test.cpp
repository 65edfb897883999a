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

}  // namespace
}  // namespace vorn::test
