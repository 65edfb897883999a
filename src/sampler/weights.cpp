/*
 * Sums in double without rounding, and gives 0.0 when there are no entries.
 */
#include "sampler/weights.hpp"

namespace vorn {

double half_total_weight(const Adjacency& maps) {
  double total = 0.0;
  for (const auto& map : maps) {
    for (const auto& entry : map) {
      total += entry.second;
    }
  }
  return 0.5 * total;
}

}  // namespace vorn
