/*
 * Turns edge weights into description-length terms for groups of edges. The constructor checks the
 * weights and derives the prior from the complete list; afterwards edge_sums maps a single weight
 * to a triple that is added up per pair of groups, and pair_term and pair_parameters read nothing
 * but such a triple and the prior. Triples must come from the same model that later scores them,
 * because t depends on the kind and, for the normal kinds, is centred on location_. The weights'
 * full length is the pair terms plus edge_constant over the edges.
 */
#include "sampler/model/weight_model.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "numeric/log_combinatorics.hpp"

namespace vorn {

namespace {

// Both name lookups scan this table. A kind without an entry could not be parsed, and
// weight_kind_name would report it as "count".
constexpr std::array<std::pair<WeightKind, std::string_view>, 6> kNames{{
    {WeightKind::count, "count"},
    {WeightKind::exponential, "exponential"},
    {WeightKind::normal, "normal"},
    {WeightKind::log_normal, "log-normal"},
    {WeightKind::geometric, "geometric"},
    {WeightKind::poisson, "poisson"},
}};

// Below 2^53 a double holds whole numbers exactly, so the later x - 1 loses nothing.
bool is_whole_at_least_one(double x) { return x >= 1.0 && x == std::floor(x) && x < 0x1p53; }

// ln y! of a whole number held in a double (a sum of x - 1, which can pass
// the range of int): from the factorial table where it reaches.
double log_factorial_of(double y) {
  // Below 2^30 the rounded value fits an int; above it ln y! is taken as ln Gamma(y + 1).
  constexpr double kTableReach = 1 << 30;
  return y < kTableReach ? log_factorial(static_cast<int>(std::llround(y))) : log_gamma(y + 1.0);
}

void check_support(WeightKind kind, double x) {
  const auto refuse = [&](const char* what) {
    throw std::invalid_argument("the " + std::string(weight_kind_name(kind)) +
                                " weight model needs " + what + ", got the weight " +
                                std::to_string(x));
  };
  // This comes first because infinity would pass the positivity test below. The count and normal
  // kinds have no further condition, so zero and negative weights pass.
  if (!std::isfinite(x)) refuse("finite weights");
  switch (kind) {
    case WeightKind::exponential:
    case WeightKind::log_normal:
      if (!(x > 0.0)) refuse("positive weights");
      break;
    case WeightKind::geometric:
    case WeightKind::poisson:
      if (!is_whole_at_least_one(x)) refuse("whole-number weights of at least 1");
      break;
    case WeightKind::count:
    case WeightKind::normal:
      break;
  }
}

// ln Gamma(m / 2) for m >= 2 from the factorial table, without an lgamma
// call on the hot path: for odd m = 2k + 3, Gamma(k + 3/2) =
// (2k + 2)! sqrt(pi) / (4^(k + 1) (k + 1)!).
double log_gamma_of_half(std::int32_t m) {
  // Even m gives a plain factorial: m = 6 is Gamma(3) = 2! = 2.
  if (m % 2 == 0) return log_factorial(m / 2 - 1);
  // For m = 5, k = 1 and the formula gives 4! sqrt(pi) / (16 * 2!) = 0.75 sqrt(pi), which is
  // Gamma(5/2).
  const int k = (m - 3) / 2;
  return log_factorial(2 * k + 2) - log_factorial(k + 1) - (k + 1) * std::log(4.0) +
         0.5 * std::log(std::numbers::pi);
}

}  // namespace

std::optional<WeightKind> weight_kind_named(std::string_view name) {
  for (const auto& [kind, kind_name] : kNames) {
    if (kind_name == name) return kind;
  }
  return std::nullopt;
}

std::string_view weight_kind_name(WeightKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "count";
}

WeightModel::WeightModel(WeightKind kind, std::span<const double> weights) : kind_(kind) {
  // The count reading returns before looking at the weights, so an empty list is accepted here.
  if (kind == WeightKind::count) return;
  if (weights.empty()) throw std::invalid_argument("a weight model needs at least one edge");
  double sum = 0.0;
  for (const double x : weights) {
    // The support check must precede the logarithm on the next line, which needs a positive
    // weight.
    check_support(kind, x);
    sum += kind == WeightKind::log_normal ? std::log(x) : x;
  }
  const double n = static_cast<double>(weights.size());
  const double mean = sum / n;
  switch (kind) {
    case WeightKind::exponential:
      scale_ = mean;
      break;
    case WeightKind::normal:
    case WeightKind::log_normal: {
      location_ = mean;
      double squares = 0.0;
      for (const double x : weights) {
        const double d = (kind == WeightKind::log_normal ? std::log(x) : x) - mean;
        squares += d * d;
      }
      // The variance divides by n, not n - 1: weights 1 and 3 give mean 2, squares 2 and scale 1.
      // A single edge has variance 0 and is refused below.
      scale_ = squares / n;
      if (!(scale_ > 0.0)) {
        throw std::invalid_argument("the " + std::string(weight_kind_name(kind)) +
                                    " weight model needs weights that are not all equal");
      }
      break;
    }
    // The Beta(1, 1) prior has no scale to set, so scale_ keeps its default.
    case WeightKind::geometric:
      break;
    case WeightKind::poisson:
      // Weights 1, 2 and 6 have mean 3 and give scale 2. When all are 1 the difference is 0, and
      // pair_term's 1 / scale_ would divide by zero without the fallback.
      scale_ = mean - 1.0 > 0.0 ? mean - 1.0 : 1.0;
      break;
    case WeightKind::count:
      break;
  }
  // Weights near the largest double sum or square past it.
  if (!std::isfinite(sum) || !std::isfinite(scale_)) {
    throw std::invalid_argument("the " + std::string(weight_kind_name(kind)) +
                                " weight model cannot sum weights this large");
  }
}

WeightSums WeightModel::edge_sums(double weight) const {
  double t = 0.0;
  switch (kind_) {
    case WeightKind::count:
      return {};
    case WeightKind::exponential:
      t = weight;
      break;
    case WeightKind::normal:
      t = weight - location_;
      break;
    case WeightKind::log_normal:
      t = std::log(weight) - location_;
      break;
    case WeightKind::geometric:
    case WeightKind::poisson:
      t = weight - 1.0;
      break;
  }
  // Under the normal model with location 2, a weight of 5 gives {1, 3, 9}.
  return {1, t, t * t};
}

double WeightModel::edge_constant(double weight) const {
  switch (kind_) {
    case WeightKind::log_normal:
      return std::log(weight);
    case WeightKind::poisson:
      return log_factorial_of(weight - 1.0);
    default:
      return 0.0;
  }
}

// The normal model of the per-edge values t = x - m, with kappa_0 = 1,
// alpha_0 = 1 and beta_0 = v: beta_n = v + (S2 - S1^2 / kappa_n) / 2.
double WeightModel::normal_term(const WeightSums& s) const {
  const double n = s.edges;
  const double kappa_n = 1.0 + n;
  const double alpha_n = 1.0 + 0.5 * n;
  double spread = s.sum_squares - s.sum * s.sum / kappa_n;
  if (spread < 0.0) spread = 0.0;  // rounding of sums that are exactly 0 in theory
  const double beta_n = scale_ + 0.5 * spread;
  // The first argument is edges + 2 because alpha_n = (n + 2) / 2. The prior's own ln
  // Gamma(alpha_0) and ln kappa_0 are both 0 and so do not appear, while alpha_0 ln beta_0 is just
  // ln scale_.
  const double log_p = log_gamma_of_half(s.edges + 2) + std::log(scale_) -
                       alpha_n * std::log(beta_n) - 0.5 * std::log(kappa_n) -
                       0.5 * n * std::log(2.0 * std::numbers::pi);
  return -log_p;
}

double WeightModel::pair_term(const WeightSums& s) const {
  // Subtracting sums can leave a rounding residue in `sum` after the last edge is gone; returning
  // here keeps it out of the score.
  if (s.edges == 0) return 0.0;
  switch (kind_) {
    case WeightKind::count:
      return 0.0;
    // The likelihood is scale * n! / (scale + S)^(n + 1). With scale 2 and one edge of weight 2 it
    // is 2 / 16, so the term is ln 8.
    case WeightKind::exponential: {
      const double log_p =
          std::log(scale_) + log_factorial(s.edges) - (1.0 + s.edges) * std::log(scale_ + s.sum);
      return -log_p;
    }
    case WeightKind::normal:
    case WeightKind::log_normal:
      return normal_term(s);
    // This is the Beta function B(n + 1, S + 1). Weights 1 and 2 have n = 2 and S = 1, giving 2!
    // 1! / 4! = 1/12.
    case WeightKind::geometric: {
      return -(log_factorial(s.edges) + log_factorial_of(s.sum) -
               log_factorial_of(s.edges + s.sum + 1.0));
    }
    case WeightKind::poisson: {
      const double rate = 1.0 / scale_;
      // The product of the (x - 1)! is left out here, since edge_constant carries it.
      return -(std::log(rate) + log_factorial_of(s.sum) - (1.0 + s.sum) * std::log(rate + s.edges));
    }
  }
  return 0.0;
}

WeightPairParameters WeightModel::pair_parameters(const WeightSums& s) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (s.edges == 0) return {nan, nan};
  const double n = s.edges;
  switch (kind_) {
    case WeightKind::count:
      return {nan, nan};
    case WeightKind::exponential:
      return {(scale_ + s.sum) / n, nan};
    case WeightKind::normal:
    case WeightKind::log_normal: {
      const double kappa_n = 1.0 + n;
      double spread = s.sum_squares - s.sum * s.sum / kappa_n;
      if (spread < 0.0) spread = 0.0;
      // The mean of the inverse gamma posterior is beta_n / (alpha_n - 1), and alpha_n - 1 is n /
      // 2, above 0 for at least one edge.
      const double variance = (scale_ + 0.5 * spread) / (0.5 * n);
      // The sums are centred, so location_ is added back.
      const double mean = location_ + s.sum / kappa_n;
      if (kind_ == WeightKind::normal) return {mean, variance};
      return {std::exp(mean + 0.5 * variance), variance};
    }
    case WeightKind::geometric:
      // The leading 1 undoes the shift in t = x - 1. Weights 1 and 3 have S = 2 and n = 2, giving
      // 1 + 3/2 = 2.5.
      return {1.0 + (1.0 + s.sum) / n, nan};
    case WeightKind::poisson:
      return {1.0 + (1.0 + s.sum) / (1.0 / scale_ + n), nan};
  }
  return {nan, nan};
}

}  // namespace vorn
