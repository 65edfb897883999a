#pragma once
// How long each chain runs and when it records.

#include <cstdint>

namespace vorn {

struct Schedule {
  std::int32_t sweeps = 0;       // sweeps before each recorded sample
  std::int32_t burn_sweeps = 0;  // warm-up sweeps, nothing recorded
  std::int32_t num_chains = 0;
  std::int32_t samples_per_chain = 0;
  std::int32_t thinning = 0;  // thinning - 1 extra sweeps after each sample
};

}  // namespace vorn
