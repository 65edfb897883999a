// Parameter steps of the merge-split engine: MCMC's proposals and acceptance
// on a BlockState, the partition held fixed.

#include <cmath>
#include <string>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/parameter_proposals.hpp"

namespace vorn::merge_split {

namespace {

// Applies `change`, and on rejection `restore`.
template <typename Change, typename Restore>
void step(BlockState& state, double beta, Change change, Restore restore) {
  const double before = state.description_length();
  change();
  const double delta = state.description_length() - before;
  if (metropolis_accepts(-beta * delta, rng())) return;
  restore();
}

}  // namespace

std::vector<std::string> block_free_parameters(const ModelParameters& p) {
  return free_parameter_names(p.variation_in_fixed, p.variation_out_fixed,
                              p.degree_correction_fixed, p.assortative);
}

void block_parameter_step(BlockState& state, double beta, const std::vector<std::string>& free) {
  if (free.empty()) return;
  const std::string& name = free[uniform_uint64(rng(), 0, free.size() - 1)];
  const ModelParameters old = state.parameters();
  if (name == "variation_in") {
    const double value = propose_variation(old.variation_in);
    step(
        state, beta, [&] { state.set_variation_in(value); },
        [&] { state.set_variation_in(old.variation_in); });
  } else if (name == "variation_out") {
    const double value = propose_variation(old.variation_out);
    step(
        state, beta, [&] { state.set_variation_out(value); },
        [&] { state.set_variation_out(old.variation_out); });
  } else if (name == "degree_correction") {
    const double value = propose_variation(old.degree_correction);
    step(
        state, beta, [&] { state.set_degree_correction(value); },
        [&] { state.set_degree_correction(old.degree_correction); });
  } else if (name == "density_in") {
    const double value = propose_density(old.density_in);
    step(
        state, beta, [&] { state.set_densities(value, old.density_out); },
        [&] { state.set_densities(old.density_in, old.density_out); });
  } else if (name == "density_out") {
    const double value = propose_density(old.density_out);
    step(
        state, beta, [&] { state.set_densities(old.density_in, value); },
        [&] { state.set_densities(old.density_in, old.density_out); });
  }
}

}  // namespace vorn::merge_split
