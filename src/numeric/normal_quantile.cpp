/*
 * Maps a probability to its standard normal value by evaluating one of three ratios of
 * polynomials. NaN, out-of-range input and the two end points are settled first; then the distance
 * of p from one half picks the ratio. Each numerator belongs to one denominator and one shifted
 * argument r, so a table, its shift and its branch bound have to change together.
 */
#include "numeric/normal_quantile.hpp"

#include <cmath>
#include <limits>

namespace vorn {

namespace {

// Horner's rule over coefficients from the highest power down.
template <std::size_t N>
double polynomial(const double (&coefficients)[N], double x) {
  // Starting from zero makes the first pass yield the leading coefficient alone: {a, b, c} gives
  // a, then a * x + b, then (a * x + b) * x + c.
  double value = 0.0;
  for (const double c : coefficients) value = value * x + c;
  return value;
}

// Near the median: a rational function of r = 0.180625 - q^2.
constexpr double kCentralNumerator[] = {2.5090809287301226727e+3, 3.3430575583588128105e+4,
                                        6.7265770927008700853e+4, 4.5921953931549871457e+4,
                                        1.3731693765509461125e+4, 1.9715909503065514427e+3,
                                        1.3314166789178437745e+2, 3.3871328727963666080e+0};
// With 1.0 as last entry, the ratio at r = 0 is the numerator's last coefficient. That is the edge
// |q| = 0.425, where the result is 0.425 * 3.38713 = 1.4395.
constexpr double kCentralDenominator[] = {5.2264952788528545610e+3, 2.8729085735721942674e+4,
                                          3.9307895800092710610e+4, 2.1213794301586595867e+4,
                                          5.3941960214247511077e+3, 6.8718700749205790830e+2,
                                          4.2313330701600911252e+1, 1.0};
// In the tails, of r = sqrt(-log(min(p, 1 - p))) - 1.6 up to r = 5 ...
constexpr double kNearNumerator[] = {7.74545014278341407640e-4, 2.27238449892691845833e-2,
                                     2.41780725177450611770e-1, 1.27045825245236838258e+0,
                                     3.64784832476320460504e+0, 5.76949722146069140550e+0,
                                     4.63033784615654529590e+0, 1.42343711074968357734e+0};
constexpr double kNearDenominator[] = {1.05075007164441684324e-9, 5.47593808499534494600e-4,
                                       1.51986665636164571966e-2, 1.48103976427480074590e-1,
                                       6.89767334985100004550e-1, 1.67638483018380384940e+0,
                                       2.05319162663775882187e+0, 1.0};
// ... and of r - 5 beyond.
constexpr double kFarNumerator[] = {2.01033439929228813265e-7, 2.71155556874348757815e-5,
                                    1.24266094738807843860e-3, 2.65321895265761230930e-2,
                                    2.96560571828504891230e-1, 1.78482653991729133580e+0,
                                    5.46378491116411436990e+0, 6.65790464350110377720e+0};
constexpr double kFarDenominator[] = {2.04426310338993978564e-15, 1.42151175831644588870e-7,
                                      1.84631831751005468180e-5,  7.86869131145613259100e-4,
                                      1.48753612908506148525e-2,  1.36929880922735805310e-1,
                                      5.99832206555887937690e-1,  1.0};

}  // namespace

double normal_quantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return std::numeric_limits<double>::quiet_NaN();
  // The end points return before the logarithm: p = 0 would make r infinite and the far ratio
  // infinity over infinity, a NaN.
  if (p == 0.0) return -std::numeric_limits<double>::infinity();
  if (p == 1.0) return std::numeric_limits<double>::infinity();
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q * polynomial(kCentralNumerator, r) / polynomial(kCentralDenominator, r);
  }
  // The smaller tail is used, and p itself below one half, because 1 - 1e-20 rounds to 1. For p =
  // 1e-20, r is 6.79 and the far ratio applies.
  double r = std::sqrt(-std::log(q <= 0.0 ? p : 1.0 - p));
  double x = 0.0;
  if (r <= 5.0) {
    r -= 1.6;
    x = polynomial(kNearNumerator, r) / polynomial(kNearDenominator, r);
  } else {
    r -= 5.0;
    x = polynomial(kFarNumerator, r) / polynomial(kFarDenominator, r);
  }
  // The tail ratios see only the distance from the median, so the side is put back here.
  return q < 0.0 ? -x : x;
}

}  // namespace vorn
