#pragma once
// What an edge's weight means. Under the "count" reading a weight is that
// many parallel edges, and the block model scores them as edge counts. Under
// every other reading the block model scores the graph's structure alone
// (which pairs are joined), and each edge's weight is a draw from a
// distribution whose parameters belong to its pair of groups, integrated out
// under a conjugate prior. The weights' description length is then the sum
// over pairs of groups with edges of minus the log marginal likelihood of the
// pair's weights, plus a term per edge that no partition changes.
//
// A pair's weights enter only through sufficient statistics of a per-edge
// value t (the weight, its logarithm or the weight minus one): the number of
// edges, the sum of t and the sum of t squared.
//
// The priors are proper, and their scale is set from the weights of the whole
// graph (the mean, and the variance where the model has one): the description
// length is a code length given those few global numbers, whose own cost does
// not depend on the partition. It follows that multiplying every weight by a
// constant c shifts the description length of the real models by
// (number of edges) * ln c and leaves the posterior over partitions unchanged.
//   exponential  x > 0:  x ~ Exp(rate), rate ~ Gamma(1, mean weight)
//   normal       any x:  x ~ N(mu, sigma^2), sigma^2 ~ InvGamma(1, v),
//                        mu | sigma^2 ~ N(m, sigma^2), with m and v the mean
//                        and variance of all weights
//   log-normal   x > 0:  the normal model of ln x, plus the Jacobian ln x
//   geometric    x >= 1 whole: x - 1 ~ Geometric(p), p ~ Beta(1, 1)
//   poisson      x >= 1 whole: x - 1 ~ Poisson(rate), rate ~ Exp(mean 1 / y),
//                        with y the mean of x - 1 (1 when every weight is 1)

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

enum class WeightKind { count, exponential, normal, log_normal, geometric, poisson };

// "count", "exponential", "normal", "log-normal", "geometric", "poisson".
std::optional<WeightKind> weight_kind_named(std::string_view name);
std::string_view weight_kind_name(WeightKind kind);

// The weights of the edges of one pair of groups, through the per-edge value
// t: their number, the sum of t and the sum of t squared.
struct WeightSums {
  std::int32_t edges = 0;
  double sum = 0.0;
  double sum_squares = 0.0;

  WeightSums& operator+=(const WeightSums& o) {
    edges += o.edges;
    sum += o.sum;
    sum_squares += o.sum_squares;
    return *this;
  }
  WeightSums& operator-=(const WeightSums& o) {
    edges -= o.edges;
    sum -= o.sum;
    sum_squares -= o.sum_squares;
    return *this;
  }
  friend WeightSums operator+(WeightSums a, const WeightSums& b) { return a += b; }
  friend WeightSums operator-(WeightSums a, const WeightSums& b) { return a -= b; }
};

// The posterior mean of a pair's weight distribution: its mean weight, and
// the second parameter where the distribution has one (the variance of the
// weight, or of its logarithm for the log-normal model; NaN otherwise).
struct WeightPairParameters {
  double mean = 0.0;
  double spread = 0.0;
};

class WeightModel {
 public:
  // The count reading: no weight term.
  WeightModel() = default;
  // The model `kind` with its prior scaled to `weights` (every edge once).
  // Throws std::invalid_argument for a weight outside the model's support
  // (naming it), for no weights, and for constant weights under the normal
  // and log-normal models, whose prior scale would vanish.
  WeightModel(WeightKind kind, std::span<const double> weights);

  WeightKind kind() const { return kind_; }
  // False for the count reading, whose weights are edge counts.
  bool scores_weights() const { return kind_ != WeightKind::count; }

  // What one edge of weight `weight` adds to its pair's sums.
  WeightSums edge_sums(double weight) const;
  // The part of an edge's description length that no partition changes (the
  // Jacobian of the log-normal model, ln (x - 1)! of the Poisson model).
  double edge_constant(double weight) const;
  // Minus the log marginal likelihood of a pair's weights; 0 for no edges.
  double pair_term(const WeightSums& sums) const;
  // The posterior mean of the pair's distribution parameters.
  WeightPairParameters pair_parameters(const WeightSums& sums) const;

  // The prior's scale: the location (normal models) and the scale or
  // variance it was set from.
  double prior_location() const { return location_; }
  double prior_scale() const { return scale_; }

 private:
  double normal_term(const WeightSums& sums) const;

  WeightKind kind_ = WeightKind::count;
  double location_ = 0.0;  // m of the normal models (the per-edge value is t - m)
  double scale_ = 1.0;     // mean weight, variance v, or mean of x - 1
};

}  // namespace vorn
