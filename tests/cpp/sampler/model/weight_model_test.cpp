// The weights' description length of a pair of groups is minus the log of
// the marginal likelihood of its weights: weight_marginals.hpp takes that
// integral numerically over the distribution's parameters under the prior,
// from the densities themselves, never from the closed forms the scorer uses.

#include "sampler/model/weight_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/log_combinatorics.hpp"
#include "sampler/model/weight_marginals.hpp"

namespace vorn::test {
namespace {

// The graph's weights set each prior's scale; the pair's weights are a subset.
const std::vector<double> kRealWeights{0.3, 1.7, 0.9, 2.4, 0.6, 1.1, 3.2, 0.45};
const std::vector<double> kPairReals{1.7, 2.4, 3.2};
const std::vector<double> kSignedWeights{-0.8, 0.3, 1.2, -0.1, 0.7, -1.5, 0.4};
const std::vector<double> kPairSigned{-0.8, -1.5, -0.1, 0.3};
const std::vector<double> kWholeWeights{1, 3, 2, 7, 1, 1, 4, 2};
const std::vector<double> kPairWholes{3, 7, 4, 1};

WeightSums sums_of(const WeightModel& model, const std::vector<double>& weights) {
  WeightSums sums;
  for (const double w : weights) sums += model.edge_sums(w);
  return sums;
}

double code_length(const WeightModel& model, const std::vector<double>& weights) {
  double constant = 0.0;
  for (const double w : weights) constant += model.edge_constant(w);
  return model.pair_term(sums_of(model, weights)) + constant;
}

// A pair of one edge, a few, and every edge of the graph.
TEST(WeightModel, PairTermIsMinusTheLogOfTheIntegratedLikelihood) {
  const struct {
    WeightKind kind;
    const std::vector<double>& all;
    const std::vector<double>& pair;
  } cases[] = {
      {WeightKind::exponential, kRealWeights, kPairReals},
      {WeightKind::normal, kSignedWeights, kPairSigned},
      {WeightKind::log_normal, kRealWeights, kPairReals},
      {WeightKind::geometric, kWholeWeights, kPairWholes},
      {WeightKind::poisson, kWholeWeights, kPairWholes},
  };
  for (const auto& c : cases) {
    const WeightModel model(c.kind, c.all);
    for (const std::vector<double>& weights : {std::vector<double>{c.pair[0]}, c.pair, c.all}) {
      EXPECT_NEAR(code_length(model, weights), integrated_code_length(model, weights), 1e-8)
          << weight_kind_name(c.kind) << ", " << weights.size() << " edges";
    }
  }
}

// Scaling every weight by c shifts each pair's code length of the real models
// by (its edges) * ln c, so every partition by the same amount.
TEST(WeightModel, RealModelsShiftByTheUnitAlone) {
  for (const WeightKind kind :
       {WeightKind::exponential, WeightKind::normal, WeightKind::log_normal}) {
    const std::vector<double>& all = kind == WeightKind::normal ? kSignedWeights : kRealWeights;
    const std::vector<double>& pair = kind == WeightKind::normal ? kPairSigned : kPairReals;
    for (const double c : {10.0, 0.001}) {
      std::vector<double> scaled_all;
      std::vector<double> scaled_pair;
      for (const double w : all) scaled_all.push_back(c * w);
      for (const double w : pair) scaled_pair.push_back(c * w);
      const WeightModel model(kind, all);
      const WeightModel scaled(kind, scaled_all);
      EXPECT_NEAR(code_length(scaled, scaled_pair),
                  code_length(model, pair) + static_cast<double>(pair.size()) * std::log(c), 1e-9)
          << weight_kind_name(kind) << " x " << c;
    }
  }
}

TEST(WeightModel, RefusesWeightsOutsideTheSupport) {
  const struct {
    WeightKind kind;
    std::vector<double> weights;
    std::string message;
  } cases[] = {
      {WeightKind::exponential, {1.0, 0.0}, "positive weights"},
      {WeightKind::log_normal, {1.0, -2.0}, "positive weights"},
      {WeightKind::geometric, {1.0, 2.5}, "whole-number weights of at least 1"},
      {WeightKind::poisson, {0.0, 2.0}, "whole-number weights of at least 1"},
      {WeightKind::normal, {1.0, NAN}, "finite weights"},
      {WeightKind::normal, {2.0, 2.0}, "not all equal"},
      {WeightKind::exponential, {}, "at least one edge"},
      {WeightKind::exponential, {1e308, 1e308}, "cannot sum weights this large"},
      {WeightKind::normal, {-1e200, 1e200}, "cannot sum weights this large"},
  };
  for (const auto& c : cases) {
    try {
      const WeightModel model(c.kind, c.weights);
      ADD_FAILURE() << weight_kind_name(c.kind) << " accepted its weights";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Whole-number weights whose sums pass the range of int (Python hands over
// any whole double below 2^53) are scored by lgamma, not a wrapped integer.
TEST(WeightModel, CountsBeyondTheRangeOfIntAreScored) {
  const std::vector<double> heavy{4e9, 3e9, 2.0};
  const WeightModel geometric(WeightKind::geometric, heavy);
  const WeightSums sums = sums_of(geometric, heavy);
  const double y = (4e9 - 1.0) + (3e9 - 1.0) + (2.0 - 1.0);
  EXPECT_NEAR(geometric.pair_term(sums),
              -(log_gamma(4.0) + log_gamma(y + 1.0) - log_gamma(4.0 + y + 1.0)), 1e-6);
  const WeightModel poisson(WeightKind::poisson, heavy);
  EXPECT_TRUE(std::isfinite(code_length(poisson, heavy)));
}

TEST(WeightModel, NamesRoundTripAndAPairWithoutEdgesCostsNothing) {
  for (const char* name :
       {"count", "exponential", "normal", "log-normal", "geometric", "poisson"}) {
    const auto kind = weight_kind_named(name);
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(weight_kind_name(*kind), name);
    if (*kind != WeightKind::count) {
      const std::vector<double>& weights =
          *kind == WeightKind::geometric || *kind == WeightKind::poisson ? kWholeWeights
                                                                         : kRealWeights;
      EXPECT_EQ(WeightModel(*kind, weights).pair_term(WeightSums{}), 0.0) << name;
    }
  }
  EXPECT_FALSE(weight_kind_named("lognormal").has_value());
  EXPECT_FALSE(WeightModel().scores_weights());
}

}  // namespace
}  // namespace vorn::test
