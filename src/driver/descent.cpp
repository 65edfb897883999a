/*
 * Runs a greedy merge-split descent from a given partition at given parameter values and returns
 * the end state as a single sample. descend_from checks the caller's values, has prepare_fit_input
 * build the adjacency and the preset, lays the values over the preset and passes the resulting
 * BlockState to merge_split::descend.
 */
#include "driver/descent.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "driver/engine_chain.hpp"
#include "numeric/random.hpp"
#include "sampler/merge_split/greedy_descent.hpp"

namespace vorn {

namespace {

void check_share(double value, const char* name) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(value >= 0.0 && value <= 1.0)) {
    throw std::invalid_argument(std::string(name) + " must be a number in [0, 1], not " +
                                std::to_string(value));
  }
}

void check_density(double value, const char* name) {
  if (!(std::isfinite(value) && value > 0.0)) {
    throw std::invalid_argument(std::string(name) + " must be a finite number > 0, not " +
                                std::to_string(value));
  }
}

}  // namespace

SampleState descend_from(std::int32_t num_nodes, const EdgeColumns& edges, const std::string& model,
                         bool degree_correction, const std::vector<std::int32_t>& partition,
                         const ModelParameters& point, bool keep_num_groups, std::int32_t seed,
                         const FitControl& control, WeightKind weights) {
  check_density(point.density_in, "density_in");
  check_density(point.density_out, "density_out");
  check_share(point.variation_in, "variation_in");
  check_share(point.variation_out, "variation_out");
  check_share(point.degree_correction, "degree_correction");
  // run_chain takes an empty partition as a request for a drawn start; a descent has no such
  // default.
  if (partition.empty()) throw std::invalid_argument("partition must name a group for every node");
  // One chain of one sweep: the schedule only has to pass the checks.
  const Schedule schedule{1, 0, 1, 1, 1};
  FitInput input = prepare_fit_input(num_nodes, edges, model, degree_correction, schedule,
                                     partition, control, weights);
  // Whatever is not overwritten below keeps the preset's value.
  ModelParameters parameters = input.preset;
  parameters.variation_in = point.variation_in;
  parameters.variation_out = point.variation_out;
  parameters.degree_correction = point.degree_correction;
  parameters.density_in = point.density_in;
  parameters.density_out = point.density_out;
  merge_split::BlockState state(NeighborTable(input.adjacency, num_nodes, input.counting()),
                                partition, parameters, std::move(input.weight_model));
  // The neighbour table is built by now, so the adjacency's memory is released before the descent
  // instead of at return.
  Adjacency().swap(input.adjacency);
  stop_if_interrupted(control);
  reseed_rng(chain_seed(seed, 0));
  merge_split::descend(state, keep_num_groups, control.interrupted);
  // Asked again so that a descent cut short by the callback is not recorded as a finished one.
  stop_if_interrupted(control);
  return record_block_state(state, 0, false);
}

}  // namespace vorn
