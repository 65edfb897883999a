#pragma once
// The checks a sampler's input must pass before any of it is used: everything
// the bookkeeping relies on to stay inside its arrays and its 32-bit counts.

#include <cstdint>
#include <vector>

#include "sampler/neighbor_table.hpp"

namespace vorn {

struct SamplerParameters {
  bool assortative;
  double variation_in;
  double variation_out;
  double degree_correction;
  double density_in;
  double density_out;
};

// Throws std::invalid_argument naming the first offending value.
void validate_sampler_input(const Adjacency& neighbors, const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters);

}  // namespace vorn
