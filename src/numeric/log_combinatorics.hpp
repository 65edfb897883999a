#pragma once
// Log-combinatorics, the concentration <-> variation mapping and the tolerance
// check on which every description-length term rests. All logarithms natural.

#include <string>
#include <vector>

namespace vorn {

// ln |Gamma(x)|: the math library's lgamma in its re-entrant form, since the
// plain one writes a process-wide sign variable and chains run in parallel.
double log_gamma(double x);

// ln n!  (lgamma(n + 1); integer arguments below a fixed bound come from a table
// holding exactly those lgamma values, so results are bit-identical).
double log_factorial(int n);

// ln n!! for even n; throws std::runtime_error for odd n (negative odd included).
double log_factorial2(int n);

// ln C(n, k) for real n, k; exactly 0 when k == 0.
double log_binom(double n, double k);

// Log-probability of count k under a negative binomial with mean `mean` and
// shape `concentration`.
double log_neg_binom(int k, double mean, double concentration);
double log_neg_binom(double k, double mean, double concentration);

double log_sum_exp(double a, double b);
double log_sum_exp(std::vector<double> values);

// Process-ending on a negative concentration (exit status 1).
double concentration_to_variation(double concentration);

// Inverse of concentration_to_variation by bracketing and bisection;
// process-ending on a variation outside [0, 1] (exit status 1).
double variation_to_concentration(double variation, double tolerance, int max_iterations);

// The callers' fixed arguments of variation_to_concentration.
inline constexpr double kConcentrationTolerance = 1e-8;
inline constexpr int kConcentrationMaxIterations = 100;
double concentration_of(double variation);  // variation_to_concentration(v, 1e-8, 100)

// Compares a tracked value with its recomputation; with `check` set a mismatch
// (or a NaN) prints the report to standard error and ends the process with
// status 1. Returns `actual`.
double value_check(double actual, double expected, double tolerance, bool check,
                   const std::string& name);

inline constexpr double kValueCheckTolerance = 1e-6;

}  // namespace vorn
