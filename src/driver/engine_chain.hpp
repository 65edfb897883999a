#pragma once
// One chain of the merge-split engine: its start (the given partition, or one
// found by agglomeration), its warm-up and its recorded samples.

#include <cstdint>
#include <functional>
#include <vector>

#include "driver/chain.hpp"
#include "results/sample_state.hpp"
#include "sampler/merge_split/block_state.hpp"

namespace vorn {

// A sample of the engine's state, in the form fit_backend records: groups
// numbered by first appearance, and the block counts when `with_counts`.
SampleState record_block_state(const merge_split::BlockState& state, std::int32_t chain,
                               bool with_counts);

// Runs chain `chain` of the merge-split engine on the calling thread: seeded
// with seed + chain, starting values drawn as the classic chains draw them,
// then the agglomerative start unless a partition is given, then the
// schedule (run_schedule).
std::vector<SampleState> run_engine_chain(std::int32_t chain, const ChainInput& input,
                                          ProgressState& progress,
                                          const std::function<bool()>& stop_requested);

}  // namespace vorn
