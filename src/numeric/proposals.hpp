#pragma once
// Distribution functions and the bounded random-walk proposals of the
// continuous parameters. Proposals draw from the calling thread's engine.

#include <utility>

namespace vorn {

double half_cauchy_cdf(double x, double scale);
double half_cauchy_inv_cdf(double u, double scale);
double cauchy_cdf(double x, double location, double scale);
double cauchy_inv_cdf(double u, double location, double scale);
double exponential_cdf(double x, double scale);
double exponential_inv_cdf(double u, double scale);

double positive_uniform_proposal(double current, double step);
double uniform_proposal(double current, double step);
double half_cauchy_proposal(double current, double scale, double step);
double cauchy_proposal(double current, double location, double scale, double step);
double exponential_proposal(double current, double scale, double step);

// (outcome 1 or 0, -ln of the outcome's probability)
std::pair<int, double> sample_bernoulli(double p);

}  // namespace vorn
