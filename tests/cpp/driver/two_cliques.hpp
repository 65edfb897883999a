#pragma once
// Two 5-cliques joined by one edge, as the edge columns a fit reads.

#include <cstdint>
#include <vector>

#include "driver/graph_input.hpp"

namespace vorn {

struct TwoCliques {
  std::vector<std::int64_t> ends;
  std::vector<double> weights;

  TwoCliques() {
    for (std::int64_t base : {0, 5}) {
      for (std::int64_t u = base; u < base + 5; ++u) {
        for (std::int64_t v = u + 1; v < base + 5; ++v) add(u, v);
      }
    }
    add(4, 5);
  }
  void add(std::int64_t u, std::int64_t v) {
    ends.insert(ends.end(), {u, v});
    weights.push_back(1.0);
  }
  EdgeColumns columns() const { return {ends, weights}; }
};

}  // namespace vorn
