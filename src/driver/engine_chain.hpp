#pragma once
// One chain of the merge-split engine: its start (the given partition, or one
// found by agglomeration), its warm-up and its recorded samples.

#include <cstdint>
#include <functional>
#include <vector>

#include "driver/chain.hpp"
#include "driver/sweep_progress.hpp"
#include "results/sample_state.hpp"
#include "sampler/merge_split/block_state.hpp"

namespace vorn {

// A sample of the engine's state, in the form fit_backend records: groups
// numbered by first appearance, and the block counts when `with_counts`.
SampleState record_block_state(const merge_split::BlockState& state, std::int32_t chain,
                               bool with_counts);

// Runs chain `chain` on the calling thread: seeded with seed + chain, starting
// values drawn as fit_backend's chains draw them. After every sweep it asks
// `stop_requested` and, when told to stop, throws FitInterrupted.
std::vector<SampleState> run_engine_chain(std::int32_t chain, const ChainInput& input,
                                          SweepProgress& progress,
                                          const std::function<bool()>& stop_requested);

}  // namespace vorn
