/*
 * Checks the log probability that a fitted model gives to held-out test edges, by two routes: from
 * samples with stored block counts, and from raw training edges at one set of parameters. Both
 * must match a score written out by hand for a four-node graph, the sum of an edge placement term,
 * a negative binomial term for block counts and a term spreading each group's edge ends over its
 * nodes. The other tests cover averaging over samples, the default test-to-training ratio f, empty
 * input and the exact error messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/fit_result.hpp"

namespace vorn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Requires both the exception type and the whole message. A call that returns normally is recorded
// as a failure, and an exception of another type escapes to the test framework, which fails the
// test.
template <typename Exception>
void expect_failure(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "expected: " << message;
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

// Four nodes in two groups; a training self-loop on node 3, a test self-loop
// of weight 2 on node 3.
const std::vector<std::int32_t> kPartition{0, 0, 1, 1};
// A self-loop's weight counts edge ends, so (3, 3, 2.0) is one loop and adds 2 to the degree of
// node 3.
const EdgeList kTrain{{0, 1, 2.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 3, 2.0}};
const EdgeList kTest{{0, 1, 1.0}, {0, 2, 1.0}, {3, 3, 2.0}};
constexpr double kDensityIn = 0.6;
constexpr double kDensityOut = 0.2;
constexpr double kConcentrationIn = 2.0;
constexpr double kConcentrationOut = 3.0;

// The fixture's sample as a fit with stored counts records it.
SampleState fixture_sample(double degree_correction_concentration) {
  SampleState sample;
  sample.partition = kPartition;
  sample.num_groups = 2;
  sample.density_in = kDensityIn;
  sample.density_out = kDensityOut;
  sample.concentration_in = kConcentrationIn;
  sample.concentration_out = kConcentrationOut;
  sample.degree_correction_concentration = degree_correction_concentration;
  sample.node_counts = {2, 2};
  // Diagonal entries count edge ends, twice the weight of ordinary edges: group 0 has 2 * 2 = 4,
  // and group 1 has 2 * 1 from edge (2, 3) plus 2 from the loop. The off-diagonal 1 is edge (1,
  // 2), stored in both directions. Changing kTrain means changing these by hand.
  sample.edge_counts = {{4, 1}, {1, 4}};
  return sample;
}

FitResult fixture_fit(std::vector<SampleState> samples) {
  FitResult fit(4, std::move(samples));
  // Worked from kTrain: node 1 has 2 + 1 = 3 and node 3 has 1 + 2 = 3. Scoring a sample throws if
  // these degrees were never set.
  fit.set_training_degrees({2.0, 3.0, 2.0, 3.0});
  return fit;
}

double point_score(double degree_correction_concentration, double f) {
  // Takes the training edges themselves, so block counts and degrees have to be derived inside the
  // call. Agreement with the stored-count route shows that both read the edges alike.
  return log_posterior_predictive_at_point(4, kTrain, kTest, kPartition, kDensityIn, kDensityOut,
                                           kConcentrationIn, kConcentrationOut,
                                           degree_correction_concentration, f);
}

double ln_factorial(double n) { return std::lgamma(n + 1); }

// ln P(k) of a negative binomial with mean mu and shape r.
double neg_binom(double k, double mu, double r) {
  // Written with lgamma because the shape r need not be a whole number.
  return std::lgamma(k + r) - std::lgamma(r) - ln_factorial(k) + r * std::log(r / (r + mu)) +
         k * std::log(mu / (r + mu));
}

// The fixture's score written out by hand. Test degrees 2, 1, 1, 2 (group
// totals 3, 3), training degrees 2, 3, 2, 3 (group totals 5, 5); block test
// weights 1 (within 0), 1 (between), 2 (within 1); training block counts
// 2 (within 0), 1 (between), 2 (within 1).
double hand_score(double q, double f) {
  // Factors of two come from edges inside a group: a block weight m enters as ln(2^m m!), where a
  // weight between groups enters as ln(m!). The test loop of weight 2 enters likewise as ln(2^1
  // 1!).
  const double ln2 = std::log(2.0);
  // Edge placement: degrees' factorials over block weights' and edges'.
  const double placement = 2 * ln_factorial(2) + 2 * ln_factorial(1) - 2 * ln_factorial(3) +
                           ln_factorial(1) + (1 * ln2 + ln_factorial(1)) +
                           (2 * ln2 + ln_factorial(2)) -
                           (2 * ln_factorial(1) + (ln2 + ln_factorial(1)));
  // Within-group pairs: prior mean 0.6 * 2 * 2 / 2 = 1.2, shape 2 + 2 training edges.
  const double within_mean = f * 4.0 * 1.2 / 3.2;
  // Training data pulls the prior mean: 0.8 * (3 + 1) / (3 + 0.8) is about 0.84, and f = 0.5
  // scales it to about 0.42 for the test edges. The same steps take the within-group mean from 1.2
  // to 1.5, then to 0.75.
  const double between_mean = f * 4.0 * 0.8 / 3.8;  // prior mean 0.2 * 2 * 2, shape 3 + 1
  // The two within-group blocks share one mean and shape because both groups have two nodes and a
  // training count of 2.
  const double counts =
      neg_binom(1, within_mean, 4) + neg_binom(1, between_mean, 4) + neg_binom(2, within_mean, 4);
  double spread = 0.0;
  const double training[2][2] = {{2, 3}, {2, 3}};
  const double test[2][2] = {{2, 1}, {1, 2}};
  for (int r = 0; r < 2; ++r) {
    const double total = test[r][0] + test[r][1];
    spread += ln_factorial(total);
    if (std::isinf(q)) {  // equal probabilities 1/2
      // Each group has two nodes, hence probability 1/2 per edge end. Degrees 2 and 1 out of 3
      // give ln(3! / (2! 1!) / 8) = ln(3/8).
      spread += -total * ln2 - ln_factorial(test[r][0]) - ln_factorial(test[r][1]);
    } else {  // Dirichlet-multinomial with weights q + training degree
      // For q = 1.5 this is 3 + 5 = 8, split into 3.5 and 4.5 for the nodes with training degrees
      // 2 and 3. A larger q weakens the influence of the training degrees.
      const double alpha0 = 2 * q + training[r][0] + training[r][1];
      spread += std::lgamma(alpha0) - std::lgamma(total + alpha0);
      for (int i = 0; i < 2; ++i) {
        const double alpha = q + training[r][i];
        spread += std::lgamma(test[r][i] + alpha) - std::lgamma(alpha) - ln_factorial(test[r][i]);
      }
    }
  }
  return placement + counts + spread;
}

TEST(PosteriorPredictive, HandCheckedFourNodeGraph) {
  for (const double q : {1.5, 0.25, kInf, 1e9}) {
    // At q = 1e9 the lgamma values are near 4e10, where doubles are about 8e-6 apart, so their
    // differences could not meet the 1e-12 tolerance. The multinomial limit serves as the expected
    // value instead.
    const double expected = hand_score(std::isinf(q) || q > 1e8 ? kInf : q, 0.5);
    EXPECT_NEAR(point_score(q, 0.5), expected, 1e-12) << "q = " << q;
    EXPECT_NEAR(fixture_fit({fixture_sample(q)}).log_posterior_predictive(kTest, 0.5), expected,
                1e-12);
  }
}

TEST(PosteriorPredictive, AveragesOverSamplesWithStoredCounts) {
  SampleState without_counts = fixture_sample(1.5);
  without_counts.node_counts.clear();
  without_counts.edge_counts.clear();
  // The first sample has no counts and must drop out of both the sum and the divisor.
  const FitResult fit = fixture_fit({without_counts, fixture_sample(1.5), fixture_sample(kInf)});
  const double a = hand_score(1.5, 0.5);
  const double b = hand_score(kInf, 0.5);
  // Probabilities are averaged, not their logs, and the divisor is 2 although the fit holds three
  // samples.
  EXPECT_NEAR(fit.log_posterior_predictive(kTest, 0.5), std::log((std::exp(a) + std::exp(b)) / 2),
              1e-12);
}

TEST(PosteriorPredictive, DefaultRatioIsTestOverTrainingWeight) {
  const FitResult fit = fixture_fit({fixture_sample(1.5)});
  // Test degrees sum to 6, training block counts to 10.
  EXPECT_EQ(fit.log_posterior_predictive(kTest, std::nullopt),
            fit.log_posterior_predictive(kTest, 6.0 / 10.0));
}

TEST(PosteriorPredictive, NothingToScore) {
  SampleState without_counts = fixture_sample(1.5);
  without_counts.node_counts.clear();
  without_counts.edge_counts.clear();
  const FitResult uncounted = fixture_fit({without_counts});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty test set scores 0, the log of probability 1, before f or the counts matter: neither
  // the NaN ratio nor the absent training counts has an effect.
  EXPECT_EQ(uncounted.log_posterior_predictive({}, nan), 0.0);
  EXPECT_EQ(uncounted.log_posterior_predictive({}, std::nullopt), 0.0);
  EXPECT_EQ(FitResult(4, {}).log_posterior_predictive(kTest, std::nullopt), 0.0);
  // With edges to score but no sample that can score them the result is NaN, unlike the fit
  // without samples above, which gives 0.
  EXPECT_TRUE(std::isnan(uncounted.log_posterior_predictive(kTest, 0.5)));
  // A group label no node carries: its Dirichlet-multinomial term is undefined.
  EXPECT_TRUE(std::isnan(
      log_posterior_predictive_at_point(4, kTrain, kTest, {0, 0, 2, 2}, 0.6, 0.2, 2, 3, 1.5, 0.5)));
}

TEST(PosteriorPredictive, ScoringErrors) {
  const FitResult fit = fixture_fit({fixture_sample(1.5)});
  const std::string out_of_range = "test edge contains out-of-range node index";
  expect_failure<std::runtime_error>(
      [&] {
        // The first edge is valid and the second names node 4, one past the last index, so
        // checking must go beyond the first edge.
        fit.log_posterior_predictive({{0, 1, 1.0}, {0, 4, 1.0}}, 0.5);
      },
      out_of_range);
  expect_failure<std::runtime_error>(
      [&] {
        fit.log_posterior_predictive({{-1, 1, 1.0}}, std::nullopt);
      },
      out_of_range);
  expect_failure<std::runtime_error>(
      [&] {
        // A loop needs an even weight here, since its weight counts edge ends and one end alone is
        // not a loop.
        fit.log_posterior_predictive({{2, 2, 1.0}}, 0.5);
      },
      "log_factorial2 called with odd integer: 1");
  EXPECT_THROW(fit.log_posterior_predictive({{0, 1, 1e12}}, 0.5), std::runtime_error);
  // -0.25 would round to zero, yet it is rejected, so the test applies to the weight as given and
  // not to a rounded count.
  for (const double weight : {-1.0, -0.25, std::nan(""), kInf}) {
    expect_failure<std::invalid_argument>(
        [&] {
          fit.log_posterior_predictive({{0, 1, 1.0}, {1, 2, weight}}, 0.5);
        },
        "test edge (1, 2) has weight " + std::to_string(weight) +
            ", which is not a finite non-negative number");
  }
  // Node indices are checked before weights.
  expect_failure<std::runtime_error>(
      [&] {
        // The bad weight stands first and the bad index second, so the index message can win just
        // when indices are checked for the whole list beforehand.
        fit.log_posterior_predictive({{0, 1, -1.0}, {0, 4, 1.0}}, 0.5);
      },
      out_of_range);

  const std::string no_edges = "training graph has no edges; cannot compute default f";
  // The default f divides by the training weight, so absent counts and counts that sum to zero
  // must end in the same error.
  SampleState without_counts = fixture_sample(1.5);
  without_counts.node_counts.clear();
  without_counts.edge_counts.clear();
  expect_failure<std::runtime_error>(
      [&] { fixture_fit({without_counts}).log_posterior_predictive(kTest, std::nullopt); },
      no_edges);
  SampleState zero_counts = fixture_sample(1.5);
  zero_counts.edge_counts = {{0, 0}, {0, 0}};
  expect_failure<std::runtime_error>(
      [&] { fixture_fit({zero_counts}).log_posterior_predictive(kTest, std::nullopt); }, no_edges);
}

TEST(PosteriorPredictive, InconsistentSampleThrows) {
  SampleState short_partition = fixture_sample(1.5);
  short_partition.partition.pop_back();
  SampleState label_beyond_groups = fixture_sample(1.5);
  label_beyond_groups.partition[3] = 2;
  SampleState ragged_counts = fixture_sample(1.5);
  ragged_counts.edge_counts[1].pop_back();
  // The samples break one rule each: a label for every node, labels below num_groups, and a square
  // count table.
  for (const SampleState& sample : {short_partition, label_beyond_groups, ragged_counts}) {
    EXPECT_THROW(fixture_fit({sample}).log_posterior_predictive(kTest, 0.5), std::runtime_error);
  }
  FitResult without_degrees(4, {fixture_sample(1.5)});
  EXPECT_THROW(without_degrees.log_posterior_predictive(kTest, 0.5), std::runtime_error);
}

TEST(PosteriorPredictive, PointInputValidation) {
  struct Case {
    std::int32_t num_nodes;
    EdgeList train;
    std::vector<std::int32_t> partition;
    std::string message;
  };
  // Each row is meant to trip one check. In the last, both weights of 2e9 fit a 32-bit integer,
  // whose maximum is about 2.147e9, but the single group puts them in one block, where the sum of
  // 4e9 does not fit.
  const std::vector<Case> cases{
      {-1, {}, {}, "num_nodes must be non-negative"},
      {4, kTrain, {0, 0, 1}, "partition must have exactly num_nodes labels"},
      {4, kTrain, {0, -1, 1, 1}, "partition labels must be non-negative"},
      {4,
       kTrain,
       {0, 0, 1, std::numeric_limits<std::int32_t>::max()},
       "partition labels must be below 8192"},
      {4, {{0, 1, 1.0}, {1, 4, 1.0}}, kPartition, "training edge contains out-of-range node index"},
      {4, {{-1, 1, 1.0}}, kPartition, "training edge contains out-of-range node index"},
      {4,
       {{0, 1, 1e300}},
       kPartition,
       "training edge weight cannot be rounded to a 32-bit integer"},
      {4,
       {{0, 1, std::nan("")}},
       kPartition,
       "training edge weight cannot be rounded to a 32-bit integer"},
      {4,
       {{0, 1, 2e9}, {0, 2, 2e9}},
       {0, 0, 0, 0},
       "training edge weights overflow a 32-bit block count"},
  };
  for (const Case& c : cases) {
    // Bad point input raises invalid_argument, while the fit's own method reports inconsistent
    // samples as runtime_error. Callers that catch by type depend on the difference.
    expect_failure<std::invalid_argument>(
        [&] {
          log_posterior_predictive_at_point(c.num_nodes, c.train, kTest, c.partition, 0.6, 0.2, 2,
                                            3, 1.5, 0.5);
        },
        c.message);
  }
}

}  // namespace
}  // namespace vorn
