#pragma once
// The description length of the partition itself, H_b, which has no method of
// its own: the bookkeeping pass evaluates it here, the partition update keeps
// it incrementally.

#include <cstdint>
#include <span>

namespace vorn {

// ln N + ln C(N - 1, B - 1) + ln N! - sum_r ln n_r!, with B = group_sizes.size().
double partition_description_length(std::int32_t num_nodes,
                                    std::span<const std::int32_t> group_sizes);

}  // namespace vorn
