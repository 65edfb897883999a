/*
 * Forwards a sampler's verbose text to the string printer.
 */
#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"

namespace vorn {

// The string argument picks another overload, so this never recurses.
void print(const MCMC& sampler) { print(sampler.to_string_verbose()); }

}  // namespace vorn
