#pragma once
// The first phase of a fit, on the calling thread: check the arguments, resolve
// the model preset and turn the edge list into adjacency maps and weighted
// degrees.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/fit_control.hpp"
#include "driver/model_preset.hpp"
#include "driver/schedule.hpp"
#include "numeric/edge.hpp"
#include "sampler/model/neighbor_table.hpp"
#include "sampler/model/weight_model.hpp"

namespace vorn {

struct FitInput {
  ModelParameters preset;
  // Both directions; a self-loop once. Under the count reading a self-loop's
  // weight is doubled (two edge ends); under a weight model the maps hold the
  // weights as given, parallel edges' weights summed.
  Adjacency adjacency;
  // Per node: the sum of its map's values under the count reading, its edge
  // ends (a self-loop twice) under a weight model.
  std::vector<double> weighted_degrees;
  WeightModel weight_model;  // the count reading unless a weight model is asked for

  EdgeCounting counting() const {
    return weight_model.scores_weights() ? EdgeCounting::one_per_edge : EdgeCounting::weight;
  }
};

// Edges held by the caller as two flat columns and read in place (a million
// edges as triples would be copied for nothing): edge i joins ends[2i] and
// ends[2i + 1] with weight weights[i]. `ends` holds exactly two entries per
// weight.
struct EdgeColumns {
  std::span<const std::int64_t> ends;
  std::span<const double> weights;

  std::size_t size() const { return weights.size(); }
};

// Runs the checks in this order, each throwing std::invalid_argument: node
// count, schedule, model name, edge indices, edge weights the sampler cannot
// count, initial partition length. `control` is polled every few ten thousand
// edges and between the steps, throwing FitInterrupted once it asks to stop.
FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                           bool degree_correction, const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition,
                           const FitControl& control = {});

// The same from columns, with one difference: a weight that is not a finite
// non-negative number is refused (the list form counts NaN and infinity as 1).
// Under a weight model other than the count reading, a weight outside the
// model's support is refused instead, and the weights fit the model's prior.
FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeColumns& edges,
                           const std::string& model, bool degree_correction,
                           const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition,
                           const FitControl& control, WeightKind weights = WeightKind::count);

// Throws FitInterrupted when `control` asks to stop; a fit's preparation calls
// it between steps that take seconds on large graphs.
void stop_if_interrupted(const FitControl& control);

}  // namespace vorn
