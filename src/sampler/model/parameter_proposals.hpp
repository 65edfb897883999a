#pragma once
// The continuous parameters a sampler may move, and how a step proposes each:
// a variation by a uniform step reflected into [0, 1], a density by a step on
// the scale of an exponential distribution. One row per parameter of
// ModelParameters, in the order a step draws from.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sampler/model/model_parameters.hpp"

namespace vorn {

// The largest step of a proposal, in the variation or in the density's
// cumulative distribution.
inline constexpr double kParameterProposalStep = 0.05;
// The scale of the exponential distribution a density steps through.
inline constexpr double kDensityProposalScale = 1.0;

enum class ProposalKind { variation, density };

struct ParameterRow {
  std::string_view name;
  double ModelParameters::*value;
  // The flag that holds it fixed; none for a density.
  bool ModelParameters::*fixed;
  ProposalKind kind;
  // Free only in the assortative model (otherwise it follows density_in).
  bool assortative_only;
};

inline constexpr std::array<ParameterRow, 5> kParameterRows{{
    {"variation_in", &ModelParameters::variation_in, &ModelParameters::variation_in_fixed,
     ProposalKind::variation, false},
    {"variation_out", &ModelParameters::variation_out, &ModelParameters::variation_out_fixed,
     ProposalKind::variation, false},
    {"degree_correction", &ModelParameters::degree_correction,
     &ModelParameters::degree_correction_fixed, ProposalKind::variation, false},
    {"density_in", &ModelParameters::density_in, nullptr, ProposalKind::density, false},
    {"density_out", &ModelParameters::density_out, nullptr, ProposalKind::density, true},
}};

// Whether a step may move the row's parameter under `parameters`' flags.
bool is_free(const ParameterRow& row, const ModelParameters& parameters);

// The names of the free parameters, in the table's order.
std::vector<std::string> free_parameter_names(const ModelParameters& parameters);

// The row named `name`; throws std::invalid_argument for no such parameter.
const ParameterRow& parameter_row(std::string_view name);

// A proposed value for the row's parameter, drawn from the calling thread's
// engine.
double propose(const ParameterRow& row, double current);
double propose_variation(double current);
double propose_density(double current);

}  // namespace vorn
