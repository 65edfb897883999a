#pragma once
// Refuses Python instances that hold no native object. Class.__new__(Class)
// makes an instance without running __init__; the binding layer's stock caster
// would then hand out uninitialised memory as the native object, and any
// method or attribute read on it would use that memory. A binding whose
// `self` is such an instance raises TypeError instead.
//
// Use: specialise pybind11::detail::type_caster<Native> as this class, in a
// header every translation unit that binds or casts Native includes.

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace vorn {

template <typename Native>
class InitialisedInstanceCaster : public pybind11::detail::type_caster_base<Native> {
 public:
  bool load(pybind11::handle source, bool convert) {
    namespace detail = pybind11::detail;
    const detail::type_info* info = detail::get_type_info(typeid(Native));
    if (info != nullptr && PyObject_TypeCheck(source.ptr(), info->type)) {
      auto* instance = reinterpret_cast<detail::instance*>(source.ptr());
      if (!instance->get_value_and_holder(info).holder_constructed()) {
        throw pybind11::type_error(std::string(info->type->tp_name) +
                                   " object was made without __init__ and holds no data");
      }
    }
    return detail::type_caster_base<Native>::load(source, convert);
  }
};

}  // namespace vorn
