#pragma once
// How the sampler turns real edge weights into integers: rounding (degrees,
// factorial arguments) and the half-total that fixes the edge count.

#include <cmath>
#include <cstdint>

#include "sampler/neighbor_table.hpp"

namespace vorn {

// Nearest integer, halves away from zero. Callers hold validated weights.
inline std::int32_t rounded_weight(double weight) {
  return static_cast<std::int32_t>(std::llround(weight));
}

// Half the sum of every weight of every map (an undirected edge is stored twice).
double half_total_weight(const Adjacency& maps);

}  // namespace vorn
