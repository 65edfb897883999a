#include "sampler/input_validation.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorn {

namespace {

// Group sizes, degrees and edge counts are 32-bit; every total that feeds them
// must fit.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

template <class... Parts>
[[noreturn]] void reject(const Parts&... parts) {
  std::ostringstream message;
  (message << ... << parts);
  throw std::invalid_argument(message.str());
}

void validate_partition(const std::vector<std::int32_t>& partition) {
  if (partition.empty()) {
    reject("partition must not be empty");
  }
  if (partition.size() > static_cast<std::size_t>(kMaxCount)) {
    reject("partition has ", partition.size(), " nodes, more than ", kMaxCount);
  }
  const auto num_nodes = static_cast<std::int64_t>(partition.size());
  for (std::size_t i = 0; i < partition.size(); ++i) {
    const std::int32_t label = partition[i];
    if (label < 0) {
      reject("partition label of node ", i, " is negative: ", label);
    }
    // A label >= the node count always leaves a group empty.
    if (label >= num_nodes) {
      reject("partition label of node ", i, " is ", label, ", not below the number of nodes (",
             num_nodes, ")");
    }
    if (label >= kMaxGroups) {
      reject("partition label of node ", i, " is ", label, ": at most ", kMaxGroups,
             " groups are supported");
    }
  }
}

void validate_weight(std::size_t node, std::int32_t neighbor, double weight) {
  if (!(std::isfinite(weight) && weight >= 0.0)) {
    reject("edge weight neighbors[", node, "][", neighbor, "] = ", weight,
           " is not a finite non-negative number");
  }
}

void validate_symmetry(const Adjacency& neighbors, std::size_t node, std::int32_t neighbor,
                       double weight) {
  const auto& reverse = neighbors[static_cast<std::size_t>(neighbor)];
  const auto found = reverse.find(static_cast<std::int32_t>(node));
  if (found == reverse.end()) {
    reject("neighbors is not symmetric: neighbors[", node, "][", neighbor, "] = ", weight,
           " but neighbors[", neighbor, "] has no entry ", node);
  }
  if (found->second != weight) {
    reject("neighbors is not symmetric: neighbors[", node, "][", neighbor, "] = ", weight,
           " but neighbors[", neighbor, "][", node, "] = ", found->second);
  }
}

void validate_neighbors(const Adjacency& neighbors, std::size_t num_nodes) {
  if (neighbors.size() < num_nodes) {
    reject("neighbors holds ", neighbors.size(), " maps for ", num_nodes, " nodes");
  }
  // Rounded weights are never below truncated ones, so this total bounds the
  // degrees and every edge count as well.
  std::int64_t rounded_total = 0;
  for (std::size_t i = 0; i < neighbors.size(); ++i) {
    for (const auto& [neighbor, weight] : neighbors[i]) {
      validate_weight(i, neighbor, weight);
      if (i >= num_nodes) {
        continue;  // only counted in the edge total
      }
      if (neighbor < 0 || static_cast<std::size_t>(neighbor) >= num_nodes) {
        reject("neighbour index ", neighbor, " of node ", i, " is outside [0, ", num_nodes, ")");
      }
      if (static_cast<std::size_t>(neighbor) != i) {
        validate_symmetry(neighbors, i, neighbor, weight);
      }
      if (weight > static_cast<double>(kMaxCount) ||
          (rounded_total += std::llround(weight)) > kMaxCount) {
        reject("the rounded edge weights, counted at both ends of every edge, sum to more than ",
               kMaxCount);
      }
    }
  }
  // Rounds (halves away from zero) to at most kMaxCount exactly below this bound.
  if (!(half_total_weight(neighbors) < static_cast<double>(kMaxCount) + 0.5)) {
    reject("half the total edge weight exceeds ", kMaxCount);
  }
}

void validate_variation(const char* name, double variation) {
  if (!(variation >= 0.0 && variation <= 1.0)) {
    reject(name, " must lie in [0, 1], got ", variation);
  }
}

// A given density times a node-pair count is the mean of a negative binomial
// in H_M. A zero mean makes every edge it covers impossible and an overflowing
// one makes every count impossible; the state's description length is then
// infinite, and the incremental update cannot take an infinite term back out
// (inf - inf). The bounds keep every mean positive and finite for any 32-bit
// node count.
void validate_given_density(const char* name, double density) {
  constexpr double kMinDensity = std::numeric_limits<double>::min();
  constexpr double kMaxDensity = std::numeric_limits<double>::max() / 0x1p62;
  if (!(density >= kMinDensity && density <= kMaxDensity)) {
    reject(name, " must lie in [", kMinDensity, ", ", kMaxDensity,
           "] when density_in is given, got ", density);
  }
}

// A negative density_in asks for both densities to be estimated.
void validate_densities(const SamplerParameters& parameters) {
  if (std::isnan(parameters.density_in)) {
    reject("density_in must be a number (a negative value asks for an estimate)");
  }
  if (parameters.density_in < 0.0) {
    return;
  }
  validate_given_density("density_in", parameters.density_in);
  if (parameters.assortative) {
    validate_given_density("density_out", parameters.density_out);
  }
}

void validate_parameters(const SamplerParameters& parameters) {
  validate_variation("variation_in", parameters.variation_in);
  validate_variation("variation_out", parameters.variation_out);
  validate_variation("degree_correction", parameters.degree_correction);
  validate_densities(parameters);
}

}  // namespace

void validate_adjacency(const Adjacency& neighbors, std::size_t num_nodes) {
  validate_neighbors(neighbors, num_nodes);
}

void validate_sampler_input(const Adjacency& neighbors, const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters) {
  validate_partition(partition);
  validate_adjacency(neighbors, partition.size());
  validate_parameters(parameters);
}

void validate_sampler_input(const NeighborTable& neighbors,
                            const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters) {
  validate_partition(partition);
  if (static_cast<std::size_t>(neighbors.num_nodes()) != partition.size()) {
    reject("the neighbour table holds ", neighbors.num_nodes(), " rows for ", partition.size(),
           " nodes");
  }
  validate_parameters(parameters);
}

}  // namespace vorn
