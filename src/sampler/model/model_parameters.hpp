#pragma once
// The continuous parameters of the model and which of them a chain may move:
// what a model name stands for (with NaN variations that each chain draws
// and negative densities that each chain estimates from its start), what a
// sampler holds, and the point a sample records.

namespace vorn {

struct ModelParameters {
  // Assortative: one density within groups and one between; otherwise one
  // density for every pair of groups (density_out follows density_in).
  bool assortative = true;
  double variation_in = 0.0;
  bool variation_in_fixed = false;
  double variation_out = 0.0;
  bool variation_out_fixed = false;
  double degree_correction = 0.0;
  bool degree_correction_fixed = true;
  // A negative density_in: estimated from the starting partition.
  double density_in = -1.0;
  double density_out = -1.0;
};

}  // namespace vorn
