#pragma once
// The pieces of the module body, each defined in its own file and called by
// the module's exec step in this order.

#include <pybind11/pybind11.h>

namespace vorn {

void register_mcmc(pybind11::module_& module);
void register_fit_result(pybind11::module_& module);
void register_functions(pybind11::module_& module);

}  // namespace vorn
