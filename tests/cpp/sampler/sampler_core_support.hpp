#pragma once
// Small graphs and a sampler builder with defaults, for the construction,
// term and bookkeeping tests.

#include <cstdint>
#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "sampler/mcmc.hpp"

namespace vorn::test {

struct WeightedEdge {
  std::int32_t u;
  std::int32_t v;
  double weight;
};

// Each edge in both maps, a self-loop once.
inline Adjacency adjacency(std::size_t num_maps, std::initializer_list<WeightedEdge> edges) {
  Adjacency maps(num_maps);
  for (const auto& [u, v, weight] : edges) {
    maps[static_cast<std::size_t>(u)][v] = weight;
    maps[static_cast<std::size_t>(v)][u] = weight;
  }
  return maps;
}

struct SamplerArgs {
  Adjacency neighbors;
  std::vector<std::int32_t> partition;
  std::int32_t num_groups = 1;
  bool assortative = true;
  double variation_in = 0.5;
  bool variation_in_fixed = false;
  double variation_out = 0.5;
  bool variation_out_fixed = false;
  double degree_correction = 0.5;
  bool degree_correction_fixed = false;
  double density_in = -1.0;
  double density_out = -1.0;
};

inline MCMC build(SamplerArgs args) {
  return MCMC(std::move(args.neighbors), std::move(args.partition), args.num_groups, false,
              args.assortative, args.variation_in, args.variation_in_fixed, args.variation_out,
              args.variation_out_fixed, args.degree_correction, args.degree_correction_fixed, 0,
              args.density_in, args.density_out);
}

// Death-test matchers take a regular expression; messages are matched literally.
inline std::string literally(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace vorn::test
