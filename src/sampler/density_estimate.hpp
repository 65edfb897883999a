#pragma once

namespace vorn {

class MCMC;

// Sets density_in and density_out from the current edge and node counts (the
// sampler's answer to a negative density_in): within- and between-group
// densities in the assortative model with several groups, the overall density
// otherwise, with fallbacks for empty graphs.
void estimate_densities(MCMC& sampler);

}  // namespace vorn
