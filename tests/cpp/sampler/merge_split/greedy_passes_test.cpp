// Split passes remember the groups whose tries all failed: a later pass skips
// such a group (it draws nothing) while the group stays as it was, and tries
// it again once a node has moved in or out.

#include "sampler/merge_split/greedy_passes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

TEST(SplitPass, SkipsAGroupWhoseSplitFailedUntilItChanges) {
  std::vector<std::int32_t> truth;
  const NamedGraph graph = planted_partition(2, 60, 0.3, 0.01, 11, truth);
  BlockState state(table_of(graph), truth, ModelParameters{});
  MergeSplitScratch scratch;
  const std::function<bool()> never;
  StopPoll stop(never);
  FailedSplits failed;
  const GreedySettings settings;
  reseed_rng(11);
  // The planted communities: no split of either lowers the description length.
  ASSERT_EQ(split_pass(state, scratch, stop, settings, failed), 0);
  const double description_length = state.description_length();

  const Engine before = rng();
  EXPECT_EQ(split_pass(state, scratch, stop, settings, failed), 0);
  EXPECT_EQ(rng(), before) << "an unchanged group was tried again";
  EXPECT_DOUBLE_EQ(state.description_length(), description_length);

  // Node 0 joins the other community's group: both groups have changed.
  const std::int32_t here = state.group_of(0);
  const std::int32_t into =
      state.active_groups()[0] == here ? state.active_groups()[1] : state.active_groups()[0];
  state.move_node(0, into);
  const Engine after_move = rng();
  split_pass(state, scratch, stop, settings, failed);
  EXPECT_NE(rng(), after_move) << "a changed group was skipped";
}

}  // namespace
}  // namespace vorn::test
