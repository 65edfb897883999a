/*
 * Runs whole fits through fit_backend on a graph of eight nodes and checks what a caller sees: the
 * layout of the samples, repeatability, progress output, interruption and errors. FitArguments
 * holds a full set of defaults, and a test changes only the fields it is about before calling fit.
 * Two fits are compared with expect_same_samples, or with expect_same_draws where only one of them
 * stores the counts.
 */
#include "driver/fit_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Two 4-cliques joined by one edge.
EdgeList two_cliques() {
  // Each clique gives 6 edges, so there are 13 with the bridge. Starting v at u + 1 lists each
  // pair once; listing it from both ends would double its weight.
  EdgeList edges;
  for (std::int32_t base : {0, 4}) {
    for (std::int32_t u = base; u < base + 4; ++u) {
      for (std::int32_t v = u + 1; v < base + 4; ++v) edges.emplace_back(u, v, 1.0);
    }
  }
  edges.emplace_back(3, 4, 1.0);
  return edges;
}

// The defaults of 2 chains and 3 samples give 6 samples, a number that several tests rely on.
struct FitArguments {
  std::int32_t num_nodes = 8;
  EdgeList edges = two_cliques();
  std::string model = "vorn";
  std::int32_t sweeps = 3;
  std::int32_t burn_sweeps = 5;
  std::int32_t num_chains = 2;
  std::int32_t samples_per_chain = 3;
  std::int32_t thinning = 2;
  std::int32_t seed = 42;
  bool show_progress = false;
  bool store_posterior_predictive_data = false;
  FitControl control;

  // Being const, this leaves the arguments as they were, so a test can fit twice and compare.
  FitResult fit() const {
    return fit_backend(num_nodes, edges, model, true, sweeps, burn_sweeps, num_chains,
                       samples_per_chain, thinning, seed, show_progress, {}, false,
                       store_posterior_predictive_data, control);
  }
};

// Leaves out node_counts and edge_counts, which depend on store_posterior_predictive_data and not
// on the draws. Doubles are compared exactly.
void expect_same_draws(const SampleState& a, const SampleState& b) {
  EXPECT_EQ(a.chain_id, b.chain_id);
  EXPECT_EQ(a.partition, b.partition);
  EXPECT_EQ(a.num_groups, b.num_groups);
  EXPECT_EQ(a.density_in, b.density_in);
  EXPECT_EQ(a.density_out, b.density_out);
  EXPECT_EQ(a.variation_in, b.variation_in);
  EXPECT_EQ(a.variation_out, b.variation_out);
  EXPECT_EQ(a.degree_correction, b.degree_correction);
  EXPECT_EQ(a.H_b, b.H_b);
  EXPECT_EQ(a.H_M, b.H_M);
  EXPECT_EQ(a.H_k, b.H_k);
  EXPECT_EQ(a.H_A_G_k_M_b, b.H_A_G_k_M_b);
  EXPECT_EQ(a.H_A_G_b, b.H_A_G_b);
  EXPECT_EQ(a.description_length, b.description_length);
  EXPECT_EQ(a.concentration_in, b.concentration_in);
  EXPECT_EQ(a.concentration_out, b.concentration_out);
  EXPECT_EQ(a.degree_correction_concentration, b.degree_correction_concentration);
}

void expect_same_samples(const std::vector<SampleState>& a, const std::vector<SampleState>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same_draws(a[i], b[i]);
    EXPECT_EQ(a[i].node_counts, b[i].node_counts);
    EXPECT_EQ(a[i].edge_counts, b[i].edge_counts);
  }
}

TEST(FitBackend, HoldsEveryChainsSamplesGroupedByChainWithTheTrainingDegrees) {
  FitArguments arguments;
  arguments.num_chains = 3;
  const FitResult result = arguments.fit();
  EXPECT_EQ(result.num_nodes, 8);
  ASSERT_EQ(result.samples.size(), 9u);
  for (std::size_t i = 0; i < result.samples.size(); ++i) {
    // Three samples per chain put samples 0 to 2 in chain 0, 3 to 5 in chain 1 and 6 to 8 in chain
    // 2.
    EXPECT_EQ(result.samples[i].chain_id, static_cast<std::int32_t>(i / 3));
    EXPECT_EQ(result.samples[i].partition.size(), 8u);
  }
  // Each node has 3 neighbours in its clique; nodes 3 and 4 also hold the bridge and reach 4.
  EXPECT_EQ(result.training_degrees, (std::vector<double>{3, 3, 3, 4, 4, 3, 3, 3}));
}

TEST(FitBackend, EqualArgumentsGiveEqualResultsAndMoreChainsKeepTheEarlierOnes) {
  FitArguments arguments;
  const FitResult first = arguments.fit();
  expect_same_samples(arguments.fit().samples, first.samples);

  arguments.num_chains = 3;
  const FitResult more = arguments.fit();
  ASSERT_EQ(more.samples.size(), 9u);
  // A chain's seed depends on the fit's seed and the chain's index, not on how many chains there
  // are. The first 6 of the 9 samples are therefore chains 0 and 1 of the earlier fit.
  expect_same_samples({more.samples.begin(), more.samples.begin() + 6}, first.samples);

  // A different seed gives a different chain.
  arguments.seed = 43;
  arguments.num_chains = 1;
  EXPECT_NE(arguments.fit().samples[0].variation_in, first.samples[0].variation_in);
}

