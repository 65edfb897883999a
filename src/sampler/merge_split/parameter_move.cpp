// Parameter steps of the merge-split engine: MCMC's proposals and acceptance
// on a BlockState, the partition held fixed.

#include <string>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/parameter_proposals.hpp"

namespace vorn::merge_split {

std::vector<std::string> block_free_parameters(const ModelParameters& p) {
  return free_parameter_names(p);
}

void block_parameter_step(BlockState& state, double beta, const std::vector<std::string>& free) {
  if (free.empty()) return;
  const ParameterRow& row = parameter_row(free[uniform_uint64(rng(), 0, free.size() - 1)]);
  const ModelParameters old = state.parameters();
  ModelParameters proposed = old;
  proposed.*row.value = propose(row, old.*row.value);
  const double before = state.description_length();
  state.set_parameters(proposed);
  const double delta = state.description_length() - before;
  if (!metropolis_accepts(-beta * delta, rng())) state.set_parameters(old);
}

}  // namespace vorn::merge_split
