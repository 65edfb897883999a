/*
 * Checks the sampler's single-site and parameter moves against predictions made outside the step.
 * For a single-site move, the engine behind rng() is copied first, the step's draws are replayed
 * on that copy, and flip_node on a copy of the sampler gives the expected result; the real step
 * must then reach the same grouping and engine state. Parameter moves are judged by comparing the
 * sampler before and after each step. Because the engine is shared, its copy has to be taken
 * before the step runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "moves_fixtures.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::moves_test {
namespace {

// The default value stands for a step that ends without proposing anything, so no acceptance draw
// follows it.
struct Proposal {
  bool made = false;
  std::int32_t node = 0;
  std::int32_t target = 0;
};

// The draws of one single-site step, in their order, replayed on a copy of the engine.
Proposal replay_draws(const MCMC& s, Engine& engine) {
  const double u = uniform_random(engine);
  const std::int32_t group = uniform_int(engine, 0, s.num_groups - 1);
  const auto g = static_cast<std::size_t>(group);
  const std::int32_t node =
      s.group_members[g][static_cast<std::size_t>(uniform_int(engine, 0, s.node_counts[g] - 1))];
  const double K = s.num_groups;
  const double N = s.num_nodes;
  // Moving a singleton deletes its group, which is tried only when u > (K - 1) / N: with K = 4 and
  // N = 14, u = 0.2 proposes nothing and u = 0.3 goes on. K - 1 target values suffice because the
  // node's own index stands for the last group, which moves into the freed index, so each other
  // group can be reached in one way.
  if (s.node_counts[g] == 1) {
    if (s.num_groups_fixed || (K - 1) / N >= u || s.num_groups < 2) return {};
    return {true, node, uniform_int(engine, 0, s.num_groups - 2)};
  }
  // A node with company opens group K when u <= K / N (4 / 14, about 0.286) and otherwise draws
  // among the K existing groups. Landing on its own group is no proposal, though the target draw
  // has been used.
  if (K / N >= u) return s.num_groups_fixed ? Proposal{} : Proposal{true, node, s.num_groups};
  const std::int32_t target = uniform_int(engine, 0, s.num_groups - 1);
  return {target != group, node, target};
}

struct MoveCase {
  const char* name;
  double beta;
  bool num_groups_fixed;
};

// GoogleTest finds this overload through the namespace of MoveCase, so it has to stay beside the
// type.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class SingleSiteMove : public ::testing::TestWithParam<MoveCase> {};

// Each step is predicted from the engine's draws: the proposed change applied
// to a copy, accepted when u2 < exp(-beta * dH_A_G_b), otherwise undone.
TEST_P(SingleSiteMove, FollowsItsDrawsAndTheAcceptanceRule) {
  const MoveCase param = GetParam();
  std::mt19937 gen(99);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, 14, 0.3, false);
  setup.num_groups_fixed = param.num_groups_fixed;
  Partition start(14);
  for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::int32_t>(i % 4);
  MCMC s = setup.build(start);
  s.beta = param.beta;
  const std::int32_t initial_groups = s.num_groups;
  int accepted = 0;
  int rejected = 0;
  int merges = 0;
  for (int step = 0; step < 1500; ++step) {
    Engine engine = rng();
    const Proposal proposal = replay_draws(s, engine);
    const Partition before = s.partition;
    MCMC trial = s;
    bool accept = false;
    if (proposal.made) {
      merges += s.node_counts[static_cast<std::size_t>(
                    s.partition[static_cast<std::size_t>(proposal.node)])] == 1;
      trial.flip_node(proposal.node, proposal.target);
      // With beta = 1, a rise of 0.7 gives a bound of about 0.497, while a fall gives one above 1
      // and is accepted whatever the draw.
      accept = uniform_random(engine) < std::exp(-s.beta * (trial.H_A_G_b - s.H_A_G_b));
      (accept ? accepted : rejected)++;
    }
    s.propose_single_site_move();
    ASSERT_TRUE(rng() == engine) << "step " << step << " drew a different number of values";
    if (!proposal.made) {
      ASSERT_EQ(s.partition, before) << "step " << step;
    } else if (accept) {
      ASSERT_EQ(s.partition, trial.partition) << "step " << step;
    } else {
      // Undoing a merge recreates the group under the last index, so labels may differ after a
      // rejection and the grouping alone is compared.
      ASSERT_EQ(canonical(s.partition), canonical(before)) << "step " << step;
    }
    if (param.num_groups_fixed) {
      ASSERT_EQ(s.num_groups, initial_groups);
    }
  }
  expect_matches_recount(s, setup);
  EXPECT_GT(accepted, 0);
  if (param.beta == 0.0) {
    EXPECT_EQ(rejected, 0);
  } else {
    EXPECT_GT(rejected, 0);
  }
  if (!param.num_groups_fixed) {
    EXPECT_GT(merges, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Temperatures, SingleSiteMove,
                         ::testing::Values(MoveCase{"beta_0_accepts_everything", 0.0, false},
                                           MoveCase{"beta_1", 1.0, false},
                                           MoveCase{"beta_1_num_groups_fixed", 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SingleSiteMove, RejectedMergeBringsTheNodeBackAsTheLastGroup) {
  // Singleton group 2 (node 3) merging into group 0 with K = 5.
  MCMC s = five_group_setup().build(kFiveGroups);
  s.beta = 1.0;
  MCMC merged = s;
  merged.flip_node(3, 0);
  const double delta = merged.H_A_G_b - s.H_A_G_b;
  // The search below needs a positive delta: otherwise the bound is at least 1 and no draw below 1
  // could reject the merge.
  ASSERT_GT(delta, 0.0);
  std::uint32_t seed = 0;
  // Searches for a seed whose draws propose this very merge and then reject it. The acceptance
  // draw must come after the replay, as in the step itself, and reseed_rng must leave rng() in the
  // same state as Engine(seed).
  for (;; ++seed) {
    Engine engine(seed);
    const Proposal proposal = replay_draws(s, engine);
    if (proposal.made && proposal.node == 3 && proposal.target == 0 &&
        uniform_random(engine) >= std::exp(-s.beta * delta)) {
      break;
    }
  }
  reseed_rng(seed);
  s.propose_single_site_move();
  EXPECT_EQ(s.num_groups, 5);
  // The former group 4 (node 5) keeps the index 2 it took in the merge.
  EXPECT_EQ(s.partition, (Partition{0, 0, 1, 4, 3, 2}));
  EXPECT_EQ(s.node_counts[4], 1);
  expect_matches_recount(s, five_group_setup());
}

TEST(SingleSiteMove, OneNodeGraphHasNothingToMerge) {
  SamplerSetup setup;
  setup.adjacency.resize(1);
  MCMC s = setup.build({0});
  // With K = N = 1 the threshold (K - 1) / N is 0, so a positive u passes it and the check for
  // fewer than two groups has to stop the step.
  for (int i = 0; i < 200; ++i) s.propose_single_site_move();
  EXPECT_EQ(s.partition, (Partition{0}));
  EXPECT_EQ(s.num_groups, 1);
}

struct ParameterValues {
  double variation_in, variation_out, degree_correction, density_in, density_out;
  explicit ParameterValues(const MCMC& s)
      : variation_in(s.variation_in),
        variation_out(s.variation_out),
        degree_correction(s.degree_correction),
        density_in(s.density_in),
        density_out(s.density_out) {}
  // The comparison is exact, so a rejected move counts as no change only if it puts back the
  // identical double.
  int differences(const ParameterValues& o) const {
    return (variation_in != o.variation_in) + (variation_out != o.variation_out) +
           (degree_correction != o.degree_correction) + (density_in != o.density_in) +
           (density_out != o.density_out);
  }
};

TEST(ParameterMove, ChangesOneParameterAndOnlyTheTermItEnters) {
  std::mt19937 gen(3);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, 16, 0.3, false);
  for (const double beta : {0.0, 1e12}) {
    SCOPED_TRACE(beta);
    MCMC s = setup.build({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    s.beta = beta;
    for (int step = 0; step < 400; ++step) {
      const MCMC before = s;
      s.propose_parameter_move();
      const int changed = ParameterValues(s).differences(ParameterValues(before));
      ASSERT_LE(changed, 1);
      // beta = 0 accepts every step; an infinitely cold chain never goes uphill.
      if (beta == 0.0) {
        ASSERT_EQ(changed, 1);
      } else {
        ASSERT_LE(s.H_A_G_b, before.H_A_G_b + 1e-9);
      }
      EXPECT_EQ(s.concentration_in, concentration_of(s.variation_in));
      EXPECT_EQ(s.concentration_out, concentration_of(s.variation_out));
      EXPECT_EQ(s.degree_correction_concentration, concentration_of(s.degree_correction));
      // degree_correction enters H_k and the other four enter H_M. The term that is not involved
      // must keep its exact value, and the other must equal a full recalculation, not merely come
      // close.
      if (s.degree_correction != before.degree_correction) {
        EXPECT_EQ(s.H_M, before.H_M);
        EXPECT_EQ(s.H_k, s.calculate_H_k());
      } else {
        EXPECT_EQ(s.H_k, before.H_k);
        EXPECT_EQ(s.H_M, changed == 1 ? s.calculate_H_M() : before.H_M);
      }
      expect_near_relative(s.H_A_G_b, s.H_k + s.H_M + s.H_A_G_k_M_b, "H_A_G_b");
      expect_near_relative(s.H_A_b, s.H_A_G_b + s.H_b, "H_A_b");
    }
  }
}

TEST(ParameterMove, DensityInAloneCarriesDensityOutAndRestoresBoth) {
  std::mt19937 gen(4);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, 16, 0.3, false);
  setup.assortative = false;
  setup.fixed_variations = true;
  MCMC s = setup.build({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
  ASSERT_EQ(s.free_parameters, (std::vector<std::string>{"density_in"}));
  s.beta = 1.0;
  int accepted = 0;
  int rejected = 0;
  for (int step = 0; step < 400; ++step) {
    const MCMC before = s;
    s.propose_parameter_move();
    // This holds after rejected steps as well, so density_out must be restored together with
    // density_in, even though the setup passes 0.1 and 0.5.
    ASSERT_EQ(s.density_out, s.density_in);
    if (s.density_in == before.density_in) {
      ++rejected;
      EXPECT_EQ(s.H_M, before.H_M);
      EXPECT_EQ(s.H_A_b, before.H_A_b);
    } else {
      ++accepted;
      EXPECT_EQ(s.H_M, s.calculate_H_M());
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace vorn::moves_test
