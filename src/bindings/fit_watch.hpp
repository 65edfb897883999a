#pragma once
// What a fit running without the interpreter lock hears from Python: Ctrl-C
// (Python's pending signal handlers), when given a stop callable called
// without arguments at every poll, and when given a progress callable called
// as progress(phase, done, total) about every 100 ms. The driver polls the
// control from the thread that started the fit; each poll takes the lock for
// a moment. An error raised by a signal handler or by either callable is kept
// and stops the fit; the caller re-raises it once the driver has joined its
// threads and thrown FitInterrupted. Signal handlers run on the main thread
// only: a fit started from another thread is stopped by its stop callable.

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
  // Ctrl-C, `stop` (None: none) and `callback` (None: no reports) told of
  // `progress` in sweeps.
  FitWatch(const ProgressState& progress, pybind11::object callback, pybind11::object stop)
      : progress_(&progress), callback_(std::move(callback)), stop_(std::move(stop)) {}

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
  pybind11::object stop_ = pybind11::none();
  std::chrono::steady_clock::time_point last_report_{};
  std::optional<pybind11::error_already_set> pending_;
};

}  // namespace vorn
