// The Python class FitResult: a finished fit, read-only, created only by
// fit_backend (it has no Python constructor).

#include <optional>

#include "bindings/conversions.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/frozen_type.hpp"
#include "bindings/registration.hpp"
#include "bindings/result_views.hpp"

namespace py = pybind11;

namespace vorn {

// Each member takes a FitResultNative, so its self argument goes through the caster specialised in
// fit_result_native.hpp, which raises TypeError for an instance holding no native object.
void register_fit_result(py::module_& module) {
  // Final and, once complete, frozen (see frozen_type.hpp).
  auto fit_result = py::class_<FitResultNative>(module, "FitResult", py::is_final());
  // Properties are computed anew at each read. The summary, for one, is a fresh dict every time,
  // and editing it leaves the fit unchanged.
  fit_result
      .def_property_readonly("mdl_value",
                             [](const FitResultNative& result) { return result.mdl_value(); })
      .def_property_readonly("mdl_partition",
                             [](const FitResultNative& result) { return result.mdl_partition(); })
      .def_property_readonly("summary",
                             [](const FitResultNative& result) { return summary_dict(result); })
      .def("samples_df", [](const FitResultNative& result) { return samples_dataframe(result); })
      .def("consensus_partition",
           [](const FitResultNative& result) { return result.consensus_partition(); })
      .def("coincidence_matrix",
           [](const FitResultNative& result) { return coincidence_array(result); })
      .def(
          "log_posterior_predictive",
          [](const FitResultNative& result, const EdgeList& test_edges, std::optional<double> f) {
            // The self-loop argument is left at its default here, whereas the module function of
            // the same name passes TestSelfLoops::as_in_training.
            return result.log_posterior_predictive(test_edges, f);
          },
          py::arg("test_edges"), py::arg("f") = py::none());
  // This must stay last: each def above sets an attribute on the class, which Python refuses once
  // the class is immutable.
  freeze_type(fit_result);
}

}  // namespace vorn
