// Greedy splits are scored with estimated moves, and their description
// length must be exact once a split (or its undoing) ends, also when a stop
// cut it short. Split passes
// remember the groups whose tries all failed: a later pass skips such a group
// (it draws nothing) while the group stays as it was, and tries it again once
// a node has moved in or out.

#include "sampler/merge_split/greedy_passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

void expect_terms_exact(BlockState& state) {
  const BlockTerms scratch = state.terms_from_scratch();
  const double tolerance = 1e-9 * std::abs(scratch.total());
  EXPECT_NEAR(state.terms().H_b, scratch.H_b, tolerance);
  EXPECT_NEAR(state.terms().H_M, scratch.H_M, tolerance);
  EXPECT_NEAR(state.terms().H_k, scratch.H_k, tolerance);
  EXPECT_NEAR(state.terms().H_A_G_k_M_b, scratch.H_A_G_k_M_b, tolerance);
}

// Four planted communities in two groups, two in each: a split separates
// them, and the terms after it, and after undoing one, are those from scratch.
TEST(SplitGroup, LeavesTheTermsExactWhetherKeptOrUndone) {
  std::vector<std::int32_t> truth;
  const NamedGraph graph = planted_partition(4, 50, 0.3, 0.01, 5, truth);
  std::vector<std::int32_t> paired(truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) paired[i] = truth[i] / 2;
  BlockState state(table_of(graph), paired, ModelParameters{});
  const double merged = state.description_length();
  MergeSplitScratch scratch;
  const std::int32_t r = state.group_of(0);
  const std::int32_t b = state.free_group();
  // A split asked to stop after a few nodes of its refinement: an unfinished
  // split, but its terms are exact. Undone below with the kept one.
  std::int32_t polls = 0;
  const std::function<bool()> soon = [&] { return ++polls > 5; };
  StopPoll stopping(soon);
  reseed_rng(1);
  split_group(state, scratch, stopping, r, b, GreedySettings{}.split_sweeps);
  EXPECT_TRUE(stopping.stopped());
  EXPECT_EQ(polls, 6);
  expect_terms_exact(state);
  state.start_two_group_moves(r, b);
  for (const std::int32_t node : scratch.nodes) state.move_node_estimated(node, r);
  state.end_two_group_moves(r, b);

  // A try whose two seeds sit in one community may draw every node back to
  // one half: the first of a few seeds that splits the group is kept.
  const std::function<bool()> never;
  StopPoll stop(never);
  for (std::uint32_t seed = 1; seed <= 8 && state.size_of(b) == 0; ++seed) {
    reseed_rng(seed);
    split_group(state, scratch, stop, r, b, GreedySettings{}.split_sweeps);
    expect_terms_exact(state);
  }
  ASSERT_GT(state.size_of(b), 0);
  ASSERT_GT(state.size_of(r), 0);

  // Undone as a failed try undoes it: every node back in r.
  state.start_two_group_moves(r, b);
  for (const std::int32_t node : scratch.nodes) state.move_node_estimated(node, r);
  state.end_two_group_moves(r, b);
  expect_terms_exact(state);
  EXPECT_NEAR(state.description_length(), merged, 1e-9 * merged);

  FailedSplits failed;
  EXPECT_EQ(split_pass(state, scratch, stop, GreedySettings{}, failed), 2);
  expect_terms_exact(state);
  EXPECT_LT(state.description_length(), merged);
}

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
