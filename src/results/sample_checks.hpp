#pragma once
// Shape checks on samples before they are indexed. Samples come from the
// fitting driver, which keeps them consistent; these turn a broken sample into
// an exception instead of a read out of range.

#include <cstdint>

#include "results/sample_state.hpp"

namespace vorn {

// One label per node, every label in [0, num_groups); throws std::runtime_error.
void check_sample_partition(const SampleState& sample, std::int32_t num_nodes);

// `node_counts` of num_groups entries and `edge_counts` num_groups x num_groups;
// throws std::runtime_error.
void check_sample_counts(const SampleState& sample);

}  // namespace vorn
