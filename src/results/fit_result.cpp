/*
 * Stores the samples by move and the training degrees by copy; neither is checked here.
 */
#include "results/fit_result.hpp"

#include <utility>

namespace vorn {

FitResult::FitResult(std::int32_t num_nodes, std::vector<SampleState> samples)
    : num_nodes(num_nodes), samples(std::move(samples)) {}

void FitResult::set_training_degrees(const std::vector<double>& degrees) {
  training_degrees = degrees;
}

}  // namespace vorn
