#pragma once
// Seals a registered class once its members are in place.

#include <Python.h>
#include <pybind11/pybind11.h>

namespace vorn {

// Makes the class immutable, as PyType_Freeze does from Python 3.14 on. This
// refuses, among other things, __class__ assignment: every class of the binding
// layer has the same instance layout, so without it an MCMC could be relabelled
// a FitResult and have its native object read as one.
inline void freeze_type(pybind11::handle type) {
  auto* object = reinterpret_cast<PyTypeObject*>(type.ptr());
  object->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
  PyType_Modified(object);
}

}  // namespace vorn
