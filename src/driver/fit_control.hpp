#pragma once
// How a caller stops a running fit, and what a stopped fit throws.

#include <functional>
#include <stdexcept>

namespace vorn {

// How a caller may stop a running fit. `interrupted` is polled from the thread
// that called fit_backend (every few tens of milliseconds while it waits for
// the chains); when it returns true the chains stop after their current sweep
// and fit_backend throws FitInterrupted once every thread has finished.
struct FitControl {
  std::function<bool()> interrupted;
};

class FitInterrupted : public std::runtime_error {
 public:
  FitInterrupted() : std::runtime_error("fit interrupted") {}
};

}  // namespace vorn
