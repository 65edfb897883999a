// The agreement between chains: R-hat and ESS of any draws, and how a fit run
// until its chains agreed came to its end.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "bindings/engine/engine_registration.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/released_lock.hpp"
#include "driver/agreement_schedule.hpp"
#include "results/convergence.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

using Draws = py::array_t<double, py::array::c_style | py::array::forcecast>;

// (chains, draws per chain) as rows, chain after chain.
std::vector<double> rows_of(const Draws& draws) {
  // Checked while the interpreter lock is still held, since raising a Python error needs it. It
  // also guarantees that shape(0), which both callers read next, is the number of chains.
  if (draws.ndim() != 2) throw py::value_error("draws must be shaped (chains, draws per chain)");
  // The c_style flag makes the data contiguous and row-major, so one pointer range covers it:
  // shape (2, 3) gives six values, the first three from chain 0.
  return {draws.data(), draws.data() + draws.size()};
}

// The rows are copied and the chain count is read before the lock is released, so split_rhat works
// on native memory alone and no Python object is touched without the lock.
double rhat_of(const Draws& draws) {
  std::vector<double> rows = rows_of(draws);
  const auto chains = static_cast<std::size_t>(draws.shape(0));
  ReleasedLock release;
  return split_rhat(rows, chains);
}

// Follows the same order as rhat_of: copy, read the shape, then release the lock for the
// computation.
double ess_of(const Draws& draws) {
  std::vector<double> rows = rows_of(draws);
  const auto chains = static_cast<std::size_t>(draws.shape(0));
  ReleasedLock release;
  return bulk_ess(rows, chains);
}

const char* stop_name(AgreementReport::Stop stop) {
  switch (stop) {
    case AgreementReport::Stop::agreed:
      return "agreed";
    case AgreementReport::Stop::sweep_budget:
      return "sweep_budget";
    case AgreementReport::Stop::time_limit:
      return "time_limit";
  }
  // Reached only by a value that none of the cases names. Leaving out a default label lets
  // compilers warn when an enumerator is added without a name here.
  return "agreed";
}

py::object agreement_report(const FitResultNative& result) {
  // The report is present only when the fit recorded one, so this test must come before the
  // dereference below.
  if (!result.agreement_report) return py::none();
  const AgreementReport& report = *result.agreement_report;
  py::dict out;
  out["stop"] = stop_name(report.stop);
  out["sweeps_per_chain"] = report.sweeps_per_chain;
  out["sweep_budget"] = report.sweep_budget;
  out["checks"] = report.checks;
  out["spacing"] = report.spacing;
  out["samples_per_chain"] = report.samples_per_chain;
  const Agreement& a = report.agreement;
  // R-hat and ESS become nested dicts with the same two keys, so a caller can look up either
  // diagnostic by the same quantity name.
  out["rhat"] = py::dict(py::arg("description_length") = a.rhat_description_length,
                         py::arg("num_groups") = a.rhat_num_groups);
  out["ess"] = py::dict(py::arg("description_length") = a.ess_description_length,
                        py::arg("num_groups") = a.ess_num_groups);
  return out;
}

}  // namespace

void register_convergence(py::module_& module) {
  // Publishing the native constants lets Python code compare against them without repeating the
  // numbers.
  module.attr("AGREED_RHAT") = kAgreedRhat;
  module.attr("AGREED_ESS") = kAgreedEss;
  module.def("rhat", &rhat_of, py::arg("draws"),
             "Rank-normalised split R-hat of draws shaped (chains, draws per chain).");
  module.def("ess", &ess_of, py::arg("draws"),
             "Bulk effective sample size of draws shaped (chains, draws per chain).");
  module.def("agreement_report", &agreement_report, py::arg("result"),
             "How a fit run until its chains agreed came to its end, as a dict (stop:\n"
             "\"agreed\", \"sweep_budget\" or \"time_limit\"; sweeps_per_chain; sweep_budget;\n"
             "checks; samples_per_chain kept, spacing sweeps apart; rhat and ess of the "
             "description length and the number of groups), or\n"
             "None for a fit with a fixed schedule.");
}

}  // namespace vorn
