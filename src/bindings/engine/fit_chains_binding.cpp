// fit_chains: a whole fit with the merge-split engine or fit_backend's moves,
// run with the interpreter lock released, reporting progress to a Python
// callable and stopping on Ctrl-C. The edges arrive as two NumPy arrays, read
// in place: a million edges as Python tuples would cost hundreds of megabytes.

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/engine/engine_registration.hpp"
#include "bindings/engine/fit_watch.hpp"
#include "bindings/fit_result_native.hpp"
#include "driver/fit_chains.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

using Ends = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Weights = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The dtype's kind is checked before the cast, so that no float is truncated
// into a node index and no object is turned into a number.
py::array numpy_array(const py::handle& value, const char* name, const char* kinds,
                      const char* what) {
  if (!py::isinstance<py::array>(value)) {
    throw py::type_error(std::string(name) + " must be a NumPy array of " + what);
  }
  auto array = py::reinterpret_borrow<py::array>(value);
  if (std::string(kinds).find(array.dtype().kind()) == std::string::npos) {
    throw py::type_error(std::string(name) + " must be a NumPy array of " + what + ", not of " +
                         py::str(array.dtype()).cast<std::string>());
  }
  return array;
}

// Both arrays in the native types the driver reads, copied only when their
// dtype or layout needs it. The caller keeps them alive while the fit runs.
std::pair<Ends, Weights> edge_arrays(const py::handle& ends, const py::handle& weights) {
  auto end_array = numpy_array(ends, "ends", "iu", "integer node indices");
  auto weight_array = numpy_array(weights, "weights", "iuf", "real weights");
  const auto shape = [](const py::array& array) {
    return py::str(array.attr("shape")).cast<std::string>();
  };
  if (end_array.ndim() != 2 || end_array.shape(1) != 2) {
    throw py::value_error("ends must have shape (m, 2), not " + shape(end_array));
  }
  if (weight_array.ndim() != 1 || weight_array.shape(0) != end_array.shape(0)) {
    throw py::value_error("weights must have shape (m,), one weight per row of ends, not " +
                          shape(weight_array) + " for ends of shape " + shape(end_array));
  }
  // Unsigned indices beyond the signed range wrap to negative ones, which the
  // driver refuses as out of range.
  Ends native_ends = Ends::ensure(end_array);
  Weights native_weights = Weights::ensure(weight_array);
  if (!native_ends || !native_weights) {
    throw py::type_error("ends and weights must be convertible to int64 and float64 arrays");
  }
  return {std::move(native_ends), std::move(native_weights)};
}

std::unique_ptr<FitResultNative> fit_chains_released(
    std::int32_t num_nodes, const py::handle& ends, const py::handle& weights,
    const std::string& model, bool degree_correction, std::int32_t sweeps, std::int32_t burn_sweeps,
    std::int32_t num_chains, std::int32_t samples_per_chain, std::int32_t thinning,
    std::int32_t seed, const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
    bool store_posterior_predictive_data, const std::string& moves, py::object progress) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be a callable or None");
  }
  const auto [end_array, weight_array] = edge_arrays(ends, weights);
  const EdgeColumns edges{{end_array.data(), static_cast<std::size_t>(end_array.size())},
                          {weight_array.data(), static_cast<std::size_t>(weight_array.size())}};
  const FitChainsSettings settings{model,
                                   degree_correction,
                                   sweeps,
                                   burn_sweeps,
                                   num_chains,
                                   samples_per_chain,
                                   thinning,
                                   seed,
                                   initial_partition,
                                   num_groups_fixed,
                                   store_posterior_predictive_data,
                                   moves};
  SweepProgress counts;
  FitWatch watch(counts, std::move(progress));
  std::unique_ptr<FitResultNative> result;
  try {
    // The lock comes back when `release` goes out of scope, also while an
    // exception leaves the block.
    py::gil_scoped_release release;
    result = std::make_unique<FitResultNative>(
        fit_chains(num_nodes, edges, settings, counts, watch.control()));
  } catch (const FitInterrupted&) {
    watch.rethrow_interruption();
  }
  watch.report_end();
  return result;
}

}  // namespace

void register_fit_chains(py::module_& module) {
  module.def(
      "fit_chains", &fit_chains_released, py::arg("num_nodes"), py::arg("ends"), py::arg("weights"),
      py::arg("model") = "vorn", py::arg("degree_correction") = true, py::arg("sweeps") = 10,
      py::arg("burn_sweeps") = 10, py::arg("num_chains") = 2, py::arg("samples_per_chain") = 1,
      py::arg("thinning") = 1, py::arg("seed") = 0,
      py::arg("initial_partition") = std::vector<std::int32_t>{},
      py::arg("num_groups_fixed") = false, py::arg("store_posterior_predictive_data") = false,
      py::arg("moves") = "merge_split", py::arg("progress") = py::none(),
      "Fit a graph with several chains on their own threads and return a _vorn.FitResult.\n\n"
      "ends: an integer NumPy array of shape (m, 2), the node indices of each edge;\n"
      "weights: a real NumPy array of shape (m,), each a finite number >= 0.\n"
      "moves: \"merge_split\" (posterior acceptance, neighbour-guided single-node moves,\n"
      "merge-split moves, agglomerative start) or \"fit_backend\" (the samples of\n"
      "_vorn.fit_backend with the same arguments, sample for sample).\n"
      "progress: None, or a callable called about every 100 ms and once at the end as\n"
      "progress(phase, done, total), phase \"warm-up\" or \"sampling\", done and total\n"
      "counting sweeps summed over the chains.");
}

}  // namespace vorn
