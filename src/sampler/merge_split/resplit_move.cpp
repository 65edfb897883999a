// The resplit: the nodes of two groups split afresh into two groups, for
// chains whose number of groups is held. A merge alone or a split alone
// would change it, so the two are made one step: the pair is chosen as a
// merge chooses it, and the new split is proposed from a launch of the
// pair's nodes, which depends on those nodes only. The same launch then
// gives the probability of proposing the old split back, and the reverse
// step chooses the same nodes as a pair of the new partition.

#include <cmath>
#include <utility>

#include "numeric/random.hpp"
#include "sampler/merge_split/moves.hpp"
#include "sampler/merge_split/split_proposal.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/index.hpp"

namespace vorn::merge_split {

namespace {

// ln of the probability of choosing {r, s} as a pair, up to the 1 / B that
// both directions share.
double log_pair_probability(const BlockState& state, std::int32_t r, std::int32_t s) {
  return std::log(merge_partner_probability(state, r, s) + merge_partner_probability(state, s, r));
}

}  // namespace

bool resplit_step(BlockState& state, double beta, std::int32_t gibbs_sweeps,
                  MergeSplitScratch& scratch) {
  const std::int32_t groups = state.num_groups();
  if (groups < 2) return false;
  const std::int32_t r = state.active_groups()[at(uniform_int(rng(), 0, groups - 1))];
  const std::int32_t s = propose_merge_partner(state, r);
  const double log_pair_forward = log_pair_probability(state, r, s);
  const double before = state.description_length();

  auto& nodes = scratch.nodes;
  collect_sorted(state, nodes, r, s);
  save_groups(state, nodes, scratch.previous);
  build_launch(state, scratch, r, s, gibbs_sweeps);
  save_groups(state, nodes, scratch.launch);
  final_sweep(state, nodes, r, s, nullptr);
  if (state.size_of(r) == 0 || state.size_of(s) == 0) {  // a merge: the count would fall
    move_all(state, nodes, scratch.previous);
    return false;
  }
  // Both splits are unordered: which slot holds which half is a naming, so
  // each probability sums the two namings (log_split_probability).
  save_groups(state, nodes, scratch.target);
  move_all(state, nodes, scratch.launch);
  const double log_forward = log_split_probability(state, scratch, r, s);
  const double delta = state.description_length() - before;
  const double log_pair_backward = log_pair_probability(state, r, s);

  // The state holds the new split as scratch.target names it; keep it there
  // and replay the old one.
  std::swap(scratch.target, scratch.previous);
  move_all(state, nodes, scratch.launch);
  const double log_backward = log_split_probability(state, scratch, r, s);
  const double log_ratio =
      -beta * delta + (log_backward + log_pair_backward) - (log_forward + log_pair_forward);
  if (!metropolis_hastings_accepts(log_ratio, rng())) return false;  // the old split, renamed
  move_all(state, nodes, scratch.previous);
  return true;
}

}  // namespace vorn::merge_split
