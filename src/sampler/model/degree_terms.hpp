#pragma once

#include <cstdint>
#include <vector>

namespace vorn {

// The node terms of H_k, ln C(k + c - 1, c - 1) for a node of degree k under
// the degree-correction concentration c. Nodes share few distinct degrees, so
// each degree's term is computed once per concentration and then read back:
// the very double log_binom gives, so sums over the nodes do not change.
class DegreeTerms {
 public:
  double term(std::int32_t degree, double concentration);

 private:
  double concentration_ = -1.0;  // below every valid concentration: none held yet
  std::uint32_t generation_ = 0;
  std::vector<double> values_;
  std::vector<std::uint32_t> generations_;  // the generation each value belongs to
};

}  // namespace vorn
