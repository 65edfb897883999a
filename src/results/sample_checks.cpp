/*
 * Compares a sample's vector sizes and labels with its num_groups and the caller's node count, and
 * throws on the first mismatch. The two checks are independent, so a sample stored without block
 * counts can still pass the partition check.
 */
#include "results/sample_checks.hpp"

#include <stdexcept>
#include <utility>

namespace vorn {

void check_sample_partition(const SampleState& sample, std::int32_t num_nodes) {
  // Compares by value across signedness, so a negative num_nodes is a mismatch.
  if (std::cmp_not_equal(sample.partition.size(), num_nodes)) {
    throw std::runtime_error("sample partition does not have one label per node");
  }
  for (const std::int32_t label : sample.partition) {
    if (label < 0 || label >= sample.num_groups) {
      throw std::runtime_error("sample partition has a label outside [0, num_groups)");
    }
  }
}

void check_sample_counts(const SampleState& sample) {
  const auto groups_match = [&](std::size_t size) {
    return std::cmp_equal(size, sample.num_groups);
  };
  bool consistent =
      groups_match(sample.node_counts.size()) && groups_match(sample.edge_counts.size());
  for (const auto& row : sample.edge_counts) {
    consistent = consistent && groups_match(row.size());
  }
  if (!consistent) {
    throw std::runtime_error("sample block counts do not match its number of groups");
  }
}

}  // namespace vorn
