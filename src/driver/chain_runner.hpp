#pragma once
// Runs the chains of a fit in parallel and gathers their samples in chain
// order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "driver/fit_control.hpp"
#include "results/sample_state.hpp"

namespace vorn {

// One chain: runs chain `chain` on the calling thread and returns its samples;
// it should call `stop_requested` after every sweep and end by throwing once
// that returns true.
using ChainTask = std::function<std::vector<SampleState>(
    std::int32_t chain, const std::function<bool()>& stop_requested)>;

// Starts every chain on its own thread (a chain whose thread the system cannot
// create for lack of resources runs on this thread when its turn comes), then
// collects them in chain order and returns all samples, chain 0's first.
// While waiting it polls control.interrupted; once that returns true the chains
// are told to stop and FitInterrupted is thrown. A failing chain's exception
// (the lowest-numbered one) is rethrown. Either way, every thread started here
// has finished before this returns or throws.
std::vector<SampleState> run_chains(std::int32_t num_chains, std::size_t expected_samples,
                                    const ChainTask& task, const FitControl& control);

}  // namespace vorn
