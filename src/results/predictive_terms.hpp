#pragma once
// The per-block and per-node pieces of the posterior-predictive probability of
// test edges, shared by the scoring of an edge set and of single node pairs.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/concentration_limits.hpp"
#include "numeric/log_combinatorics.hpp"
#include "results/sample_state.hpp"

namespace vorn::predictive {

// The negative binomial of one block pair's test weight: a gamma-Poisson rate
// with prior mean density x node pairs, updated by the training count and
// scaled by f.
struct BlockCount {
  double mean;
  double concentration;  // training count + prior concentration
};

inline BlockCount block_count(const SampleState& sample, std::int32_t r, std::int32_t s, double f) {
  const auto at = [](std::int32_t index) { return static_cast<std::size_t>(index); };
  const double size_r = sample.node_counts[at(r)];
  double prior_mean;
  double training_count;
  double concentration;
  if (r == s) {
    prior_mean = size_r * (sample.density_in * size_r) * 0.5;
    training_count = sample.edge_counts[at(r)][at(r)] * 0.5;
    concentration = sample.concentration_in;
  } else {
    prior_mean = (size_r * sample.density_out) * sample.node_counts[at(s)];
    training_count = sample.edge_counts[at(r)][at(s)];
    concentration = sample.concentration_out;
  }
  double mean;
  if (prior_mean + concentration <= 0) {
    mean = 0.0;
  } else if (concentration > kPoissonConcentration) {
    mean = f * prior_mean;
  } else {
    mean = ((f * (training_count + concentration)) * prior_mean) / (prior_mean + concentration);
  }
  return {mean, training_count + concentration};
}

// The spread of each group's test degree over its nodes: Dirichlet-multinomial
// with weight Q + training degree per node, or the equal-probability
// multinomial when Q is effectively infinite. A node or group without test
// degree contributes nothing.
class DegreeSpread {
 public:
  explicit DegreeSpread(const SampleState& sample)
      : q_(sample.degree_correction_concentration < kMinConcentration
               ? kMinConcentration
               : sample.degree_correction_concentration),
        multinomial_(q_ > kMultinomialConcentration) {}

  // Each adds its term to `log_probability` in the scoring's own order of
  // operations, so that a sum built from them is the same double.
  void add_node(double& log_probability, double training_degree, double test_degree) const {
    if (multinomial_) {
      log_probability -= log_gamma(1 + test_degree);
    } else {
      log_probability +=
          log_binom(training_degree + test_degree + q_ - 1, q_ + training_degree - 1);
    }
  }

  void add_group(double& log_probability, double training_total, double test_total,
                 std::int32_t size) const {
    if (multinomial_) {
      if (size > 1) {
        log_probability -= std::log(static_cast<double>(size)) * test_total;
      }
      log_probability += log_gamma(1 + test_total);
    } else {
      log_probability -=
          log_binom(training_total + test_total + size * q_ - 1, training_total + size * q_ - 1);
    }
  }

 private:
  double q_;
  bool multinomial_;
};

}  // namespace vorn::predictive
