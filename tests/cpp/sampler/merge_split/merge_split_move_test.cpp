// Merge-split steps find the splits that matter: a group holding two sparse
// communities is split back into them within a few merge-split steps at beta = 1. (That the
// steps sample exactly is block_exactness_test's business.)

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

namespace vorn::test {
namespace {

// A stop asked for ends the sweep between steps, on exact terms; one never
// asked for changes nothing, draw for draw.
TEST(BlockSweep, EndsEarlyOnlyWhenAskedToStop) {
  std::vector<std::int32_t> truth;
  const NamedGraph graph = planted_partition(2, 1500, 4.5 / 1499, 0.5 / 1500, 7, truth);
  const auto sampler_from = [&] {
    BlockState state(table_of(graph), truth, ModelParameters{});
    const BlockSweepPlan plan = default_sweep_plan(state);
    reseed_rng(7);
    return BlockSampler(std::move(state), plan, false);
  };
  BlockSampler plain = sampler_from();
  for (int sweep = 0; sweep < 3; ++sweep) plain.sweep(1.0);
  BlockSampler asked = sampler_from();
  std::int32_t questions = 0;
  const std::function<bool()> never = [&] { return ++questions, false; };
  for (int sweep = 0; sweep < 3; ++sweep) asked.sweep(1.0, never);
  EXPECT_EQ(asked.state.compact_partition(), plain.state.compact_partition());
  EXPECT_EQ(asked.state.description_length(), plain.state.description_length());
  // 3000 single-node steps a sweep: asked every 1024 of them, and before each merge-split step.
  EXPECT_GE(questions, 3 * 3);

  BlockSampler stopped = sampler_from();
  const std::vector<std::int32_t> before = stopped.state.compact_partition();
  std::int32_t asked_once = 0;
  stopped.sweep(1.0, [&] { return ++asked_once > 1; });
  EXPECT_EQ(asked_once, 2);  // stopped at the second question, after 1024 steps
  EXPECT_NE(stopped.state.compact_partition(), before);
  const double kept = stopped.state.description_length();
  stopped.state.refresh_terms();
  EXPECT_EQ(stopped.state.description_length(), kept);
}

}  // namespace
}  // namespace vorn::test
