#pragma once
// The acceptance rule of every Metropolis-Hastings step of both samplers:
// accept with probability min(1, exp(log_ratio)), where log_ratio is
// -beta dH plus the log ratio of the reverse and forward proposal
// probabilities. The two forms differ only in when they draw, which is part of
// a seeded chain's stream of draws.

#include <cmath>

#include "numeric/random.hpp"

namespace vorn {

// Draws one uniform whatever the ratio.
inline bool metropolis_accepts(double log_ratio, Engine& engine) {
  return uniform_random(engine) < std::exp(log_ratio);
}

// Draws only when the ratio is below one.
inline bool metropolis_hastings_accepts(double log_ratio, Engine& engine) {
  return log_ratio >= 0.0 || uniform_random(engine) < std::exp(log_ratio);
}

}  // namespace vorn
