#pragma once
// How far the chains of a fit have come, and the progress display: counters
// advanced by the chains, read by a thread that redraws one line per phase on
// standard error or by a caller waiting for the fit.

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

namespace vorn {

// Summed over all chains. Totals are 64-bit so that no valid schedule can
// overflow them; the sweeps after the warm-up may not fit even so, and their
// total is then left at zero.
struct ProgressState {
  std::int64_t warmup_total = 0;  // warm-up sweeps
  std::atomic<std::int64_t> warmup_done{0};
  std::int64_t sample_total = 0;  // recorded samples
  std::atomic<std::int64_t> samples_done{0};
  // Sweeps after the warm-up; a schedule run until the chains agree raises
  // it round by round.
  std::atomic<std::int64_t> sampling_sweep_total{0};
  std::atomic<std::int64_t> sampling_sweeps_done{0};
  // Such a schedule's agreement at its last check (NaN before the first): the
  // largest R-hat and the smallest effective sample size.
  std::atomic<double> worst_rhat{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<double> least_ess{std::numeric_limits<double>::quiet_NaN()};
  std::atomic<bool> done{false};
};

// "\r", the label padded to 11, done and total right-aligned in 6, the
// truncated percentage right-aligned in 3 (100 when total <= 0).
std::string progress_line(std::string_view label, std::int64_t done, std::int64_t total);

// Draws the warm-up phase (when it has sweeps) and the sampling phase, each
// ending on a full line and a newline, polling every 100 ms until the phase is
// complete or `done` is set.
void display_progress(const ProgressState& progress);

// Runs display_progress on its own thread, when asked to, until finish().
class ProgressDisplay {
 public:
  ProgressDisplay(ProgressState& progress, bool show);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { finish(); }

  // Sets the done flag and waits for the display thread.
  void finish();

 private:
  ProgressState& progress_;
  std::thread thread_;
};

}  // namespace vorn
