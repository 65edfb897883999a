/*
 * Sums edge weights by the pair of groups they join and turns each sum into parameters. Arguments
 * are checked first, then one pass over the edges fills an ordered map, and a pass over the map
 * produces the rows in key order.
 */
#include "driver/weight_summary.hpp"

#include <map>
#include <stdexcept>
#include <utility>

#include "sampler/model/index.hpp"

namespace vorn {

std::vector<WeightPairRow> weight_pair_parameters(std::int32_t num_nodes, const EdgeColumns& edges,
                                                  const std::vector<std::int32_t>& partition,
                                                  WeightKind kind) {
  if (kind == WeightKind::count) {
    throw std::invalid_argument("the count reading has no weight parameters");
  }
  // The sign is tested first, since the cast would turn a negative count into a huge size.
  if (num_nodes < 0 || partition.size() != static_cast<std::size_t>(num_nodes)) {
    throw std::invalid_argument("partition must hold one group per node");
  }
  for (const std::int32_t label : partition) {
    if (label < 0) throw std::invalid_argument("group labels must not be negative");
  }
  const WeightModel model(kind, edges.weights);
  std::map<std::pair<std::int32_t, std::int32_t>, WeightSums> pairs;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::int64_t u = edges.ends[2 * i];
    const std::int64_t v = edges.ends[2 * i + 1];
    // Compared in 64 bits before any cast, so an oversized index is refused, not wrapped.
    if (u < 0 || v < 0 || u >= num_nodes || v >= num_nodes) {
      throw std::invalid_argument("edge contains out-of-range node index");
    }
    std::int32_t a = partition[static_cast<std::size_t>(u)];
    std::int32_t b = partition[static_cast<std::size_t>(v)];
    // Gives both directions one key: edges from group 3 to 1 and from 1 to 3 both land on (1, 3).
    if (b < a) std::swap(a, b);
    pairs[{a, b}] += model.edge_sums(edges.weights[i]);
  }
  std::vector<WeightPairRow> rows;
  rows.reserve(pairs.size());
  for (const auto& [pair, sums] : pairs) {
    rows.push_back({pair.first, pair.second, sums.edges, model.pair_parameters(sums)});
  }
  return rows;
}

}  // namespace vorn
