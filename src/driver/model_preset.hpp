#pragma once
// The model presets: the sampler flags and starting values that a model name
// stands for.

#include <string>

#include "sampler/model/model_parameters.hpp"

namespace vorn {

// The starting values and fixed flags handed to every chain's sampler: a NaN
// variation means that each chain draws its own starting value, and the
// densities are left to each chain's estimate.
// Looks the name up case-insensitively (ASCII letters only, no trimming);
// std::invalid_argument naming the accepted models when there is no such preset.
ModelParameters resolve_model_preset(const std::string& model, bool degree_correction);

}  // namespace vorn
