// Merge-split steps find the splits that matter: a group holding two sparse
// communities is split back into them within a few merge-split steps at beta = 1. (That the
// steps sample exactly is block_exactness_test's business.)

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"
#include "sampler/merge_split/block_sampler.hpp"
#include "sampler/merge_split/moves.hpp"

namespace vorn::test {
namespace {

TEST(MergeSplit, SplitsTwoMergedSparseCommunities) {
  // Two communities of 250 nodes, mean degree about 5, a tenth of the edges
  // between them: every node has a few neighbours, so a random deal of the
  // group leaves each with as many in either half.
  for (const std::uint32_t seed : {3U, 4U, 5U}) {
    std::vector<std::int32_t> truth;
    const NamedGraph graph = planted_partition(2, 250, 4.5 / 249, 0.5 / 250, seed, truth);
    ModelParameters parameters;  // densities estimated from the truth
    BlockState state(table_of(graph), truth, parameters);
    state.assign_partition(std::vector<std::int32_t>(truth.size(), 0));
    state.refresh_terms();

    reseed_rng(seed);
    const BlockSweepPlan plan = default_sweep_plan(state);
    BlockSampler sampler(std::move(state), plan, false);
    // One group makes a merge-split step every fourth sweep: twenty steps,
    // about half of them splits.
    for (int sweep = 0; sweep < 80; ++sweep) sampler.sweep(1.0);
    EXPECT_GT(purity(sampler.state.compact_partition(), truth), 0.8) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vorn::test
