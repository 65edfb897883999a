/*
 * Checks how one chain is seeded, given its starting partition and run. Most comparisons are
 * exact: the tests repeat the expected random draws on a second engine with the same seed, so a
 * draw added, dropped or moved in the code under test shows up as a difference. ChainFixture holds
 * a prepared six-node graph, and its tests pass run_chain a callback that counts sweeps and can
 * ask it to stop.
 */
#include "driver/chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "driver/fit_backend.hpp"
#include "driver/graph_input.hpp"
#include "sampler/mcmc.hpp"

namespace vorn {
namespace {

// The sum is taken modulo 2^32: -5 + 2 is -3, which reads as 4294967293 unsigned, and 2147483647 +
// 1 passes the signed maximum without overflow.
TEST(ChainSeed, AddsTheChainIndexWithThirtyTwoBitWrapAround) {
  EXPECT_EQ(chain_seed(5, 3), 8u);
  EXPECT_EQ(chain_seed(2147483647, 1), 2147483648u);
  EXPECT_EQ(chain_seed(-1, 1), 0u);
  EXPECT_EQ(chain_seed(-5, 2), 4294967293u);
}

TEST(StartingPartition, TenNodesAreDealtIntoThreeGroupsThenShuffled) {
  Engine engine(7);
  const StartingPartition start = starting_partition(10, {}, engine);
  EXPECT_EQ(start.num_groups, 3);

  // Node i is dealt label i % 3 before the shuffle, so group 0 has four nodes and the others three
  // each.
  std::vector<std::int32_t> dealt{0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
  Engine same(7);
  shuffle(dealt, same);
  EXPECT_EQ(start.labels, dealt);
  // Equal engine states show that the shuffle is the only thing that drew from the engine.
  EXPECT_EQ(engine, same);
}

TEST(StartingPartition, GroupCountIsTheFloorOfTheRootOfTheNodeCount) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 1}, {2, 1}, {3, 1},  {4, 2},
                                                         {8, 2}, {9, 3}, {99, 9}, {100, 10}};
  for (const auto& [num_nodes, groups] : cases) {
    SCOPED_TRACE(num_nodes);
    Engine engine(1);
    const StartingPartition start = starting_partition(num_nodes, {}, engine);
    EXPECT_EQ(start.num_groups, groups);
    const std::set<std::int32_t> used(start.labels.begin(), start.labels.end());
    // No group may start empty: the labels in use must be as many as num_groups says.
    EXPECT_EQ(used.size(), static_cast<std::size_t>(groups));
    EXPECT_EQ(start.labels.size(), static_cast<std::size_t>(num_nodes));
  }
}

