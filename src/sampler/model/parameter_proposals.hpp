#pragma once
// The continuous parameters a sampler may move, and how a step proposes each:
// a variation by a uniform step reflected into [0, 1], a density by a step on
// the scale of an exponential distribution.

#include <string>
#include <vector>

namespace vorn {

// The largest step of a proposal, in the variation or in the density's
// cumulative distribution.
inline constexpr double kParameterProposalStep = 0.05;
// The scale of the exponential distribution a density steps through.
inline constexpr double kDensityProposalScale = 1.0;

// The parameters a step may move, in the order it draws from: the variations
// not held fixed, density_in, and density_out in the assortative model (else
// it follows density_in).
std::vector<std::string> free_parameter_names(bool variation_in_fixed, bool variation_out_fixed,
                                              bool degree_correction_fixed, bool assortative);

// A proposed value, drawn from the calling thread's engine.
double propose_variation(double current);
double propose_density(double current);

}  // namespace vorn
