// Parameter steps of the merge-split engine: MCMC's proposals and acceptance
// on a BlockState, the partition held fixed.

#include <cmath>
#include <string>

#include "numeric/proposals.hpp"
#include "numeric/random.hpp"
#include "sampler/block_moves.hpp"

namespace vorn {

namespace {

constexpr double kProposalStep = 0.05;
constexpr double kDensityScale = 1.0;

// Applies `change`, and on rejection `restore`.
template <typename Change, typename Restore>
void step(BlockState& state, double beta, Change change, Restore restore) {
  // Must be read before change() runs, since the acceptance weighs only the difference between the
  // two states.
  const double before = state.description_length();
  change();
  const double delta = state.description_length() - before;
  // Metropolis rule: a change that lowers the description length gives a value above 1 and is
  // kept. With beta 1, a rise of 2 is kept with probability exp(-2), about 0.135. A NaN delta
  // compares false, so the old value is restored.
  if (std::exp(-beta * delta) > uniform_random(rng())) return;
  restore();
}

}  // namespace

// The names are the keys block_parameter_step compares against, so both must change together; a
// name it does not know leaves the state as it was.
std::vector<std::string> block_free_parameters(const BlockParameters& p) {
  std::vector<std::string> names;
  if (!p.variation_in_fixed) names.emplace_back("variation_in");
  if (!p.variation_out_fixed) names.emplace_back("variation_out");
  if (!p.degree_correction_fixed) names.emplace_back("degree_correction");
  names.emplace_back("density_in");
  if (p.assortative) names.emplace_back("density_out");
  return names;
}

void block_parameter_step(BlockState& state, double beta, const std::vector<std::string>& free) {
  // With no names, size() - 1 below would wrap around to the largest unsigned value.
  if (free.empty()) return;
  const std::string& name = free[uniform_uint64(rng(), 0, free.size() - 1)];
  // A copy, not a reference: the setters change the state's parameters, and a rejected step still
  // needs the old values.
  const BlockParameters old = state.parameters();
  if (name == "variation_in") {
    const double value = uniform_proposal(old.variation_in, kProposalStep);
    step(
        state, beta, [&] { state.set_variation_in(value); },
        [&] { state.set_variation_in(old.variation_in); });
  } else if (name == "variation_out") {
    const double value = uniform_proposal(old.variation_out, kProposalStep);
    step(
        state, beta, [&] { state.set_variation_out(value); },
        [&] { state.set_variation_out(old.variation_out); });
  } else if (name == "degree_correction") {
    const double value = uniform_proposal(old.degree_correction, kProposalStep);
    step(
        state, beta, [&] { state.set_degree_correction(value); },
        [&] { state.set_degree_correction(old.degree_correction); });
  } else if (name == "density_in") {
    const double value = exponential_proposal(old.density_in, kDensityScale, kProposalStep);
    // Both densities are set in one call, so the one not being proposed is passed its old value.
    step(
        state, beta, [&] { state.set_densities(value, old.density_out); },
        [&] { state.set_densities(old.density_in, old.density_out); });
  } else if (name == "density_out") {
    const double value = exponential_proposal(old.density_out, kDensityScale, kProposalStep);
    step(
        state, beta, [&] { state.set_densities(old.density_in, value); },
        [&] { state.set_densities(old.density_in, old.density_out); });
  }
}

}  // namespace vorn
