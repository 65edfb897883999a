#pragma once
// The model presets: the sampler flags and starting values that a model name
// stands for.

#include <string>

namespace vorn {

// Starting values and fixed flags handed to every chain's sampler. A NaN
// variation means that each chain draws its own starting value.
struct ModelPreset {
  bool assortative = true;
  double variation_in = 0.0;
  bool variation_in_fixed = false;
  double variation_out = 0.0;
  bool variation_out_fixed = false;
  double degree_correction = 0.0;
  bool degree_correction_fixed = true;
};

// Looks the name up case-insensitively (ASCII letters only, no trimming);
// std::invalid_argument naming the accepted models when there is no such preset.
ModelPreset resolve_model_preset(const std::string& model, bool degree_correction);

}  // namespace vorn
