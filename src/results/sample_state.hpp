#pragma once
// One recorded posterior sample: a snapshot of a sampler's partition,
// parameters and description-length terms, optionally with its block counts.

#include <cstdint>
#include <vector>

namespace vorn {

struct SampleState {
  std::int32_t chain_id = 0;
  std::vector<std::int32_t> partition;
  std::int32_t num_groups = 0;
  double density_in = 0.0;
  double density_out = 0.0;
  double variation_in = 0.0;
  double variation_out = 0.0;
  double degree_correction = 0.0;
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;
  double H_A_G_b = 0.0;
  // The weights' term under a weight model other than the count reading, in
  // the description length; 0 otherwise.
  double H_w = 0.0;
  double description_length = 0.0;
  // Both empty unless the fit stores posterior-predictive data.
  std::vector<std::int32_t> node_counts;
  std::vector<std::vector<std::int32_t>> edge_counts;
  double concentration_in = 0.0;
  double concentration_out = 0.0;
  double degree_correction_concentration = 0.0;
};

}  // namespace vorn
