#include "driver/graph_input.hpp"

#include <cmath>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "sampler/input_validation.hpp"

namespace vorn {
namespace {

// How many edges are read between two polls of a stop request: a poll takes
// the interpreter lock for a moment, a million edges take about a second.
constexpr std::size_t kEdgesPerPoll = std::size_t{1} << 16;

void check_node_count(std::int32_t num_nodes) {
  if (num_nodes < 0) throw std::invalid_argument("num_nodes must be non-negative");
  // A sampler needs at least one node to hold a partition.
  if (num_nodes == 0) throw std::invalid_argument("num_nodes must be positive");
}

void check_schedule(const Schedule& schedule) {
  if (schedule.sweeps <= 0 || schedule.burn_sweeps < 0 || schedule.num_chains <= 0 ||
      schedule.samples_per_chain <= 0 || schedule.thinning <= 0) {
    throw std::invalid_argument("invalid MCMC schedule parameters");
  }
}

struct EdgeRead {
  std::int64_t u;
  std::int64_t v;
  double weight;
};

EdgeRead edge_at(const EdgeList& edges, std::size_t i) {
  const auto& [u, v, w] = edges[i];
  return {u, v, w};
}

EdgeRead edge_at(const EdgeColumns& edges, std::size_t i) {
  return {edges.ends[2 * i], edges.ends[2 * i + 1], edges.weights[i]};
}

bool is_node(std::int64_t index, std::int32_t num_nodes) { return index >= 0 && index < num_nodes; }

// Edge i, its ends checked. Column edges may live in a caller's array that
// another thread can still write to, so an index is checked every time it is
// read, never trusted from an earlier pass.
template <class Edges>
EdgeRead checked_edge(const Edges& edges, std::size_t i, std::int32_t num_nodes) {
  const EdgeRead edge = edge_at(edges, i);
  if (!is_node(edge.u, num_nodes) || !is_node(edge.v, num_nodes)) {
    throw std::invalid_argument("edge contains out-of-range node index");
  }
  return edge;
}

// NaN and infinite weights of an edge list count as ordinary unit edges.
double usable_weight(double weight) { return std::isfinite(weight) ? weight : 1.0; }

void poll_every_few_edges(std::size_t i, const FitControl& control) {
  if (i % kEdgesPerPoll == kEdgesPerPoll - 1) stop_if_interrupted(control);
}

template <class Edges>
void check_edge_indices(std::int32_t num_nodes, const Edges& edges, const FitControl& control) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    checked_edge(edges, i, num_nodes);
    poll_every_few_edges(i, control);
  }
}

// Counts must be finite and non-negative; a weight model's data finite (its
// support is the model's to check).
void check_column_weights(const EdgeColumns& edges, const FitControl& control,
                          bool signed_weights = false) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const double weight = edges.weights[i];
    if (!(std::isfinite(weight) && (signed_weights || weight >= 0.0))) {
      std::ostringstream message;
      message << "edge " << i << " has weight " << weight << ", which is not a finite "
              << (signed_weights ? "number" : "non-negative number");
      throw std::invalid_argument(message.str());
    }
    poll_every_few_edges(i, control);
  }
}

// Callers check the edges first, before the maps are allocated: a huge node
// count with a bad edge is refused for the edge, not for the memory the maps
// would take.
template <class Edges>
Adjacency build_adjacency(std::int32_t num_nodes, const Edges& edges, const FitControl& control,
                          double self_loop_factor = 2.0) {
  Adjacency adjacency(static_cast<std::size_t>(num_nodes));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto [u, v, w] = checked_edge(edges, i, num_nodes);
    const double weight = usable_weight(w);
    const auto node_u = static_cast<std::int32_t>(u);
    const auto node_v = static_cast<std::int32_t>(v);
    if (u == v) {
      adjacency[static_cast<std::size_t>(u)][node_u] += self_loop_factor * weight;
    } else {
      adjacency[static_cast<std::size_t>(u)][node_v] += weight;
      adjacency[static_cast<std::size_t>(v)][node_u] += weight;
    }
    poll_every_few_edges(i, control);
  }
  return adjacency;
}

std::vector<double> weighted_degrees(const Adjacency& adjacency) {
  std::vector<double> degrees;
  degrees.reserve(adjacency.size());
  for (const NeighborMap& neighbours : adjacency) {
    double degree = 0.0;
    for (const auto& entry : neighbours) degree += entry.second;
    degrees.push_back(degree);
  }
  return degrees;
}

