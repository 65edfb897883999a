/*
 * Carries a Python signal handler's error from the polling callback to the caller through
 * pending_.
 */
#include "bindings/signal_watch.hpp"

namespace py = pybind11;

namespace vorn {

FitControl SignalWatch::control() {
  return FitControl{[this] {
    py::gil_scoped_acquire lock;
    if (PyErr_CheckSignals() == 0) {
      return false;
    }
    pending_.emplace();  // fetches the error the handler raised
    return true;
  }};
}

void SignalWatch::rethrow_interruption() const {
  if (!pending_) {
    // Needs an exception being handled: outside a catch block this terminates.
    throw;
  }
  throw *pending_;
}

}  // namespace vorn
