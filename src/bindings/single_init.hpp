#pragma once
// Refuses __init__ on an instance that already holds its native object. The
// binding layer ignores a second __init__ without a word (its arguments are
// not even converted), so m.__init__(other arguments) would seem to rebuild
// the object while the old one stays. Wrapping the constructor turns that
// into a TypeError; the wrapper carries the constructor's own docstring, so
// its signature line is unchanged. It cannot be named __init__: the binding
// layer would take it for a constructor and skip it on a live object too.

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace vorn {

template <typename Native>
void refuse_second_init(pybind11::class_<Native>& cls) {
  namespace py = pybind11;
  py::object constructor = cls.attr("__init__");
  // The binding layer keeps a pointer to a function's docstring.
  static const std::string doc = py::str(constructor.attr("__doc__"));
  py::options options;
  options.disable_function_signatures();
  cls.attr("__init__") = py::cpp_function(
      [constructor](py::handle self, py::args args, py::kwargs kwargs) {
        const py::detail::type_info* info = py::detail::get_type_info(typeid(Native));
        auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
        if (info != nullptr && PyObject_TypeCheck(self.ptr(), info->type) &&
            instance->get_value_and_holder(info).holder_constructed()) {
          throw py::type_error(std::string(info->type->tp_name) +
                               ".__init__ cannot be called again: the object is already "
                               "initialised; make a new one");
        }
        constructor(self, *args, **kwargs);
      },
      py::is_method(cls), py::name("init_once"), py::doc(doc.c_str()));
}

}  // namespace vorn
