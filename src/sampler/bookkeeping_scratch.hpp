#pragma once
// What the bookkeeping check recomputes, kept between calls so that the check
// every sweep ends with reuses its buffers instead of allocating them anew.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

struct BookkeepingScratch {
  std::vector<std::int32_t> node_counts;
  // Members of group r: members[member_offsets[r] .. member_offsets[r + 1]),
  // in increasing node order.
  std::vector<std::size_t> member_offsets;
  std::vector<std::size_t> next_slot;
  std::vector<std::int32_t> members;
  std::vector<std::int32_t> edge_counts;  // B x B, row-major
  std::vector<std::int32_t> edge_counts_sum;
  std::vector<std::uint8_t> listed;  // one mark per node, all clear between uses
};

}  // namespace vorn
