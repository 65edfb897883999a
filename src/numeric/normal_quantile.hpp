#pragma once
// The standard normal distribution's quantile function.

namespace vorn {

// Phi^-1(p) for p in (0, 1), to about 1e-16 relative (Wichura's algorithm
// AS 241); -inf at 0, +inf at 1, NaN outside [0, 1].
double normal_quantile(double p);

}  // namespace vorn
