#pragma once
// Nodes and groups are 32-bit ints; the sampler's arrays are indexed by size_t.

#include <cstddef>
#include <cstdint>

namespace vorn {

inline std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

}  // namespace vorn
