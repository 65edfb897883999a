#include "bindings/engine/edge_arrays.hpp"

#include <string>

namespace py = pybind11;

namespace vorn {

namespace {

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

std::string shape(const py::array& array) {
  return py::str(array.attr("shape")).cast<std::string>();
}

}  // namespace

EdgeArrays::EdgeArrays(const py::handle& ends, const py::handle& weights) {
  auto end_array = numpy_array(ends, "ends", "iu", "integer node indices");
  auto weight_array = numpy_array(weights, "weights", "iuf", "real weights");
  if (end_array.ndim() != 2 || end_array.shape(1) != 2) {
    throw py::value_error("ends must have shape (m, 2), not " + shape(end_array));
  }
  if (weight_array.ndim() != 1 || weight_array.shape(0) != end_array.shape(0)) {
    throw py::value_error("weights must have shape (m,), one weight per row of ends, not " +
                          shape(weight_array) + " for ends of shape " + shape(end_array));
  }
  // Unsigned indices beyond the signed range wrap to negative ones, which the
  // driver refuses as out of range.
  ends_ = decltype(ends_)::ensure(end_array);
  weights_ = decltype(weights_)::ensure(weight_array);
  if (!ends_ || !weights_) {
    throw py::type_error("ends and weights must be convertible to int64 and float64 arrays");
  }
}

EdgeColumns EdgeArrays::columns() const {
  return {{ends_.data(), static_cast<std::size_t>(ends_.size())},
          {weights_.data(), static_cast<std::size_t>(weights_.size())}};
}

}  // namespace vorn