TEST(FitBackend, SeedsWrapAroundThirtyTwoBits) {
  FitArguments wrapping;
  wrapping.seed = 2147483647;
  FitArguments wrapped;
  // The smallest 32-bit value is written as a difference because 2147483648 does not fit an int.
  // Chain 1 of the wrapping fit has seed 2147483647 + 1, which is the same 32 bits.
  wrapped.seed = -2147483647 - 1;
  wrapped.num_chains = 1;
  const FitResult result = wrapping.fit();
  const std::vector<SampleState> chain1(result.samples.begin() + 3, result.samples.end());
  std::vector<SampleState> expected = wrapped.fit().samples;
  // These samples come from chain 0 of their own fit, so the id is the one field that has to be
  // changed before comparing.
  for (SampleState& sample : expected) sample.chain_id = 1;
  expect_same_samples(chain1, expected);
}

TEST(FitBackend, StoringPredictiveDataOnlyAddsTheCounts) {
  FitArguments arguments;
  const FitResult without = arguments.fit();
  arguments.store_posterior_predictive_data = true;
  const FitResult with = arguments.fit();
  ASSERT_EQ(with.samples.size(), without.samples.size());
  for (std::size_t i = 0; i < with.samples.size(); ++i) {
    // Storing the counts must not use up random numbers, or the later draws would move.
    expect_same_draws(with.samples[i], without.samples[i]);
    EXPECT_TRUE(without.samples[i].node_counts.empty());
    EXPECT_TRUE(without.samples[i].edge_counts.empty());
    // One entry per group, for the number of groups in that sample, which can differ between
    // samples.
    EXPECT_EQ(with.samples[i].node_counts.size(),
              static_cast<std::size_t>(with.samples[i].num_groups));
    EXPECT_EQ(with.samples[i].edge_counts.size(),
              static_cast<std::size_t>(with.samples[i].num_groups));
  }
}

TEST(FitBackend, AControlThatNeverInterruptsChangesNothing) {
  FitArguments arguments;
  arguments.burn_sweeps = 5000;  // long enough for the driver to poll
  const FitResult plain = arguments.fit();
  int polls = 0;
  arguments.control.interrupted = [&] {
    ++polls;
    return false;
  };
  expect_same_samples(arguments.fit().samples, plain.samples);
  // Without this check the test would also pass if the control were never asked.
  EXPECT_GT(polls, 0);
}

TEST(FitBackend, AnInterruptedFitStopsPromptly) {
  FitArguments arguments;
  // Far more sweeps than can run within the two seconds allowed below, so only the interruption
  // can end the fit in time.
  arguments.burn_sweeps = 100000000;
  const auto start = std::chrono::steady_clock::now();
  arguments.control.interrupted = [&] { return std::chrono::steady_clock::now() - start > 100ms; };
  EXPECT_THROW(arguments.fit(), FitInterrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(FitBackend, AChainFailureReachesTheCaller) {
  FitArguments arguments;
  arguments.edges.emplace_back(0, 0, 1.5);  // a self-loop stored as 3.0: an odd diagonal count
  try {
    arguments.fit();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    // Finding the text at position 0 means that the message starts with it; whatever follows is
    // left open.
    EXPECT_EQ(std::string(error.what()).rfind("log_factorial2 called with odd integer", 0), 0u)
        << error.what();
  }
}

std::string stderr_of(const FitArguments& arguments) {
  ::testing::internal::CaptureStderr();
  arguments.fit();
  return ::testing::internal::GetCapturedStderr();
}

bool ends_with(const std::string& text, const std::string& end) {
  // The size is compared first because the subtraction is unsigned and would wrap round for a text
  // shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The totals cover both chains: 2 * 100 warm-up sweeps, and 2 * 3 samples. Each update starts with
// a carriage return to overwrite the line, and a newline closes a phase once it reaches 100%.
TEST(FitBackend, ProgressGoesToStandardErrorOnlyWhenAsked) {
  FitArguments arguments;
  arguments.burn_sweeps = 100;
  EXPECT_EQ(stderr_of(arguments), "");

  arguments.show_progress = true;
  const std::string shown = stderr_of(arguments);
  EXPECT_EQ(shown.rfind("\rWarmup:         0 /    200 [  0%]", 0), 0u) << shown;
  EXPECT_NE(shown.find("\rWarmup:       200 /    200 [100%]\n\rSampling:       0 /      6 [  0%]"),
            std::string::npos)
      << shown;
  EXPECT_TRUE(ends_with(shown, "\rSampling:       6 /      6 [100%]\n")) << shown;

  // Without warm-up sweeps there is no warm-up phase to show, so the output starts with the
  // sampling line.
  arguments.burn_sweeps = 0;
  const std::string sampling_only = stderr_of(arguments);
  EXPECT_EQ(sampling_only.rfind("\rSampling:       0 /      6 [  0%]", 0), 0u) << sampling_only;
  EXPECT_EQ(sampling_only.find("Warmup"), std::string::npos);
}

}  // namespace
}  // namespace vorn
