#include "sampler/density_estimate.hpp"

#include <cstdint>

#include "sampler/mcmc.hpp"
#include "sampler/model/density_estimate.hpp"

namespace vorn {

void estimate_densities(MCMC& sampler) {
  // The rows are read in their own order, and the pairs of nodes in
  // different groups are counted from the group sizes.
  PartitionDensityCounts counts;
  const auto groups = static_cast<std::size_t>(sampler.num_groups);
  std::int64_t nodes = 0;
  for (std::size_t r = 0; r < groups; ++r) {
    const double n_r = sampler.node_counts[r];
    nodes += sampler.node_counts[r];
    counts.pairs_in += 0.5 * n_r * n_r;
    sampler.edge_counts[r].for_each([&](std::int32_t g, std::int32_t count) {
      if (static_cast<std::size_t>(g) == r) {
        counts.weight_in += 0.5 * count;
      } else if (static_cast<std::size_t>(g) > r) {
        counts.weight_out += count;
      }
    });
  }
  counts.pairs_out =
      0.5 * (static_cast<double>(nodes) * static_cast<double>(nodes)) - counts.pairs_in;
  const Densities densities = vorn::estimate_densities(counts, sampler.num_nodes, sampler.num_edges,
                                                       sampler.assortative, sampler.num_groups);
  sampler.density_in = densities.in;
  sampler.density_out = densities.out;
}

}  // namespace vorn
