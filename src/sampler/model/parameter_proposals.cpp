/*
 * Drives parameter selection and proposals from kParameterRows, so a row's flags and kind decide
 * how its parameter is treated.
 */
#include "sampler/model/parameter_proposals.hpp"

#include <stdexcept>

#include "numeric/proposals.hpp"

namespace vorn {

bool is_free(const ParameterRow& row, const ModelParameters& parameters) {
  // Densities carry a null `fixed`, so it is tested before being applied to `parameters`.
  if (row.fixed != nullptr && parameters.*row.fixed) return false;
  return !row.assortative_only || parameters.assortative;
}

std::vector<std::string> free_parameter_names(const ModelParameters& parameters) {
  std::vector<std::string> names;
  for (const ParameterRow& row : kParameterRows) {
    if (is_free(row, parameters)) names.emplace_back(row.name);
  }
  return names;
}

const ParameterRow& parameter_row(std::string_view name) {
  for (const ParameterRow& row : kParameterRows) {
    if (row.name == name) return row;
  }
  throw std::invalid_argument("no parameter named '" + std::string(name) + "'");
}

double propose(const ParameterRow& row, double current) {
  // Only the proposed value is returned; no ModelParameters field is written here.
  return row.kind == ProposalKind::variation ? propose_variation(current)
                                             : propose_density(current);
}

double propose_variation(double current) {
  return uniform_proposal(current, kParameterProposalStep);
}

double propose_density(double current) {
  // Scale comes before step: both are doubles, so swapping them would still compile.
  return exponential_proposal(current, kDensityProposalScale, kParameterProposalStep);
}

}  // namespace vorn
