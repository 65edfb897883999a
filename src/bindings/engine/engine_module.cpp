// `vorn._engine`: native helpers of the package `vorn`, built from the same
// core as `_vorn`. Its init imports `_vorn` first, so the FitResult values it
// returns are `_vorn.FitResult` objects (the binding layer's type registry is
// shared between the two modules).

#include <pybind11/pybind11.h>

#include "bindings/engine/engine_registration.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_engine, module) {
  module.doc() = "Native helpers of the vorn package";
  py::module_::import("_vorn");
  vorn::register_restore(module);
}
