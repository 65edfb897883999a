#include "driver/graph_input.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "sampler/input_validation.hpp"

namespace vorn {
namespace {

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

bool is_node(std::int32_t index, std::int32_t num_nodes) { return index >= 0 && index < num_nodes; }

// NaN and infinite weights count as ordinary unit edges.
double usable_weight(double weight) { return std::isfinite(weight) ? weight : 1.0; }

void check_edge_indices(std::int32_t num_nodes, const EdgeList& edges) {
  for (const auto& [u, v, w] : edges) {
    if (!is_node(u, num_nodes) || !is_node(v, num_nodes)) {
      throw std::invalid_argument("edge contains out-of-range node index");
    }
  }
}

Adjacency build_adjacency(std::int32_t num_nodes, const EdgeList& edges) {
  // Checked before the maps are allocated: a huge node count with a bad edge
  // is refused for the edge, not for the memory the maps would take.
  check_edge_indices(num_nodes, edges);
  Adjacency adjacency(static_cast<std::size_t>(num_nodes));
  for (const auto& [u, v, w] : edges) {
    const double weight = usable_weight(w);
    if (u == v) {
      adjacency[static_cast<std::size_t>(u)][u] += 2.0 * weight;
    } else {
      adjacency[static_cast<std::size_t>(u)][v] += weight;
      adjacency[static_cast<std::size_t>(v)][u] += weight;
    }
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

void check_initial_partition(std::int32_t num_nodes,
                             const std::vector<std::int32_t>& initial_partition) {
  if (!initial_partition.empty() &&
      initial_partition.size() != static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("initial_partition must be empty or hold one label per node");
  }
}

}  // namespace

FitInput prepare_fit_input(std::int32_t num_nodes, const EdgeList& edges, const std::string& model,
                           bool degree_correction, const Schedule& schedule,
                           const std::vector<std::int32_t>& initial_partition) {
  check_node_count(num_nodes);
  check_schedule(schedule);
  ModelPreset preset = resolve_model_preset(model, degree_correction);
  Adjacency adjacency = build_adjacency(num_nodes, edges);
  // Every chain would refuse a graph its sampler cannot count (negative
  // weights, totals beyond its 32-bit counts): refused here, before any thread
  // starts, by the sampler's own check.
  validate_adjacency(adjacency, adjacency.size());
  check_initial_partition(num_nodes, initial_partition);
  std::vector<double> degrees = weighted_degrees(adjacency);
  return {preset, std::move(adjacency), std::move(degrees)};
}

}  // namespace vorn
