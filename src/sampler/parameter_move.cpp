// One Metropolis step on one continuous parameter, the partition held fixed:
// a bounded random-walk proposal, a recomputation of the one term the
// parameter enters, and restoration of the saved values on rejection.

#include <cmath>
#include <string>

#include "numeric/diagnostics.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/parameter_proposals.hpp"

namespace vorn {
namespace {

using TermField = double MCMC::*;
using TermCalculation = double (MCMC::*)() const;

// Recomputes the term after a proposal and runs the acceptance test; on
// rejection the term is restored from its saved value and `restore` puts the
// parameters back.
template <typename Restore>
void accept_or_restore(MCMC& s, TermField term, TermCalculation calculate, Restore restore) {
  const double old_term = s.*term;
  s.*term = (s.*calculate)();
  const double delta = s.*term - old_term;
  if (metropolis_accepts(-s.beta * delta, rng())) {
    s.H_A_G_b += delta;
    s.H_A_b += delta;
    return;
  }
  restore();
  s.*term = old_term;
}

void variation_step(MCMC& s, double MCMC::*variation, double MCMC::*concentration, TermField term,
                    TermCalculation calculate) {
  const double old_variation = s.*variation;
  const double old_concentration = s.*concentration;
  s.*variation = propose_variation(old_variation);
  s.*concentration = concentration_of(s.*variation);
  accept_or_restore(s, term, calculate, [&] {
    s.*variation = old_variation;
    s.*concentration = old_concentration;
  });
}

void propose_density_in(MCMC& s) {
  const double old_in = s.density_in;
  const double old_out = s.density_out;
  s.density_in = propose_density(old_in);
  if (!s.assortative) s.density_out = s.density_in;
  accept_or_restore(s, &MCMC::H_M, &MCMC::calculate_H_M, [&] {
    s.density_in = old_in;
    s.density_out = old_out;
  });
}

void propose_density_out(MCMC& s) {
  const double old_out = s.density_out;
  s.density_out = propose_density(old_out);
  accept_or_restore(s, &MCMC::H_M, &MCMC::calculate_H_M, [&] { s.density_out = old_out; });
}

}  // namespace

void MCMC::propose_parameter_move() {
  if (verbose) print("Proposing parameter move");
  if (free_parameters.empty()) return;
  const std::string& name = free_parameters[uniform_uint64(rng(), 0, free_parameters.size() - 1)];
  if (name == "variation_in") {
    variation_step(*this, &MCMC::variation_in, &MCMC::concentration_in, &MCMC::H_M,
                   &MCMC::calculate_H_M);
  } else if (name == "variation_out") {
    variation_step(*this, &MCMC::variation_out, &MCMC::concentration_out, &MCMC::H_M,
                   &MCMC::calculate_H_M);
  } else if (name == "degree_correction") {
    variation_step(*this, &MCMC::degree_correction, &MCMC::degree_correction_concentration,
                   &MCMC::H_k, &MCMC::calculate_H_k);
  } else if (name == "density_in") {
    propose_density_in(*this);
  } else if (name == "density_out") {
    propose_density_out(*this);
  }
}

}  // namespace vorn
