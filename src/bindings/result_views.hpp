#pragma once
// FitResult in Python's own terms: the summary dict, the per-sample DataFrame
// and the coincidence matrix as a NumPy array. Each call builds a new object.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "results/fit_result.hpp"

namespace vorn {

pybind11::dict summary_dict(const FitResult& result);
pybind11::object samples_dataframe(const FitResult& result);
pybind11::array_t<double> coincidence_array(const FitResult& result);

}  // namespace vorn
