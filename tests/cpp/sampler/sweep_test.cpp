/*
 * Runs whole MCMC sweeps on small generated graphs and checks what they leave in the sampler. Each
 * test fills a SamplerSetup, builds a sampler from a starting partition, calls MCMC_sweep and then
 * reads public fields, exceptions or captured output. The tests cover seeding, timing, refusal of
 * states that cannot be scored, the stop hook, verbose output and recovery of known groups.
 * Samplers share one random engine per thread, so runs to be compared are built and finished one
 * after the other, never interleaved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "moves_fixtures.hpp"
#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::moves_test {
namespace {

// The graph comes from a local generator, so it depends on the seed and node count alone and draws
// nothing from the samplers' shared engine.
SamplerSetup random_setup(std::uint32_t seed, std::int32_t nodes) {
  std::mt19937 gen(seed);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, nodes, 0.3, false);
  return setup;
}

// Labels cycle through 0 to groups - 1, which leaves no gap as long as nodes is at least groups.
// With 16 nodes and 3 groups, group 0 gets six nodes and the others five.
Partition round_robin(std::int32_t nodes, std::int32_t groups) {
  Partition partition(static_cast<std::size_t>(nodes));
  for (std::int32_t i = 0; i < nodes; ++i) partition[static_cast<std::size_t>(i)] = i % groups;
  return partition;
}

TEST(MCMCSweep, SetsBetaAndTheMoveTable) {
  SamplerSetup setup = random_setup(1, 16);
  setup.assortative = false;
  setup.fixed_variations = true;
  MCMC s = setup.build(round_robin(16, 3));
  s.MCMC_sweep(0.7);
  EXPECT_EQ(s.beta, 0.7);
  EXPECT_EQ(s.move_weights, (MoveWeights{{"single_site_move", 16.0}, {"parameter_move", 4.0}}));
}

TEST(MCMCSweep, SeededChainIsReproducible) {
  const SamplerSetup setup = random_setup(2, 20);
  const auto run = [&setup] {
    // A fresh build with seed 1234 must put the shared engine back at the same point, otherwise
    // the second run would carry on from the draws of the first.
    MCMC s = setup.build(round_robin(20, 3), 1234);
    for (const double beta : {1.0, 0.5, 2.0, 1.0, 1.0}) s.MCMC_sweep(beta);
    return s;
  };
  const MCMC first = run();
  const MCMC second = run();
  // Exact equality is intended, even for doubles: the same draws must lead through the same
  // arithmetic.
  EXPECT_EQ(first.partition, second.partition);
  EXPECT_EQ(first.variation_in, second.variation_in);
  EXPECT_EQ(first.variation_out, second.variation_out);
  EXPECT_EQ(first.degree_correction, second.degree_correction);
  EXPECT_EQ(first.density_in, second.density_in);
  EXPECT_EQ(first.density_out, second.density_out);
  EXPECT_EQ(first.H_A_b, second.H_A_b);
  EXPECT_EQ(first.H_A_G_b, second.H_A_G_b);
}

TEST(MCMCSweep, ChargesProposalTimeAndNeverMergeOrSplitTime) {
  MCMC s = random_setup(3, 30).build(round_robin(30, 3));
  // Twenty sweeps of 30 proposals give both kinds of move ample chance to be drawn and timed.
  for (int i = 0; i < 20; ++i) s.MCMC_sweep(1.0);
  EXPECT_GT(s.time_single_site_proposals, 0.0);
  EXPECT_GT(s.time_parameter_proposals, 0.0);
  EXPECT_GT(s.time_H_M, 0.0);
  EXPECT_EQ(s.time_merge_proposals, 0.0);
  EXPECT_EQ(s.time_split_proposals, 0.0);
}

// The advice is a fragment that must occur in the exception's message, not the whole text.
struct RefusalCase {
  const char* name;
  Partition partition;
  double degree_correction;
  const char* advice;
};

TEST(MCMCSweep, RefusesStatesItCannotScoreBeforeAnyProposal) {
  const std::vector<RefusalCase> cases{
      {"gap in the labels", {0, 2, 0, 2, 0, 2}, 0.5, "group 1 has no nodes"},
      {"degree_correction of 1", {0, 1, 0, 1, 0, 1}, 1.0, "use a degree_correction below 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SamplerSetup setup = random_setup(4, 6);
    setup.degree_correction = c.degree_correction;
    MCMC s = setup.build(c.partition);
    const MCMC before = s;
    try {
      s.MCMC_sweep(1.0);
      // A non-fatal failure lets the state checks below and the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.advice), std::string::npos) << error.what();
    }
    EXPECT_EQ(s.partition, before.partition);
    // A completed sweep fills the move table, so an empty one shows that the refusal came before
    // the table was set.
    EXPECT_TRUE(s.move_weights.empty());
  }
}

TEST(MCMCSweep, RefusesAnInfiniteTermBeforeAnyProposal) {
  for (double MCMC::*term : {&MCMC::H_M, &MCMC::H_k, &MCMC::H_b, &MCMC::H_A_G_k_M_b}) {
    MCMC s = random_setup(4, 6).build({0, 1, 0, 1, 0, 1});
    // Only the stored value is overwritten, after a valid build, so the sweep has to look at the
    // kept term itself to refuse.
    s.*term = std::numeric_limits<double>::infinity();
    const MCMC before = s;
    try {
      s.MCMC_sweep(1.0);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("is infinite"), std::string::npos) << error.what();
    }
    EXPECT_EQ(s.partition, before.partition);
    EXPECT_TRUE(s.move_weights.empty());
  }
}

// Two cliques of 200 nodes: each within-group count (19,900 edges) is large
// enough to lose a concentration of 1e-12 in (c + k) - 1.
TEST(MCMCSweep, LargeCountsUnderTheSmallestConcentrationAreScoredAndSwept) {
  // Near 19,900 neighbouring doubles are about 3.6e-12 apart, so adding 1e-12 rounds back to
  // 19,900 and the concentration vanishes from the sum.
  constexpr std::int32_t kClique = 200;
  SamplerSetup setup;
  setup.adjacency.resize(2 * kClique);
  Partition cliques(2 * kClique);
  for (std::int32_t u = 0; u < 2 * kClique; ++u) {
    cliques[static_cast<std::size_t>(u)] = u / kClique;
    // The bound is the end of u's own clique: for u = 250 it is 400, so v runs from 251 to 399.
    // Starting at u + 1 adds each pair once.
    for (std::int32_t v = u + 1; v < (u / kClique + 1) * kClique; ++v)
      add_edge(setup.adjacency, u, v, 1.0);
  }
  setup.variation_in = 1.0;
  setup.variation_out = 1.0;
  setup.density_in = -1.0;
  MCMC s = setup.build(cliques, 1);
  EXPECT_EQ(s.concentration_in, 0.0);
  EXPECT_TRUE(std::isfinite(s.H_M)) << s.H_M;
  EXPECT_TRUE(std::isfinite(s.H_A_b)) << s.H_A_b;
  s.MCMC_sweep(1.0);
  EXPECT_TRUE(std::isfinite(s.H_A_b)) << s.H_A_b;
}

TEST(MCMCSweep, StopHookIsAskedDuringTheSweepAndChangesNothingElse) {
  const SamplerSetup setup = random_setup(6, 600);
  // Built and swept one after the other: samplers on one thread share its engine.
  const auto run = [&setup](std::function<bool()> hook) {
    MCMC s = setup.build(round_robin(600, 5));
    s.stop_requested = std::move(hook);
    for (int i = 0; i < 3; ++i) s.MCMC_sweep(1.0);
    return s;
  };
  int asks = 0;
  // An empty function means no hook, which gives the baseline for the run that is asked but never
  // stops.
  const MCMC plain = run({});
  const MCMC asked = run([&asks] {
    ++asks;
    return false;
  });
  EXPECT_EQ(asks, 3 * 2);  // after proposals 256 and 512 of 600
  EXPECT_EQ(asked.partition, plain.partition);
  EXPECT_EQ(asked.H_A_b, plain.H_A_b);

  MCMC stopped = setup.build(round_robin(600, 5));
  // The hook says stop at its first call, after proposal 256, so the sweep ends well short of its
  // 600 proposals.
  stopped.stop_requested = [] { return true; };
  stopped.MCMC_sweep(1.0);
  EXPECT_GT(stopped.time_single_site_proposals, 0.0);
  stopped.check_state_bookkeeping(true);  // ends the process if the cut-short sweep left a mismatch
}

TEST(MCMCSweep, VerboseSweepNumbersItsProposals) {
  MCMC s = random_setup(5, 3).build({0, 0, 1});
  ::testing::internal::CaptureStdout();
  {
    const FlagGuard verbose_on(verbose, true);
    s.MCMC_sweep(1.0);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::size_t at = 0;
  for (const char* line :
       {"MCMC sweep proposal 1 of 3\n", "MCMC sweep proposal 2 of 3\n",
        "MCMC sweep proposal 3 of 3\n", "Bookkeeping check passed successfully.\n"}) {
    // Each search starts where the previous line was found, so the lines must appear in this order
    // and not merely somewhere in the output.
    at = out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  EXPECT_TRUE(out.ends_with("Bookkeeping check passed successfully.\n"));
}

// Hundreds of sweeps on strongly planted communities, each sweep ending with
// the full bookkeeping check. Single-site moves can stay stuck in a merged
// pair of communities, so of three chains per graph two must find the groups.
TEST(MCMCSweep, RecoversPlantedCommunities) {
  for (const std::int32_t communities : {2, 4}) {
    int found = 0;
    for (std::uint32_t chain = 1; chain <= 3; ++chain) {
      // Every chain draws its own graph, with seeds 9, 16 and 23 for two communities and 11, 18
      // and 25 for four.
      std::mt19937 gen(chain * 7 + static_cast<std::uint32_t>(communities));
      auto [adjacency, planted] = planted_graph(gen, communities, 20, 0.8, 0.01);
      SamplerSetup setup;
      setup.adjacency = std::move(adjacency);
      setup.density_in = -1.0;
      // The chain runner's start: about sqrt(N) groups of shuffled labels.
      const auto nodes = static_cast<std::int32_t>(planted.size());
      // The cast truncates the root: 40 nodes would start in 6 groups and 80 in 8.
      Partition start = round_robin(nodes, static_cast<std::int32_t>(std::sqrt(nodes)));
      std::shuffle(start.begin(), start.end(), gen);
      MCMC s = setup.build(start, static_cast<std::int32_t>(chain));
      for (int sweep = 0; sweep < 300; ++sweep) s.MCMC_sweep(1.0);
      // The index compares groupings and ignores label numbers, so a recovered community may carry
      // any label. It is 1 for identical groupings and near 0 for chance agreement.
      const double ari = adjusted_rand_index(s.partition, planted);
      RecordProperty("ari_" + std::to_string(communities) + "_chain_" + std::to_string(chain),
                     std::to_string(ari));
      found += ari > 0.9;
    }
    EXPECT_GE(found, 2) << communities << " communities";
  }
}

}  // namespace
}  // namespace vorn::moves_test
