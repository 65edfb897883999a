// The weights' description length of a pair of groups is minus the log of
// the marginal likelihood of its weights: here that integral is taken
// numerically over the distribution's parameters under the prior, from the
// densities themselves, never from the closed forms the scorer uses.

#include "sampler/model/weight_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/log_combinatorics.hpp"

namespace vorn::test {
namespace {

// The graph's weights set each prior's scale; the pair's weights are a subset.
const std::vector<double> kRealWeights{0.3, 1.7, 0.9, 2.4, 0.6, 1.1, 3.2, 0.45};
const std::vector<double> kPairReals{1.7, 2.4, 3.2};
const std::vector<double> kSignedWeights{-0.8, 0.3, 1.2, -0.1, 0.7, -1.5, 0.4};
const std::vector<double> kPairSigned{-0.8, -1.5, -0.1, 0.3};
const std::vector<double> kWholeWeights{1, 3, 2, 7, 1, 1, 4, 2};
const std::vector<double> kPairWholes{3, 7, 4, 1};

// The trapezoid rule on a uniform grid of `steps` intervals.
double integral(double low, double high, int steps, const std::function<double(double)>& f) {
  const double h = (high - low) / steps;
  double sum = 0.5 * (f(low) + f(high));
  for (int i = 1; i < steps; ++i) sum += f(low + i * h);
  return sum * h;
}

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

double normal_density(double x, double mean, double variance) {
  return std::exp(-0.5 * (x - mean) * (x - mean) / variance) /
         std::sqrt(2.0 * std::numbers::pi * variance);
}

// Normal data under sigma^2 ~ InvGamma(1, v), mu | sigma^2 ~ N(m, sigma^2),
// over log sigma^2 and mu.
double normal_marginal(const std::vector<double>& data, double m, double v) {
  return integral(-12.0, 8.0, 1600, [&](double log_variance) {
    const double variance = std::exp(log_variance);
    // InvGamma(1, v) in log sigma^2: v / sigma^2 * exp(-v / sigma^2).
    const double prior = v / variance * std::exp(-v / variance);
    const double sd = std::sqrt(variance);
    const double inner = integral(m - 12.0 * sd - 6.0, m + 12.0 * sd + 6.0, 1600, [&](double mu) {
      double likelihood = normal_density(mu, m, variance);
      for (const double x : data) likelihood *= normal_density(x, mu, variance);
      return likelihood;
    });
    return prior * inner;
  });
}

TEST(WeightModel, PairTermIsMinusTheLogOfTheIntegratedLikelihood) {
  {
    const WeightModel model(WeightKind::exponential, kRealWeights);
    const double scale = model.prior_scale();  // rate ~ Gamma(1, scale)
    const double marginal = integral(-25.0, 6.0, 40000, [&](double u) {
      const double rate = std::exp(u);
      double value = scale * std::exp(-scale * rate) * rate;  // prior times the Jacobian
      for (const double x : kPairReals) value *= rate * std::exp(-rate * x);
      return value;
    });
    EXPECT_NEAR(code_length(model, kPairReals), -std::log(marginal), 1e-6) << "exponential";
  }
  {
    const WeightModel model(WeightKind::normal, kSignedWeights);
    const double marginal =
        normal_marginal(kPairSigned, model.prior_location(), model.prior_scale());
    EXPECT_NEAR(code_length(model, kPairSigned), -std::log(marginal), 1e-4) << "normal";
  }
  {
    const WeightModel model(WeightKind::log_normal, kRealWeights);
    std::vector<double> logs;
    double jacobian = 1.0;
    for (const double x : kPairReals) {
      logs.push_back(std::log(x));
      jacobian /= x;
    }
    const double marginal =
        jacobian * normal_marginal(logs, model.prior_location(), model.prior_scale());
    EXPECT_NEAR(code_length(model, kPairReals), -std::log(marginal), 1e-4) << "log-normal";
  }
  {
    const WeightModel model(WeightKind::geometric, kWholeWeights);
    const double marginal = integral(0.0, 1.0, 200000, [&](double p) {
      double value = 1.0;
      for (const double x : kPairWholes) value *= p * std::pow(1.0 - p, x - 1.0);
      return value;
    });
    EXPECT_NEAR(code_length(model, kPairWholes), -std::log(marginal), 1e-6) << "geometric";
  }
  {
    const WeightModel model(WeightKind::poisson, kWholeWeights);
    const double mean = model.prior_scale();  // rate ~ Exp(mean)
    const double marginal = integral(-25.0, 6.0, 40000, [&](double u) {
      const double rate = std::exp(u);
      double value = std::exp(-rate / mean) / mean * rate;
      for (const double x : kPairWholes) {
        const int y = static_cast<int>(x) - 1;
        value *= std::exp(y * std::log(rate) - rate - log_factorial(y));
      }
      return value;
    });
    EXPECT_NEAR(code_length(model, kPairWholes), -std::log(marginal), 1e-6) << "poisson";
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