// Under a weight model: the weight of every edge once (parallel edges
// summed), and each node's edge ends.
std::vector<double> edge_weights(const Adjacency& adjacency) {
  std::vector<double> weights;
  for (std::size_t i = 0; i < adjacency.size(); ++i) {
    for (const auto& [j, w] : adjacency[i]) {
      if (static_cast<std::size_t>(j) >= i) weights.push_back(w);
    }
  }
  return weights;
}

std::vector<double> edge_ends(const Adjacency& adjacency) {
  std::vector<double> degrees;
  degrees.reserve(adjacency.size());
  for (std::size_t i = 0; i < adjacency.size(); ++i) {
    double degree = 0.0;
    for (const auto& entry : adjacency[i]) {
      degree += static_cast<std::size_t>(entry.first) == i ? 2.0 : 1.0;
    }
    degrees.push_back(degree);
  }
  return degrees;
}

// A graph of one count per edge holds at most this many edges, so that every
// group's edge ends fit its 32-bit counts.
constexpr std::size_t kMostWeightedEdges = (std::size_t{1} << 30) - 1;

// Under a weight model: the structure counts each edge once, and the weights
// are the model's data.
FitInput prepared_weighted(std::int32_t num_nodes, const EdgeColumns& edges,
                           const ModelParameters& preset, WeightKind weights,
                           const FitControl& control) {
  check_edge_indices(num_nodes, edges, control);
  check_column_weights(edges, control, true);
  if (edges.size() > kMostWeightedEdges) {
    throw std::invalid_argument("a weight model takes at most 2^30 - 1 edges");
  }
  Adjacency adjacency = build_adjacency(num_nodes, edges, control, 1.0);
  stop_if_interrupted(control);
  const std::vector<double> values = edge_weights(adjacency);
  WeightModel model(weights, values);
  std::vector<double> degrees = edge_ends(adjacency);
  return {preset, std::move(adjacency), std::move(degrees), std::move(model)};
}

void check_initial_partition(std::int32_t num_nodes,
                             const std::vector<std::int32_t>& initial_partition) {
  if (!initial_partition.empty() &&
      initial_partition.size() != static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("initial_partition must be empty or hold one label per node");
  }
}

// The steps shared by both edge forms, in the documented order; only column
// weights get a check of their own, since a list counts NaN and infinity as 1.
template <class Edges>
FitInput prepared(std::int32_t num_nodes, const Edges& edges, const std::string& model,
                  bool degree_correction, const Schedule& schedule,
                  const std::vector<std::int32_t>& initial_partition, const FitControl& control,
                  WeightKind weights = WeightKind::count) {
  check_node_count(num_nodes);
  check_schedule(schedule);
  const ModelParameters preset = resolve_model_preset(model, degree_correction);
  if constexpr (std::is_same_v<Edges, EdgeColumns>) {
    if (weights != WeightKind::count) {
      FitInput input = prepared_weighted(num_nodes, edges, preset, weights, control);
      check_initial_partition(num_nodes, initial_partition);
      return input;
    }
  }
  check_edge_indices(num_nodes, edges, control);
  if constexpr (std::is_same_v<Edges, EdgeColumns>) check_column_weights(edges, control);
  Adjacency adjacency = build_adjacency(num_nodes, edges, control);
  stop_if_interrupted(control);
  // Every chain would refuse a graph its sampler cannot count (negative
  // weights, totals beyond its 32-bit counts): refused here, before any thread
  // starts, by the sampler's own check.
  validate_adjacency(adjacency, adjacency.size());
  check_initial_partition(num_nodes, initial_partition);
  stop_if_interrupted(control);
  std::vector<double> degrees = weighted_degrees(adjacency);
  return {preset, std::move(adjacency), std::move(degrees), WeightModel{}};
}

}  // namespace

void stop_if_interrupted(const FitControl& control) {
  if (control.interrupted && control.interrupted()) throw FitInterrupted();
}

FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                           bool degree_correction, const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition,
                           const FitControl& control) {
  return prepared(num_nodes, edges, model, degree_correction, schedule, initial_partition, control);
}

FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeColumns& edges,
                           const std::string& model, bool degree_correction,
                           const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition,
                           const FitControl& control, WeightKind weights) {
  return prepared(num_nodes, edges, model, degree_correction, schedule, initial_partition, control,
                  weights);
}

}  // namespace vorn
