/*
 * Turns edge and pair counts into starting densities, replacing a zero ratio by a positive
 * fallback.
 */
#include "sampler/model/density_estimate.hpp"

namespace vorn {

Densities estimate_densities(const PartitionDensityCounts& counts, std::int32_t num_nodes,
                             double num_edges, bool assortative, std::int32_t num_groups) {
  const double n = static_cast<double>(num_nodes);
  // 4 nodes and 3 edges give 3 / 8 = 0.375. Without nodes or edges 0 / 0 is NaN, which fails the
  // next test and gives 1.
  const double overall = num_edges / (n * n * 0.5);
  const double fallback = overall > 0.0 ? overall : 1.0;
  if (assortative && num_groups > 1 && counts.pairs_in > 0.0 && counts.pairs_out > 0.0) {
    Densities densities;
    const double density_in = counts.weight_in / counts.pairs_in;
    densities.in = density_in > 0.0 ? density_in : fallback;
    const double density_out = counts.weight_out / counts.pairs_out;
    densities.out = density_out > 0.0 ? density_out : kEmptyBetweenDensityRatio * densities.in;
    return densities;
  }
  return {fallback, fallback};
}

}  // namespace vorn
