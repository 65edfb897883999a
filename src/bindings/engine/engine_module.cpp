// vorn._engine: the package's own native entry points, built from the same
// core as _vorn. _vorn is imported first so that the FitResult values
// returned here are _vorn.FitResult objects (the binding layer's type registry
// is shared between the two modules).

#include <pybind11/pybind11.h>

#include "bindings/engine/engine_registration.hpp"

PYBIND11_MODULE(_engine, module) {
  pybind11::module_::import("_vorn");
  module.doc() = "native entry points of the vorn package";
  vorn::register_fit_chains(module);
  vorn::register_restore(module);
  vorn::register_descent(module);
  vorn::register_convergence(module);
  vorn::register_scoring(module);
  vorn::register_weights(module);
}
