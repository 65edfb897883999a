#pragma once
// A graph's edges as two NumPy arrays, read in place: a million edges as
// Python tuples would cost hundreds of megabytes.

#include <pybind11/numpy.h>

#include <cstdint>

#include "driver/graph_input.hpp"

namespace vorn {

// `ends` an integer array of shape (m, 2), `weights` a real array of shape
// (m,), both converted to the native types the driver reads, copied only when
// their dtype or layout needs it. TypeError for other dtypes, ValueError for
// other shapes. The holder keeps the arrays alive while native code reads them.
class EdgeArrays {
 public:
  EdgeArrays(const pybind11::handle& ends, const pybind11::handle& weights);

  // Valid while this holder lives; readable without the interpreter lock.
  EdgeColumns columns() const;

 private:
  pybind11::array_t<std::int64_t, pybind11::array::c_style | pybind11::array::forcecast> ends_;
  pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast> weights_;
};

}  // namespace vorn
