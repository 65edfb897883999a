#pragma once
// All posterior samples of a fit, with the training graph's weighted degrees,
// and the summaries and scores computed from them on demand.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "numeric/edge.hpp"
#include "results/convergence.hpp"
#include "results/sample_state.hpp"

namespace vorn {

// How a test self-loop of weight w counts: once at its node, its weight
// rounded to an even count (the module's scoring of test edges), or as a
// training self-loop counts, w loops making 2w edge ends at the node.
enum class TestSelfLoops { counted_once, as_in_training };

class FitResult {
 public:
  FitResult(std::int32_t num_nodes, std::vector<SampleState> samples);

  void set_training_degrees(const std::vector<double>& degrees);

  // Point summaries.
  std::size_t best_index() const;
  double mdl_value() const;
  std::vector<std::int32_t> mdl_partition() const;
  std::vector<double> coincidence_matrix() const;  // N x N, row-major
  std::vector<std::int32_t> consensus_partition() const;

  // Posterior-predictive log-probability of held-out edges.
  double log_posterior_predictive(const EdgeList& test_edges, std::optional<double> f,
                                  TestSelfLoops self_loops = TestSelfLoops::counted_once) const;

  std::int32_t num_nodes;
  std::vector<SampleState> samples;
  std::vector<double> training_degrees;
  // Set by a schedule that ran until the chains agreed.
  std::optional<AgreementReport> agreement_report;
};

// Scores test edges against one given partition and parameter point.
double log_posterior_predictive_at_point(std::int32_t num_nodes, const EdgeList& train_edges,
                                         const EdgeList& test_edges,
                                         const std::vector<std::int32_t>& partition,
                                         double density_in, double density_out,
                                         double concentration_in, double concentration_out,
                                         double degree_correction_concentration, double f);

}  // namespace vorn
