/*
 * Lets Python interrupt and observe a running fit through a function the driver polls. Each poll
 * takes the lock, runs pending signal handlers, calls the stop callable and reports progress when
 * due. A Python error becomes a true return value and waits in pending_ until rethrow_interruption
 * raises it on the caller's side.
 */
#include "bindings/fit_watch.hpp"

#include <cmath>

#include "bindings/released_lock.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

constexpr auto kReportPeriod = std::chrono::milliseconds(100);

}  // namespace

void FitWatch::report() {
  // While the graph is prepared the totals are not known yet: nothing to show.
  if (progress_->sampling_sweep_total == 0) return;
  const std::int64_t warmup = progress_->warmup_done.load();
  // With 40 of 100 warm-up sweeps done the callback hears ("warm-up", 40, 100); at 100, or with no
  // warm-up at all, reports move on to sampling.
  if (warmup < progress_->warmup_total) {
    callback_("warm-up", warmup, progress_->warmup_total);
    return;
  }
  const std::int64_t done = progress_->sampling_sweeps_done.load();
  const std::int64_t total = progress_->sampling_sweep_total.load();
  // A schedule run until the chains agree shows its last check too.
  const double rhat = progress_->worst_rhat.load();
  const double ess = progress_->least_ess.load();
  // One known value is enough for the five-argument call, in which the other may still be NaN.
  if (std::isnan(rhat) && std::isnan(ess)) {
    callback_("sampling", done, total);
  } else {
    callback_("sampling", done, total, rhat, ess);
  }
}

FitControl FitWatch::control() {
  return FitControl{[this] {
    wait_if_interpreter_exits();
    py::gil_scoped_acquire lock;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      // The return value is ignored: the callable stops the fit only by raising.
      if (!stop_.is_none()) stop_();
      const auto now = std::chrono::steady_clock::now();
      if (reports() && now - last_report_ >= kReportPeriod) {
        last_report_ = now;
        report();
      }
    } catch (py::error_already_set& error) {
      pending_.emplace(std::move(error));
      return true;
    }
    return false;
  }};
}

void FitWatch::report_end() {
  if (reports()) report();
}

void FitWatch::rethrow_interruption() const {
  if (!pending_) throw;
  throw *pending_;
}

}  // namespace vorn
