// descend: a sample's partition lowered by the greedy descent, at the
// sample's parameters, run with the interpreter lock released and stopping on
// Ctrl-C. The outcome comes back as a FitResult of one sample, so that it
// reads, saves and restores like any fit's samples.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/engine/edge_arrays.hpp"
#include "bindings/engine/engine_registration.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/fit_watch.hpp"
#include "bindings/released_lock.hpp"
#include "driver/descent.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// ends and weights arrive as plain handles so that EdgeArrays can inspect their dtypes before any
// conversion; typed array parameters would already have cast them.
std::unique_ptr<FitResultNative> descend_released(
    std::int32_t num_nodes, const py::handle& ends, const py::handle& weights,
    const std::vector<std::int32_t>& partition, double density_in, double density_out,
    double variation_in, double variation_out, double degree_correction_value,
    const std::string& model, bool degree_correction, bool keep_num_groups, std::int32_t seed,
    const std::string& weight_model) {
  // An unknown name gives an empty optional and is refused here, before the edges are converted
  // and the descent begins.
  const std::optional<WeightKind> kind = weight_kind_named(weight_model);
  if (!kind) throw py::value_error("unknown weight_model \"" + weight_model + "\"");
  // The columns are views into the buffers this holder owns, so it must outlive the descent.
  // Declared outside the try block, it also drops its Python references only after the lock is
  // back.
  const EdgeArrays arrays(ends, weights);
  const EdgeColumns edges = arrays.columns();
  // Naming each field keeps five values of the same type from being swapped unnoticed; the names
  // must stay in the order in which ModelParameters declares them.
  const ModelParameters point{.variation_in = variation_in,
                              .variation_out = variation_out,
                              .degree_correction = degree_correction_value,
                              .density_in = density_in,
                              .density_out = density_out};
  // Declared before the try block because both the running descent and the handler below use it.
  FitWatch watch;
  std::unique_ptr<FitResultNative> result;
  try {
    ReleasedLock release;
    std::vector<SampleState> samples;
    samples.push_back(descend_from(num_nodes, edges, model, degree_correction, partition, point,
                                   keep_num_groups, seed, watch.control(), *kind));
    // The single sample is wrapped as a whole FitResult, and it is stored in a variable outside
    // the block because the lock's scope ends first.
    result = std::make_unique<FitResultNative>(FitResult(num_nodes, std::move(samples)));
  } catch (const FitInterrupted&) {
    // Unwinding has already destroyed `release`, so the lock is held again when the Python
    // exception is raised. The result is still null here, so this call has to leave by throwing; a
    // null pointer would reach Python as None.
    watch.rethrow_interruption();
  }
  return result;
}

}  // namespace

void register_descent(py::module_& module) {
  // The py::arg entries must follow the parameter order of descend_released. After kw_only
  // everything must be named, so a caller cannot mix up the neighbouring densities and variations
  // by position.
  module.def("descend", &descend_released, py::arg("num_nodes"), py::arg("ends"),
             py::arg("weights"), py::arg("partition"), py::kw_only(), py::arg("density_in"),
             py::arg("density_out"), py::arg("variation_in"), py::arg("variation_out"),
             py::arg("degree_correction_value"), py::arg("model") = "vorn",
             py::arg("degree_correction") = true, py::arg("keep_num_groups") = false,
             py::arg("seed") = 0, py::arg("weight_model") = "count",
             "Lower a partition's description length greedily (single-node moves, merges and\n"
             "splits, each kept only when it lowers it) at the given parameter point, and\n"
             "return the local minimum reached as a _vorn.FitResult of one sample.\n\n"
             "ends and weights: as fit_chains takes them; partition: one label >= 0 per node;\n"
             "density_in, density_out > 0; variation_in, variation_out and\n"
             "degree_correction_value in [0, 1] (a sample's parameters); keep_num_groups:\n"
             "make only single-node moves that leave every group a node.");
}

}  // namespace vorn
