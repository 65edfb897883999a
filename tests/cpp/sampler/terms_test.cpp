/*
 * Compares the sampler's stored and recalculated H terms with formulas written independently from
 * log-gamma functions. The expected values for the main cases come from one four-node graph whose
 * degrees and group counts can be worked out by hand, scored once in a single group and once in
 * two. Further tests cover many groups, an unset density, repeated calls, a rejected self-loop and
 * the verbose text. Construction already computes the terms, so most tests read fields straight
 * after build. The verbose flag is global and has to be off again before another test builds a
 * sampler.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_core_support.hpp"

namespace vorn {
namespace {

using test::adjacency;
using test::build;

// Reference formulas, written with gamma functions only.
double ln_fact(double n) { return std::lgamma(n + 1.0); }

// Log probability of k under a negative binomial with the given mean and concentration r. It needs
// a positive mean and a finite, positive r; the Poisson limit is written out separately where a
// test needs it.
double ln_neg_binom(double k, double mean, double r) {
  return std::lgamma(k + r) - std::lgamma(k + 1.0) - std::lgamma(r) + r * std::log(r / (r + mean)) +
         k * std::log(mean / (r + mean));
}

// Ways to spread e edge ends over a group with total concentration m.
double ln_spread(double e, double m) {
  // This is ln C(e + m - 1, e) in gamma form, so m may be fractional. For e = 3 and m = 2 it gives
  // ln 4, for the splits 0+3, 1+2, 2+1 and 3+0.
  return std::lgamma(e + m) - std::lgamma(m) - std::lgamma(e + 1.0);
}

// Four nodes: edges 0-1 (2), 1-2 (1), 2-3 (3), 0-2 (1) and a self-loop of
// weight 2 on node 3. Degrees 3, 3, 5, 5.
Adjacency example_graph() {
  // The self-loop adds its weight to the degree once, so node 3 has 3 + 2 = 5. The degrees sum to
  // 16, twice the 8 edges, with the loop of weight 2 counting as one edge.
  return adjacency(4, {{0, 1, 2.0}, {1, 2, 1.0}, {2, 3, 3.0}, {0, 2, 1.0}, {3, 3, 2.0}});
}
const std::vector<double> kDegrees{3, 3, 5, 5};

// The share of H_k that depends on single degrees; the tests add the group share to it. An
// infinite concentration needs its own branch because ln_spread would subtract infinities and
// yield NaN.
double degree_term(double c) {
  double total = 0.0;
  for (double k : kDegrees) {
    total += std::isinf(c) ? ln_fact(k) : -ln_spread(k, c);
  }
  return total;
}

// Rounded adjacency part: ln A_ij! over i < j, ln 2!! for the self-loop,
// minus ln k_i!.
double adjacency_term() {
  double total = ln_fact(2) + ln_fact(1) + ln_fact(3) + ln_fact(1) + std::log(2.0);
  for (double k : kDegrees) {
    total -= ln_fact(k);
  }
  return total;
}

class Terms : public ::testing::TestWithParam<double> {
 protected:
  // The within and between values differ in both density and variation, so swapping one for the
  // other would change H_M.
  MCMC sampler_with(std::vector<std::int32_t> partition) {
    return build({.neighbors = example_graph(),
                  .partition = std::move(partition),
                  .variation_in = 0.3,
                  .variation_out = 0.6,
                  .degree_correction = GetParam(),
                  .density_in = 0.4,
                  .density_out = 0.1});
  }
};

TEST_P(Terms, OneGroup) {
  MCMC sampler = sampler_with({0, 0, 0, 0});
  ASSERT_EQ(sampler.num_edges, 8);
  // The diagonal counts edge ends, so 8 edges appear as 16. H_M therefore takes half of a diagonal
  // entry.
  ASSERT_EQ(dense_counts(sampler.edge_counts), (std::vector<std::vector<std::int32_t>>{{16}}));
  const double c_in = sampler.concentration_in;
  const double c = sampler.degree_correction_concentration;

  // The general cost is ln N + ln C(N - 1, B - 1) + ln N! minus the sum of ln n_r!. With B = 1
  // everything but ln N cancels.
  EXPECT_NEAR(sampler.H_b, std::log(4.0), 1e-12);
  // The expected count is n * n * density / 2 = 16 * 0.4 / 2 = 3.2, set against 8 observed edges.
  EXPECT_NEAR(sampler.H_M, -ln_neg_binom(8, 16 * 0.4 * 0.5, c_in), 1e-9);
  // At infinite concentration each of the 16 edge ends falls on one of 4 nodes with equal chance,
  // which gives a multinomial.
  const double group = std::isinf(c) ? 16 * std::log(4.0) - ln_fact(16) : ln_spread(16, 4 * c);
  EXPECT_NEAR(sampler.H_k, group + degree_term(c), 1e-9);
  // 16!! = 2^8 8!
  EXPECT_NEAR(sampler.H_A_G_k_M_b,
              adjacency_term() + ln_fact(16) - (8 * std::log(2.0) + ln_fact(8)), 1e-9);
}

TEST_P(Terms, TwoGroups) {
  MCMC sampler = sampler_with({0, 0, 1, 1});
  // Group 0 holds edge 0-1 twice, 2 * 2 = 4. Group 1 holds 2-3 twice plus the loop, 2 * 3 + 2 = 8.
  // Edges 1-2 and 0-2 cross, giving 2. The rows sum to the group degrees 6 and 10.
  ASSERT_EQ(dense_counts(sampler.edge_counts),
            (std::vector<std::vector<std::int32_t>>{{4, 2}, {2, 8}}));
  const double c_in = sampler.concentration_in;
  const double c_out = sampler.concentration_out;
  const double c = sampler.degree_correction_concentration;

  // This is the logarithm of 4 * 3 * 6 = 72: four nodes, three ways to choose two group sizes, and
  // six ways to fill groups of two.
  EXPECT_NEAR(sampler.H_b, std::log(4.0) + std::log(3.0) + ln_fact(4) - 2 * ln_fact(2), 1e-12);
  // Within-group counts are halved to 2 and 4, both with mean 0.8. The crossing count stays whole
  // at 2, and its mean 2 * 0.1 * 2 = 0.4 has no factor one half.
  EXPECT_NEAR(sampler.H_M,
              -ln_neg_binom(2, 4 * 0.4 * 0.5, c_in) - ln_neg_binom(4, 4 * 0.4 * 0.5, c_in) -
                  ln_neg_binom(2, 2 * 0.1 * 2, c_out),
              1e-9);
  const double groups = std::isinf(c)
                            ? 6 * std::log(2.0) - ln_fact(6) + 10 * std::log(2.0) - ln_fact(10)
                            : ln_spread(6, 2 * c) + ln_spread(10, 2 * c);
  EXPECT_NEAR(sampler.H_k, groups + degree_term(c), 1e-9);
  // e_00!! = 4!! = 8, e_11!! = 8!! = 384, e_01 = 2.
  EXPECT_NEAR(
      sampler.H_A_G_k_M_b,
      adjacency_term() + ln_fact(6) + ln_fact(10) - std::log(8.0) - std::log(384.0) - ln_fact(2),
      1e-9);
}

// 0.5: Dirichlet-multinomial degree term; 0: infinite concentration, its limit.
INSTANTIATE_TEST_SUITE_P(DegreeCorrection, Terms, ::testing::Values(0.5, 0.0));

// With one group there is no pair of groups: an unset between-group density
// must not reach H_M. Two nodes joined by weight 3, Poisson within.
TEST(Terms, OneGroupIgnoresAnUnsetBetweenDensity) {
  MCMC sampler = build({.neighbors = adjacency(2, {{0, 1, 3.0}}),
                        .partition = {0, 0},
                        .assortative = false,
                        .variation_in = 0.0,
                        .variation_out = 0.5,
                        .density_in = 0.4,
                        .density_out = -1.0});
  // -ln Poisson(3; 2 * 2 * 0.4 * 0.5)
  EXPECT_NEAR(sampler.H_M, -(3 * std::log(0.8) - 0.8 - ln_fact(3)), 1e-12);
  // A literal number guards against an error shared by the code and the formula above.
  EXPECT_NEAR(sampler.H_M, 3.2612, 5e-5);
}

TEST(Terms, ReadOnlyAndRepeatable) {
  MCMC sampler = build({.neighbors = example_graph(), .partition = {0, 1, 1, 0}});
  const MCMC before = sampler;
  // The second call would expose a first one that changed something it reads. Equality is exact
  // because the inputs and arithmetic are the same.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(sampler.calculate_H_M(), before.H_M);
    EXPECT_EQ(sampler.calculate_H_k(), before.H_k);
    EXPECT_EQ(sampler.calculate_H_A_G_k_M_b(), before.H_A_G_k_M_b);
  }
  EXPECT_EQ(sampler.edge_counts, before.edge_counts);
  EXPECT_EQ(sampler.H_A_b, before.H_A_b);
}

// Forty nodes in groups of a few distinct sizes, some pairs of groups joined
// and most not: H_M is the sum over every pair, however the pairs without
// edges are grouped and the joined ones found (six groups: by reading the
// counts; thirty-seven: through the edges), also after the density changes.
TEST(Terms, HmOfManyGroupsIsItsSumOverEveryPair) {
  std::vector<std::vector<std::int32_t>> partitions(2);
  for (std::int32_t i = 0; i < 40; ++i) {
    partitions[0].push_back(i % 6);
    // Nodes 0 to 34 stay alone, 35 and 36 share group 35, and 37 to 39 form group 36, so the sizes
    // are 1, 2 and 3. The other partition has sizes 7 and 6.
    partitions[1].push_back(i < 36 ? i : i == 36 ? 35 : 36);
  }
  for (const auto& partition : partitions) {
    MCMC sampler = build({.neighbors = adjacency(40, {{0, 1, 1.0},
                                                      {2, 3, 2.0},
                                                      {3, 9, 1.0},
                                                      {4, 5, 1.0},
                                                      {6, 7, 3.0},
                                                      {8, 11, 1.0},
                                                      {36, 37, 2.0}}),
                          .partition = partition,
                          .variation_in = 0.3,
                          .variation_out = 0.6,
                          .density_in = 0.4,
                          .density_out = 0.1});
    const auto groups = static_cast<std::size_t>(sampler.num_groups);
    for (const double density_out : {0.1, 0.03, 2.5}) {
      // The field is written directly with no rebuild, so calculate_H_M must use the current
      // density and not a result kept for the old one.
      sampler.density_out = density_out;
      double expected = 0.0;
      for (std::size_t r = 0; r < groups; ++r) {
        const double n_r = sampler.node_counts[r];
        expected -= ln_neg_binom(sampler.edge_counts[r].get(static_cast<std::int32_t>(r)) / 2,
                                 n_r * n_r * 0.4 * 0.5, sampler.concentration_in);
        // Starting at r + 1 takes each unordered pair once, 666 pairs for 37 groups. A pair
        // without edges still costs something, since the probability of a zero count is below 1.
        for (std::size_t s = r + 1; s < groups; ++s) {
          expected -=
              ln_neg_binom(sampler.edge_counts[r].get(static_cast<std::int32_t>(s)),
                           n_r * density_out * sampler.node_counts[s], sampler.concentration_out);
        }
      }
      EXPECT_NEAR(sampler.calculate_H_M(), expected, 1e-9 * std::abs(expected))
          << groups << " groups, " << density_out;
    }
  }
}

TEST(Terms, SingleNodeHasNoPartitionCost) {
  MCMC sampler = build({.neighbors = Adjacency(1), .partition = {0}});
  EXPECT_EQ(sampler.H_b, 0.0);
}

TEST(Terms, OddSelfLoopIsRejectedByTheDoubleFactorial) {
  try {
    // Construction alone must throw, since no method is called afterwards. The group's diagonal
    // count, 2 * 1 + 3 = 5, is odd too, but the message has to name the loop's weight 3.
    build({.neighbors = adjacency(2, {{0, 1, 1.0}, {1, 1, 3.0}}), .partition = {0, 0}});
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "log_factorial2 called with odd integer: 3");
  }
}

// Samplers are built quietly; verbose is switched on for the call under test.
class VerboseOutput : public ::testing::Test {
 protected:
  // TearDown also runs after a failed assertion, so the flag cannot leak into later tests.
  void TearDown() override { verbose = false; }
};

// The two variations are the ends of the range: 0 gives an infinite concentration and 1 gives
// zero.
TEST_F(VerboseOutput, HmPrintsItsParameters) {
  MCMC sampler = build({.neighbors = example_graph(),
                        .partition = {0, 0, 1, 1},
                        .variation_in = 0.0,
                        .variation_out = 1.0,
                        .density_in = 0.5,
                        .density_out = 0.1});
  verbose = true;
  ::testing::internal::CaptureStdout();
  sampler.calculate_H_M();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Calculating H_M with current edge counts and parameters:\n"
            "density_in: 0.500000, density_out: 0.100000\n"
            "concentration_in: inf, concentration_out: 0.000000\n");
}

TEST_F(VerboseOutput, HkPrintsConcentrationDegreesAndGroupTotals) {
  MCMC sampler =
      build({.neighbors = example_graph(), .partition = {0, 0, 1, 1}, .degree_correction = 1.0});
  verbose = true;
  ::testing::internal::CaptureStdout();
  // Both calls share one capture, so the expected text is their joint output in call order. The
  // totals 6 and 10 are the degree sums 3 + 3 and 5 + 5.
  sampler.calculate_H_k();
  sampler.calculate_H_A_G_k_M_b();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Calculating H_k with current edge counts and parameters:\n"
            "degree_correction_concentration: 0.000000\n"
            "Degrees k_i:\n"
            "3 3 5 5 \n"
            "edge_counts_sum[r]:\n"
            "6 10 \n");
}

}  // namespace
}  // namespace vorn
