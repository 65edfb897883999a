#include "sampler/model/parameter_proposals.hpp"

#include "numeric/proposals.hpp"

namespace vorn {

std::vector<std::string> free_parameter_names(bool variation_in_fixed, bool variation_out_fixed,
                                              bool degree_correction_fixed, bool assortative) {
  std::vector<std::string> names;
  if (!variation_in_fixed) names.emplace_back("variation_in");
  if (!variation_out_fixed) names.emplace_back("variation_out");
  if (!degree_correction_fixed) names.emplace_back("degree_correction");
  names.emplace_back("density_in");
  if (assortative) names.emplace_back("density_out");
  return names;
}

double propose_variation(double current) {
  return uniform_proposal(current, kParameterProposalStep);
}

double propose_density(double current) {
  return exponential_proposal(current, kDensityProposalScale, kParameterProposalStep);
}

}  // namespace vorn
