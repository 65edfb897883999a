#pragma once
// The edge triple shared by the driver and the results: (u, v, weight), 0-based.

#include <cstdint>
#include <tuple>
#include <vector>

namespace vorn {

using Edge = std::tuple<std::int32_t, std::int32_t, double>;
using EdgeList = std::vector<Edge>;

}  // namespace vorn
