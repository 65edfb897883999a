#include "sampler/density_estimate.hpp"

#include <cstdint>

#include "sampler/mcmc.hpp"

namespace vorn {

void estimate_densities(MCMC& sampler) {
  const double n = static_cast<double>(sampler.num_nodes);
  const double overall = sampler.num_edges / (n * n * 0.5);
  const double fallback = overall > 0.0 ? overall : 1.0;

  // Every sum below adds whole numbers or halves of them, exact in a double
  // whatever the order: the rows are read in their own order, and the pairs
  // of nodes in different groups are counted from the group sizes.
  double weight_in = 0.0;
  double pairs_in = 0.0;
  double weight_out = 0.0;
  const auto groups = static_cast<std::size_t>(sampler.num_groups);
  std::int64_t nodes = 0;
  for (std::size_t r = 0; r < groups; ++r) {
    const double n_r = sampler.node_counts[r];
    nodes += sampler.node_counts[r];
    pairs_in += 0.5 * n_r * n_r;
    sampler.edge_counts[r].for_each([&](std::int32_t g, std::int32_t count) {
      if (static_cast<std::size_t>(g) == r) {
        weight_in += 0.5 * count;
      } else if (static_cast<std::size_t>(g) > r) {
        weight_out += count;
      }
    });
  }
  const double pairs_out =
      0.5 * (static_cast<double>(nodes) * static_cast<double>(nodes)) - pairs_in;

  if (sampler.assortative && groups > 1 && pairs_in > 0.0 && pairs_out > 0.0) {
    const double density_in = weight_in / pairs_in;
    sampler.density_in = density_in > 0.0 ? density_in : fallback;
    const double density_out = weight_out / pairs_out;
    sampler.density_out = density_out > 0.0 ? density_out : 0.1 * sampler.density_in;
  } else {
    sampler.density_in = fallback;
    sampler.density_out = fallback;
  }
}

}  // namespace vorn
