#include "sampler/model/degree_terms.hpp"

#include <cstddef>

#include "sampler/model/pieces.hpp"

namespace vorn {

namespace {

// Degrees from here on (hubs, rare) are computed every time rather than held.
constexpr std::int32_t kHeldDegrees = 1 << 16;

}  // namespace

double DegreeTerms::term(std::int32_t degree, double concentration) {
  if (degree < 0 || degree >= kHeldDegrees) return pieces::h_k_node(degree, concentration);
  if (concentration != concentration_) {
    concentration_ = concentration;
    // A new generation drops every held value at once; only a wrap-around
    // of the counter clears them.
    if (++generation_ == 0) {
      generations_.assign(generations_.size(), 0);
      generation_ = 1;
    }
  }
  const auto index = static_cast<std::size_t>(degree);
  if (index >= values_.size()) {
    values_.resize(index + 1, 0.0);
    generations_.resize(index + 1, 0);
  }
  if (generations_[index] != generation_) {
    values_[index] = pieces::h_k_node(degree, concentration);
    generations_[index] = generation_;
  }
  return values_[index];
}

}  // namespace vorn
