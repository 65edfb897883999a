#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "moves_fixtures.hpp"
#include "numeric/diagnostics.hpp"
#include "numeric/random.hpp"
#include "sampler/caches.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::moves_test {
namespace {

// A single-site step scores its move from the kept pieces and, when rejected,
// only drops it; the diagnostic (verbose) step makes the move with flip_node
// and undoes it. Both must leave the same sampler behind.
struct EquivalenceCase {
  const char* name;
  std::int32_t nodes;
  double beta;
  bool assortative;
  bool num_groups_fixed;
  bool fractional;
  std::int32_t start_groups;
  double density_out;    // unequal to density_in with one group: not forced until a second appears
  bool parameter_steps;  // a "density_in" step would force it at once
  bool crosses_kept_limit = false;  // the group count passes kMaxPieceGroups both ways
  int steps = 1500;
};

void PrintTo(const EquivalenceCase& c, std::ostream* os) { *os << c.name; }

class ScoredMove : public ::testing::TestWithParam<EquivalenceCase> {};

void expect_same_state(const MCMC& fast, const MCMC& step_by_step, int step) {
  SCOPED_TRACE("step " + std::to_string(step));
  ASSERT_EQ(fast.num_groups, step_by_step.num_groups);
  ASSERT_EQ(fast.partition, step_by_step.partition);
  ASSERT_EQ(fast.group_members, step_by_step.group_members);
  ASSERT_EQ(fast.member_positions, step_by_step.member_positions);
  ASSERT_EQ(fast.node_counts, step_by_step.node_counts);
  ASSERT_EQ(fast.edge_counts, step_by_step.edge_counts);
  ASSERT_EQ(fast.edge_counts_sum, step_by_step.edge_counts_sum);
  ASSERT_EQ(fast.node_counts_norm_2, step_by_step.node_counts_norm_2);
  ASSERT_EQ(fast.density_in, step_by_step.density_in);
  ASSERT_EQ(fast.density_out, step_by_step.density_out);
  ASSERT_EQ(fast.variation_in, step_by_step.variation_in);
  expect_near_relative(fast.H_b, step_by_step.H_b, "H_b");
  expect_near_relative(fast.H_k, step_by_step.H_k, "H_k");
  expect_near_relative(fast.H_M, step_by_step.H_M, "H_M");
  expect_near_relative(fast.H_A_G_k_M_b, step_by_step.H_A_G_k_M_b, "H_A_G_k_M_b");
  expect_near_relative(fast.H_A_G_b, step_by_step.H_A_G_b, "H_A_G_b");
  expect_near_relative(fast.H_A_b, step_by_step.H_A_b, "H_A_b");
}

// Runs `step` on both samplers from the same engine state; both must draw alike.
template <class Step>
void same_draws(MCMC& fast, MCMC& step_by_step, Step step) {
  const Engine before = rng();
  step(fast);
  const Engine after = rng();
  rng() = before;
  ::testing::internal::CaptureStdout();
  {
    const FlagGuard verbose_on(verbose, true);
    step(step_by_step);
  }
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(rng() == after);
}

TEST_P(ScoredMove, LeavesWhatMovingAndUndoingLeaves) {
  const EquivalenceCase param = GetParam();
  std::mt19937 gen(17);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, param.nodes, 6.0 / param.nodes, param.fractional);
  setup.assortative = param.assortative;
  setup.num_groups_fixed = param.num_groups_fixed;
  setup.density_out = param.density_out;
  Partition start(static_cast<std::size_t>(param.nodes));
  for (std::size_t i = 0; i < start.size(); ++i)
    start[i] = static_cast<std::int32_t>(i) % param.start_groups;
  MCMC fast = setup.build(start);
  MCMC step_by_step = setup.build(start);
  fast.beta = step_by_step.beta = param.beta;
  bool below_limit = false;
  bool at_limit = false;
  for (int step = 0; step < param.steps; ++step) {
    (fast.num_groups < kMaxPieceGroups ? below_limit : at_limit) = true;
    // Now and then a parameter step, after which the kept pieces are stale.
    if (param.parameter_steps && step % 7 == 6) {
      same_draws(fast, step_by_step, [](MCMC& s) { s.propose_parameter_move(); });
    } else {
      same_draws(fast, step_by_step, [](MCMC& s) { s.propose_single_site_move(); });
    }
    expect_same_state(fast, step_by_step, step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  fast.check_state_bookkeeping(true);
  if (param.crosses_kept_limit) {
    EXPECT_TRUE(below_limit && at_limit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ScoredMove,
    ::testing::Values(
        EquivalenceCase{"beta_1", 18, 1.0, true, false, false, 4, 0.1, true},
        EquivalenceCase{"beta_0_accepts_everything", 18, 0.0, true, false, false, 4, 0.1, true},
        EquivalenceCase{"cold_chain_rejects_uphill", 18, 5.0, true, false, false, 9, 0.1, true},
        EquivalenceCase{"fractional_weights", 18, 1.0, true, false, true, 4, 0.1, true},
        EquivalenceCase{"num_groups_fixed", 18, 1.0, true, true, false, 4, 0.1, true},
        EquivalenceCase{"not_assortative_from_one_group", 18, 1.0, false, false, false, 1, 0.3,
                        false},
        EquivalenceCase{"every_node_alone", 18, 1.0, true, false, false, 18, 0.1, true},
        // Around the group count up to which pieces are kept.
        EquivalenceCase{"groups_around_the_kept_limit", kMaxPieceGroups + 80, 0.0, true, false,
                        false, kMaxPieceGroups - 1, 0.1, true, true, 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::moves_test
