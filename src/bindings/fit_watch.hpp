#pragma once
// What a fit running without the interpreter lock hears from Python: Ctrl-C
// (Python's pending signal handlers) and, when given, a progress callable
// called as progress(phase, done, total) about every 100 ms. The driver polls
// the control from the thread that started the fit; each poll takes the lock
// for a moment. An error raised by a signal handler or by the progress
// callable is kept and stops the fit; the caller re-raises it once the driver
// has joined its threads and thrown FitInterrupted.

#include <pybind11/pybind11.h>

#include <chrono>
#include <optional>

#include "driver/fit_control.hpp"
#include "driver/progress.hpp"

namespace vorn {

class FitWatch {
 public:
  // Ctrl-C only.
  FitWatch() = default;
  // Ctrl-C, and `callback` (None: no reports) told of `progress` in sweeps.
  FitWatch(const ProgressState& progress, pybind11::object callback)
      : progress_(&progress), callback_(std::move(callback)) {}

  // The returned control refers to this watch, which must outlive the fit.
  FitControl control();

  // With the lock held: the last progress call, once the fit has ended.
  void report_end();

  // With the lock held, while handling FitInterrupted: raises the kept
  // Python error, or rethrows FitInterrupted if none was kept.
  [[noreturn]] void rethrow_interruption() const;

 private:
  bool reports() const { return progress_ != nullptr && !callback_.is_none(); }
  void report();

  const ProgressState* progress_ = nullptr;
  pybind11::object callback_ = pybind11::none();
  std::chrono::steady_clock::time_point last_report_{};
  std::optional<pybind11::error_already_set> pending_;
};

}  // namespace vorn
