/*
 * Builds a sampler from either an adjacency map or a finished neighbour table. Both public forms
 * pass their input through checked_table and delegate to the constructor tagged CheckedInput,
 * which stores the settings, seeds the random generator, derives the node count, edge count and
 * degrees, and finally has the bookkeeping rebuilt from them.
 */
#include <cmath>
#include <cstdint>
#include <utility>

#include "numeric/diagnostics.hpp"
#include "numeric/random.hpp"
#include "sampler/input_validation.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/parameter_proposals.hpp"

namespace vorn {

namespace {

std::vector<std::int32_t> rounded_degrees(const NeighborTable& table) {
  std::vector<std::int32_t> degrees(static_cast<std::size_t>(table.num_nodes()), 0);
  for (std::int32_t i = 0; i < table.num_nodes(); ++i) {
    for (const double weight : table.weights_of(i)) {
      // Each weight is rounded before it is added, so a degree is a sum of whole numbers and can
      // differ from the rounded sum of the real weights.
      degrees[static_cast<std::size_t>(i)] += rounded_weight(weight);
    }
  }
  return degrees;
}

// The graph in table form, built only once the whole input has passed its checks.
NeighborTable checked_table(const Adjacency& maps, const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters) {
  validate_sampler_input(maps, partition, parameters);
  return NeighborTable(maps, static_cast<std::int32_t>(partition.size()));
}

// Taken by value and returned, so a table moved in is moved out again rather than copied.
NeighborTable checked_table(NeighborTable table, const std::vector<std::int32_t>& partition,
                            const SamplerParameters& parameters) {
  validate_sampler_input(table, partition, parameters);
  return table;
}

}  // namespace

// The partition is both read by checked_table and passed through std::move in one argument list,
// whose evaluation order is unspecified. This works because the target constructor takes it by
// rvalue reference: the cast empties nothing, and the vector is moved only in the member
// initialiser, after the checks. Taking it by value there could leave checked_table an empty
// partition.
MCMC::MCMC(Adjacency neighbors, std::vector<std::int32_t> partition, std::int32_t num_groups,
           bool num_groups_fixed, bool assortative, double variation_in, bool variation_in_fixed,
           double variation_out, bool variation_out_fixed, double degree_correction,
           bool degree_correction_fixed, std::int32_t seed, double density_in, double density_out)
    : MCMC(CheckedInput{},
           checked_table(neighbors, partition,
                         {assortative, variation_in, variation_out, degree_correction, density_in,
                          density_out}),
           std::move(partition), num_groups, num_groups_fixed, assortative, variation_in,
           variation_in_fixed, variation_out, variation_out_fixed, degree_correction,
           degree_correction_fixed, seed, density_in, density_out) {}

MCMC::MCMC(NeighborTable neighbors, std::vector<std::int32_t> partition, std::int32_t num_groups,
           bool num_groups_fixed, bool assortative, double variation_in, bool variation_in_fixed,
           double variation_out, bool variation_out_fixed, double degree_correction,
           bool degree_correction_fixed, std::int32_t seed, double density_in, double density_out)
    : MCMC(CheckedInput{},
           checked_table(std::move(neighbors), partition,
                         {assortative, variation_in, variation_out, degree_correction, density_in,
                          density_out}),
           std::move(partition), num_groups, num_groups_fixed, assortative, variation_in,
           variation_in_fixed, variation_out, variation_out_fixed, degree_correction,
           degree_correction_fixed, seed, density_in, density_out) {}

MCMC::MCMC(CheckedInput, NeighborTable table, std::vector<std::int32_t>&& partition,
           std::int32_t num_groups, bool num_groups_fixed, bool assortative, double variation_in,
           bool variation_in_fixed, double variation_out, bool variation_out_fixed,
           double degree_correction, bool degree_correction_fixed, std::int32_t seed,
           double density_in, double density_out)
    : partition(std::move(partition)),
      variation_in(variation_in),
      variation_out(variation_out),
      degree_correction(degree_correction),
      variation_in_fixed(variation_in_fixed),
      variation_out_fixed(variation_out_fixed),
      degree_correction_fixed(degree_correction_fixed),
      num_groups_fixed(num_groups_fixed),
      assortative(assortative),
      num_groups(num_groups),
      density_in(density_in),
      density_out(density_out) {
  // A negative seed wraps modulo 2^32, so -1 becomes 4294967295.
  reseed_rng(static_cast<std::uint32_t>(seed));

  // The parameter of the same name has been moved from by now, hence this->partition.
  num_nodes = static_cast<std::int32_t>(this->partition.size());
  // The total is rounded once, halves away from zero, so 2.5 gives 3. It must be read before the
  // next line moves the table away.
  num_edges = static_cast<std::int32_t>(std::llround(table.half_total_weight()));
  neighbors = std::move(table);
  degrees = rounded_degrees(neighbors);

  free_parameters = free_parameter_names({.assortative = assortative,
                                          .variation_in_fixed = variation_in_fixed,
                                          .variation_out_fixed = variation_out_fixed,
                                          .degree_correction_fixed = degree_correction_fixed});

  // Kept last, so that the partition, neighbours, degrees and totals are all in place when the
  // bookkeeping is derived.
  rebuild_bookkeeping();
}

// The inner call takes the resulting text, so it picks another overload and does not recurse.
void print(const MCMC& sampler) { print(sampler.to_string_verbose()); }

}  // namespace vorn
