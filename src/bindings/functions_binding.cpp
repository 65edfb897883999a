// The module functions: fit_backend, which runs a whole fit with the
// interpreter lock released, and log_posterior_predictive_at_point.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/fit_watch.hpp"
#include "bindings/registration.hpp"
#include "bindings/released_lock.hpp"
#include "driver/fit_backend.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// Every argument arrives converted, so the caller's objects are not touched
// while the lock is released.
std::unique_ptr<FitResultNative> fit_backend_released(
    std::int32_t num_nodes, const EdgeList& edges, const std::string& model, bool degree_correction,
    std::int32_t sweeps, std::int32_t burn_sweeps, std::int32_t num_chains,
    std::int32_t samples_per_chain, std::int32_t thinning, std::int32_t seed, bool show_progress,
    const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
    bool store_posterior_predictive_data) {
  FitWatch watch;
  try {
    // The lock comes back when `release` goes out of scope, also while an
    // exception leaves the block, so Python never sees an error without it.
    ReleasedLock release;
    return std::make_unique<FitResultNative>(
        fit_backend(num_nodes, edges, model, degree_correction, sweeps, burn_sweeps, num_chains,
                    samples_per_chain, thinning, seed, show_progress, initial_partition,
                    num_groups_fixed, store_posterior_predictive_data, watch.control()));
  } catch (const FitInterrupted&) {
    watch.rethrow_interruption();
  }
}

}  // namespace

void register_functions(py::module_& module) {
  module.def(
      "fit_backend", &fit_backend_released, py::arg("num_nodes"), py::arg("edges"),
      py::arg("model") = "vorn", py::arg("degree_correction") = true, py::arg("sweeps") = 100,
      py::arg("burn_sweeps") = 100, py::arg("num_chains") = 2, py::arg("samples_per_chain") = 1,
      py::arg("thinning") = 1, py::arg("seed") = 0, py::arg("show_progress") = false,
      py::arg("initial_partition") = std::vector<std::int32_t>{},
      py::arg("num_groups_fixed") = false, py::arg("store_posterior_predictive_data") = false);
  module.def("log_posterior_predictive_at_point", &log_posterior_predictive_at_point,
             py::arg("num_nodes"), py::arg("train_edges"), py::arg("test_edges"),
             py::arg("partition"), py::arg("density_in"), py::arg("density_out"),
             py::arg("concentration_in"), py::arg("concentration_out"),
             py::arg("degree_correction_concentration"), py::arg("f"));
}

}  // namespace vorn
