// The merge-split engine's state scores a partition exactly as MCMC does, and
// its incremental updates (node moves, merges, merge estimates) agree with a
// fresh score of the state they lead to.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "block_fixtures.hpp"
#include "numeric/random.hpp"

namespace vorn::test {
namespace {

constexpr double kTolerance = 1e-6;

NamedGraph mixed_graph() {
  // Two dense clusters, a weighted bridge, a multi-edge, a light edge that
  // adds nothing to the counts, and a self-loop.
  return {"mixed",
          9,
          {{0, 1, 1},
           {0, 2, 1},
           {1, 2, 3},
           {2, 3, 1},
           {3, 4, 1},
           {4, 5, 2},
           {3, 5, 1},
           {5, 6, 1.6},
           {6, 7, 1},
           {7, 8, 1},
           {6, 8, 0.4},
           {8, 8, 1}}};
}

struct ParameterCase {
  const char* name;
  ModelParameters parameters;
};

std::vector<ParameterCase> parameter_cases() {
  ModelParameters finite = fixed_parameters();
  ModelParameters limit = finite;  // multinomial H_k, Poisson-like H_M
  limit.degree_correction = 0.0;
  limit.variation_in = 0.0;
  limit.variation_out = 0.0;
  ModelParameters pooled = finite;  // one density for both kinds of pairs
  pooled.assortative = false;
  ModelParameters estimated = finite;
  estimated.density_in = -1.0;
  return {{"finite", finite}, {"limit", limit}, {"pooled", pooled}, {"estimated", estimated}};
}

void expect_same_terms(const NamedGraph& graph, BlockState& state, const char* where) {
  const MCMC reference = reference_sampler(graph, state.compact_partition(), state);
  const BlockTerms& t = state.terms();
  EXPECT_NEAR(t.H_b, reference.H_b, kTolerance) << where;
  EXPECT_NEAR(t.H_M, reference.H_M, kTolerance) << where;
  EXPECT_NEAR(t.H_k, reference.H_k, kTolerance) << where;
  EXPECT_NEAR(t.H_A_G_k_M_b, reference.H_A_G_k_M_b, kTolerance) << where;
  EXPECT_NEAR(state.description_length(), reference.H_A_b, kTolerance) << where;
}

TEST(BlockState, ScoresEveryPartitionLikeMcmcThroughMovesAndMerges) {
  const NamedGraph graph = mixed_graph();
  for (const ParameterCase& c : parameter_cases()) {
    SCOPED_TRACE(c.name);
    BlockState state(table_of(graph), {0, 0, 0, 1, 1, 1, 2, 2, 2}, c.parameters);
    expect_same_terms(graph, state, "constructed");
    EXPECT_EQ(state.density_in(),
              reference_sampler(graph, state.compact_partition(), state).density_in);

    Engine engine(7);
    for (int step = 0; step < 300; ++step) {
      const std::int32_t node = uniform_int(engine, 0, graph.num_nodes - 1);
      // Sometimes a new group, sometimes an existing one, sometimes emptying one.
      const std::int32_t target = uniform_int(engine, 0, 3) == 0
                                      ? state.free_group()
                                      : state.group_of(uniform_int(engine, 0, graph.num_nodes - 1));
      const double before = state.description_length();
      const double predicted = state.move_delta(node, target);
      const double delta = state.move_node(node, target);
      EXPECT_NEAR(predicted, delta, 1e-12);
      EXPECT_NEAR(state.description_length() - before, delta, 1e-9);
      if (step % 25 == 0) expect_same_terms(graph, state, "after moves");
    }
    expect_same_terms(graph, state, "after moves");

    while (state.num_groups() > 1) {
      const std::int32_t from = state.active_groups()[0];
      const std::int32_t into = state.active_groups()[1];
      const double predicted = state.merge_delta(from, into);
      const double made = state.merge_groups(from, into);
      EXPECT_NEAR(predicted, made, kTolerance);
      expect_same_terms(graph, state, "after a merge");
      // The kept size shifts still score single moves exactly.
      const std::int32_t node = uniform_int(engine, 0, graph.num_nodes - 1);
      const std::int32_t target = state.free_group();
      if (target >= 0) {
        const double expected = state.move_delta(node, target);
        EXPECT_NEAR(state.move_node(node, target), expected, 1e-12);
        const double back = state.move_delta(node, into);
        EXPECT_NEAR(state.move_node(node, into), back, 1e-12);
      }
    }
  }
}

// A hub's group has the longest row, and the merges of a level score many
// small groups against it: its growth change is kept between those scores and
// must follow every change that stales it (moves, merges, estimated runs).
TEST(BlockState, MergeScoresAgainstAHubFollowEveryChange) {
  NamedGraph graph{"hub", 40, {}};
  Engine edges(3);
  for (std::int32_t leaf = 1; leaf < 40; ++leaf) graph.edges.push_back({0, leaf, 1.0});
  for (int k = 0; k < 60; ++k) {
    const std::int32_t u = uniform_int(edges, 1, 39);
    const std::int32_t v = uniform_int(edges, 1, 39);
    if (u != v) graph.edges.push_back({u, v, static_cast<double>(uniform_int(edges, 1, 3))});
  }
  std::vector<std::int32_t> start(40);
  for (std::int32_t i = 0; i < 40; ++i) start[static_cast<std::size_t>(i)] = i < 6 ? 0 : i / 2;
  BlockState state(table_of(graph), start, fixed_parameters());
  Engine engine(5);
  for (int step = 0; step < 400 && state.num_groups() > 2; ++step) {
    const std::int32_t hub_group = state.group_of(0);
    const std::int32_t node = uniform_int(engine, 1, 39);
    const std::int32_t other = state.group_of(node);
    if (other != hub_group) {
      BlockState merged = state;
      const double predicted = state.merge_delta(other, hub_group);
      EXPECT_NEAR(predicted, merged.merge_groups(other, hub_group), kTolerance) << "step " << step;
      EXPECT_NEAR(state.merge_delta(hub_group, other), predicted, kTolerance) << "step " << step;
    }
    switch (uniform_int(engine, 0, 3)) {
      case 0:
        state.move_node(uniform_int(engine, 1, 39), state.group_of(uniform_int(engine, 0, 39)));
        break;
      case 1:
        if (other != hub_group && uniform_int(engine, 0, 3) == 0) {
          state.merge_groups(other, hub_group);
        }
        break;
      case 2:
        state.start_estimated_moves();
        state.move_node_estimated(node, hub_group);
        state.refresh_terms();
        break;
      default:
        break;  // scored again unchanged: the kept change is reused
    }
  }
  expect_same_terms(graph, state, "after the hub's merges");
}

TEST(BlockState, OneGroupPerNodeAndOneGroupAreScoredLikeMcmc) {
  const NamedGraph graph = mixed_graph();
  std::vector<std::int32_t> singletons(9);
  for (std::int32_t i = 0; i < 9; ++i) singletons[static_cast<std::size_t>(i)] = 8 - i;
  BlockState spread(table_of(graph), singletons, fixed_parameters());
  EXPECT_EQ(spread.num_groups(), 9);
  EXPECT_EQ(spread.free_group(), -1);
  expect_same_terms(graph, spread, "singletons");
  BlockState whole(table_of(graph), std::vector<std::int32_t>(9, 5), fixed_parameters());
  EXPECT_EQ(whole.num_groups(), 1);
  EXPECT_NEAR(whole.terms().H_b, std::log(9.0), 1e-12);
  expect_same_terms(graph, whole, "one group");
}

TEST(BlockState, RefusesPartitionsItCannotHold) {
  const NamedGraph graph = mixed_graph();
  EXPECT_THROW(BlockState(table_of(graph), {0, 1}, fixed_parameters()), std::invalid_argument);
  EXPECT_THROW(BlockState(table_of(graph), {0, 0, 0, 1, 1, 1, 2, 2, -1}, fixed_parameters()),
               std::invalid_argument);
  EXPECT_THROW(BlockState(NeighborTable(), {}, fixed_parameters()), std::invalid_argument);
  BlockState state(table_of(graph), std::vector<std::int32_t>(9, 0), fixed_parameters());
  EXPECT_THROW(state.assign_partition({0, -3, 0, 0, 0, 0, 0, 0, 0}), std::invalid_argument);
  EXPECT_EQ(state.num_groups(), 1);  // a refused partition leaves the state as it was
}

}  // namespace
}  // namespace vorn::test
