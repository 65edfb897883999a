// The sweep: as many proposals as nodes, each a single-site or a parameter
// move drawn from the move table, then a full check of the bookkeeping.

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric/diagnostics.hpp"
#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"

namespace vorn {
namespace {

// Proposals between two questions to the stop hook: often enough to stop a
// sweep of any size within a fraction of a second, rarely enough to cost nothing.
constexpr std::int32_t kStopCheckPeriod = 256;

// States a sweep cannot advance: every move would be scored on a term that is
// not finite, and the end-of-sweep check would end the process.
void refuse_unsweepable(const MCMC& s) {
  for (std::int32_t r = 0; r < s.num_groups; ++r) {
    if (s.node_counts[static_cast<std::size_t>(r)] == 0) {
      throw std::invalid_argument(
          "MCMC_sweep: group " + std::to_string(r) +
          " has no nodes, so the description length cannot be scored; use a partition "
          "whose labels run from 0 to the largest label with every label used.");
    }
  }
  if (std::isnan(s.H_k)) {
    throw std::invalid_argument(
        "MCMC_sweep: the degree term H_k is not a number (degree_correction = " +
        std::to_string(s.degree_correction) + " gives degree_correction_concentration = " +
        std::to_string(s.degree_correction_concentration) + "); use a degree_correction below 1.");
  }
  // An infinite term is as unsweepable as NaN: a move's change of it is inf - inf.
  const std::pair<const char*, double> terms[] = {
      {"H_b", s.H_b}, {"H_M", s.H_M}, {"H_A_G_k_M_b", s.H_A_G_k_M_b}, {"H_k", s.H_k}};
  for (const auto& [name, value] : terms) {
    if (!std::isfinite(value)) {
      throw std::invalid_argument(
          std::string("MCMC_sweep: the description-length term ") + name + " is " +
          (std::isnan(value) ? "not a number" : "infinite") +
          ", so no move can be scored; use finite, non-negative densities and weights.");
    }
  }
}

}  // namespace

void MCMC::MCMC_sweep(double beta_value) {
  refuse_unsweepable(*this);
  beta = beta_value;
  const double nodes = num_nodes;
  move_weights = {
      {"single_site_move", nodes},
      {"parameter_move", std::sqrt(nodes) * static_cast<double>(free_parameters.size())}};
  for (std::int32_t i = 1; i <= num_nodes; ++i) {
    if (verbose)
      print("MCMC sweep proposal " + std::to_string(i) + " of " + std::to_string(num_nodes));
    propose_move();
    if (i % kStopCheckPeriod == 0 && stop_requested && stop_requested()) return;
  }
  check_state_bookkeeping(true);
}

void MCMC::propose_move() {
  // A local start: the partition update's timed windows reuse the thread's
  // timing scratch while the proposal runs.
  const auto started = WallClock::now();
  const double x = uniform_random(rng());
  double total = 0.0;
  for (const auto& [name, weight] : move_weights) total += weight;
  const std::string* chosen = nullptr;
  double running = 0.0;
  for (const auto& [name, weight] : move_weights) {
    running += weight;
    if (running / total > x) {
      chosen = &name;
      break;
    }
  }
  if (chosen == nullptr) return;

  const bool single_site = *chosen == "single_site_move";
  const bool parameter = *chosen == "parameter_move";
  if (single_site) propose_single_site_move();
  if (parameter) propose_parameter_move();
  start_time = started;
  const double elapsed = stop_timer();
  if (single_site) time_single_site_proposals += elapsed;
  if (parameter) time_parameter_proposals += elapsed;
}

}  // namespace vorn
