#pragma once
// Where the concentration-dependent forms change regime. The sampler's terms
// and the posterior-predictive scoring use the same bounds, so they live here.

namespace vorn {

// Concentrations below this are raised to it before any form is evaluated.
inline constexpr double kMinConcentration = 1e-12;
// Above this a negative binomial is taken as its Poisson limit.
inline constexpr double kPoissonConcentration = 1e12;
// From this degree-correction concentration on, the spread of a group's edge
// ends over its nodes is taken as its equal-probability multinomial limit.
inline constexpr double kMultinomialConcentration = 1e8;

}  // namespace vorn