TEST(StartingPartition, OneNodeAndGivenPartitionsDrawNothing) {
  Engine engine(3);
  const StartingPartition single = starting_partition(1, {}, engine);
  EXPECT_EQ(single.labels, std::vector<std::int32_t>{0});
  EXPECT_EQ(single.num_groups, 1);

  const StartingPartition given = starting_partition(4, {5, 5, 2, 7}, engine);
  // Labels are renumbered by first appearance: 5 becomes 0, 2 becomes 1 and 7 becomes 2. The input
  // values need not be dense, ordered or non-negative.
  EXPECT_EQ(given.labels, (std::vector<std::int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(given.num_groups, 3);

  const StartingPartition negative = starting_partition(3, {-4, 9, -4}, engine);
  EXPECT_EQ(negative.labels, (std::vector<std::int32_t>{0, 1, 0}));
  // The one engine went through the three calls above and still equals a fresh one.
  EXPECT_EQ(engine, Engine(3));
}

// Two triangles joined by one edge.
const EdgeList kEdges{{0, 1, 1.0}, {1, 2, 1.0}, {0, 2, 1.0}, {3, 4, 1.0},
                      {4, 5, 1.0}, {3, 5, 1.0}, {2, 3, 1.0}};

struct ChainFixture : ::testing::Test {
  static constexpr std::int32_t kSeed = 11;
  static constexpr std::int32_t kChain = 2;
  Schedule schedule{2, 3, 1, 3, 4};  // sweeps 2, burn 3, samples 3, thinning 4
  // Members are initialised in the order they are declared. The schedule goes into graph, graph
  // into table, and input is built from these and no_partition, so they must stay above it.
  FitInput graph = prepare_fit_input(6, kEdges, "vorn", true, schedule, {});
  std::vector<std::int32_t> no_partition;
  NeighborTable table{graph.adjacency, 6};
  ChainInput input{6,     kSeed,    no_partition, graph.preset, table, graph.weight_model,
                   false, schedule, true};
  ProgressState progress;
};

// The sample and the sampler name or store two things differently: description_length is the
// sampler's H_A_b, and the edge counts are made dense before they are compared. Doubles must match
// exactly, since both sides come from the same operations in the same order.
void expect_recorded(const SampleState& sample, const MCMC& sampler) {
  EXPECT_EQ(sample.chain_id, ChainFixture::kChain);
  EXPECT_EQ(sample.partition, sampler.partition);
  EXPECT_EQ(sample.num_groups, sampler.num_groups);
  EXPECT_EQ(sample.density_in, sampler.density_in);
  EXPECT_EQ(sample.density_out, sampler.density_out);
  EXPECT_EQ(sample.variation_in, sampler.variation_in);
  EXPECT_EQ(sample.variation_out, sampler.variation_out);
  EXPECT_EQ(sample.degree_correction, sampler.degree_correction);
  EXPECT_EQ(sample.H_b, sampler.H_b);
  EXPECT_EQ(sample.H_M, sampler.H_M);
  EXPECT_EQ(sample.H_k, sampler.H_k);
  EXPECT_EQ(sample.H_A_G_k_M_b, sampler.H_A_G_k_M_b);
  EXPECT_EQ(sample.H_A_G_b, sampler.H_A_G_b);
  EXPECT_EQ(sample.description_length, sampler.H_A_b);
  EXPECT_EQ(sample.node_counts, sampler.node_counts);
  EXPECT_EQ(sample.edge_counts, dense_counts(sampler.edge_counts));
  EXPECT_EQ(sample.concentration_in, sampler.concentration_in);
  EXPECT_EQ(sample.concentration_out, sampler.concentration_out);
  EXPECT_EQ(sample.degree_correction_concentration, sampler.degree_correction_concentration);
}

TEST_F(ChainFixture, RecordsAfterTheWarmUpPlusTwoSevenAndTwelveSweeps) {
  int sweeps_run = 0;
  // The callback is asked once after each sweep, so counting its calls counts the sweeps.
  const std::vector<SampleState> samples = run_chain(kChain, input, progress, [&] {
    ++sweeps_run;
    return false;
  });
  // Each sample takes five sweeps, two before it is recorded and three after. Records therefore
  // fall at 2, 7 and 12, and the three sweeps after the last one still run, which makes 15.
  EXPECT_EQ(sweeps_run, 3 + 15);
  EXPECT_EQ(progress.warmup_done.load(), 3);
  EXPECT_EQ(progress.samples_done.load(), 3);
  ASSERT_EQ(samples.size(), 3u);

  // The same chain driven by hand: private engine for the start, then the
  // sampler on this thread's engine.
  const std::uint32_t seed = chain_seed(kSeed, kChain);
  Engine engine(seed);
  StartingPartition start = starting_partition(6, {}, engine);
  // The order of these draws is part of the result: the partition comes first, then variation_in,
  // then variation_out. Swapping them would give the sampler other starting values.
  const double variation_in = uniform_random(engine);
  const double variation_out = uniform_random(engine);
  MCMC sampler(graph.adjacency, start.labels, start.num_groups, false, true, variation_in, false,
               variation_out, false, 0.5, true, static_cast<std::int32_t>(seed), -1.0, -1.0);
  const int recorded_after[] = {3 + 2, 3 + 7, 3 + 12};
  int sweeps_done = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The sampler carries on from one sample to the next, so only the missing sweeps are run: 5,
    // then 5, then 5.
    for (; sweeps_done < recorded_after[i]; ++sweeps_done) sampler.MCMC_sweep(1.0);
    SCOPED_TRACE(recorded_after[i]);
    expect_recorded(samples[i], sampler);
  }
}

TEST_F(ChainFixture, StopsRightAfterTheSweepWhereStoppingIsRequested) {
  int sweeps_run = 0;
  // The fourth sweep is the first one after the warm-up of three. The first record needs two
  // sampling sweeps, so no sample is counted yet.
  EXPECT_THROW(run_chain(kChain, input, progress, [&] { return ++sweeps_run == 4; }),
               FitInterrupted);
  EXPECT_EQ(sweeps_run, 4);
  EXPECT_EQ(progress.warmup_done.load(), 3);
  EXPECT_EQ(progress.samples_done.load(), 0);
}

TEST_F(ChainFixture, WithoutPredictiveDataTheCountsAreLeftEmpty) {
  input.store_posterior_predictive_data = false;
  for (const SampleState& sample : run_chain(kChain, input, progress, [] { return false; })) {
    EXPECT_TRUE(sample.node_counts.empty());
    EXPECT_TRUE(sample.edge_counts.empty());
  }
}

}  // namespace
}  // namespace vorn
