#pragma once
// The native type Python knows as FitResult: a finished fit moved out of the
// driver, with nothing added.

#include <utility>

#include "bindings/initialised_instance.hpp"
#include "results/fit_result.hpp"

namespace vorn {

class FitResultNative : public FitResult {
 public:
  explicit FitResultNative(FitResult&& result) : FitResult(std::move(result)) {}
};

}  // namespace vorn

template <>
class pybind11::detail::type_caster<vorn::FitResultNative>
    : public vorn::InitialisedInstanceCaster<vorn::FitResultNative> {};
