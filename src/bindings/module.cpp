// Entry point of the extension module: version guard, multi-phase module
// definition and the module body.

#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <exception>

#include "bindings/registration.hpp"
#include "bindings/version_guard.hpp"

namespace py = pybind11;

namespace {

constexpr const char* kCompiledPythonVersion =
    PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

constexpr const char* kModuleDoc = "vorn consolidated bindings (thin wrapper over native C++)";

// Turns the exception being handled into the pending ImportError: a Python
// error becomes its cause, a native exception gives its message.
void set_import_error_from_current_exception() {
  try {
    throw;
  } catch (py::error_already_set& error) {
    py::raise_from(error, PyExc_ImportError, "initialization failed");
  } catch (const std::exception& error) {
    py::set_error(PyExc_ImportError, error.what());
  }
}

// Runs once per module object; a module object served again from the binding
// layer's cache (a re-import after removal from sys.modules) is left as it is.
int exec_module(PyObject* module_object) {
  try {
    py::detail::ensure_internals();
    auto module = py::reinterpret_borrow<py::module_>(module_object);
    if (py::detail::get_cached_module(module.attr("__spec__").attr("name")) == nullptr) {
      module.doc() = kModuleDoc;
      vorn::register_mcmc(module);
      vorn::register_fit_result(module);
      vorn::register_functions(module);
      py::detail::cache_completed_module(module);
    }
    return 0;
  } catch (const std::exception&) {
    set_import_error_from_current_exception();
  }
  return -1;
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit__vorn() {
  if (const auto mismatch =
          vorn::python_version_mismatch(kCompiledPythonVersion, Py_GetVersion())) {
    PyErr_SetString(PyExc_ImportError, mismatch->c_str());
    return nullptr;
  }
  try {
    py::detail::ensure_internals();
    // Exactly three slots: creation (served from the binding layer's module
    // cache), execution, and a refusal of subinterpreters. No free-threading
    // slot: every callable relies on the interpreter lock.
    static std::array<PyModuleDef_Slot, 4> slots{{
        {Py_mod_create, reinterpret_cast<void*>(&py::detail::cached_create_module)},
        {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
        {0, nullptr},
    }};
    static PyModuleDef definition{
        PyModuleDef_HEAD_INIT,
        "_vorn",
        nullptr,  // the docstring is set by the exec step
        0,
        nullptr,
        slots.data(),
        nullptr,
        nullptr,
        nullptr,
    };
    return PyModuleDef_Init(&definition);
  } catch (const std::exception&) {
    set_import_error_from_current_exception();
  }
  return nullptr;
}
