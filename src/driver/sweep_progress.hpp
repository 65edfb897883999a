#pragma once
// How far the chains of a fit have come, counted in sweeps summed over all
// chains, phase by phase. The chains add to it; the caller reads it while
// waiting (for a progress display).

#include <atomic>
#include <cstdint>

namespace vorn {

struct SweepProgress {
  std::int64_t warmup_total = 0;
  std::atomic<std::int64_t> warmup_done{0};
  std::int64_t sampling_total = 0;
  std::atomic<std::int64_t> sampling_done{0};
};

}  // namespace vorn
