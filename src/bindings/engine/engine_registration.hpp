#pragma once
// The pieces of the vorn._engine module, each defined in its own file and
// called by the module's init in this order.

#include <pybind11/pybind11.h>

namespace vorn {

void register_fit_chains(pybind11::module_& module);
void register_restore(pybind11::module_& module);
void register_descent(pybind11::module_& module);
void register_convergence(pybind11::module_& module);
void register_scoring(pybind11::module_& module);
void register_weights(pybind11::module_& module);

}  // namespace vorn
