#pragma once
// Lets a fit that runs without the interpreter lock notice Ctrl-C. The driver
// polls the control's callback from the thread that called fit_backend; the
// callback takes the lock for a moment and runs Python's pending signal
// handlers. When one raises (normally KeyboardInterrupt) the error is kept and
// the fit is told to stop; once the driver has joined its threads and thrown
// FitInterrupted, the caller re-raises the kept error with the lock held.

#include <pybind11/pybind11.h>

#include <optional>

#include "driver/fit_control.hpp"

namespace vorn {

class SignalWatch {
 public:
  // The returned control refers to this watch, which must outlive the fit.
  FitControl control();

  // Called with the lock held, while handling FitInterrupted: raises the kept
  // Python error, or rethrows FitInterrupted if none was kept.
  [[noreturn]] void rethrow_interruption() const;

 private:
  std::optional<pybind11::error_already_set> pending_;
};

}  // namespace vorn
