#pragma once
// One chain of the merge-split engine: its start (the given partition, or one
// found by agglomeration), its warm-up and its recorded samples.

#include <cstdint>
#include <functional>
#include <vector>

#include "driver/chain.hpp"
#include "results/sample_state.hpp"
#include "sampler/merge_split/block_sampler.hpp"

namespace vorn {

// A sample of the engine's state, in the form fit_backend records: groups
// numbered by first appearance, and the block counts when `with_counts`.
SampleState record_block_state(const merge_split::BlockState& state, std::int32_t chain,
                               bool with_counts);

// A chain of the merge-split engine that can be run in parts, on any thread.
// Its start: seeded with seed + chain, starting values drawn as the classic
// chains draw them, then the given partition or the agglomerative start. A
// free number of groups starts over-dispersed: chain c of C >= 2 from the
// agglomerative start merged down to its best number of groups times
// coarsest^(c / (C - 1)), from all of them to the coarsest share, so that
// chains that cannot find one another show it in their disagreement. The
// share is a half for chains of 2000 sweeps or more, nearer 1 for shorter
// ones, which could not split their way back. Coarser starts, not finer ones:
// a merged pair of groups is split again by a merge-split step, while a group
// cut in two arbitrary halves is left only by nodes moving one at a time.
class EngineChain {
 public:
  // Starts the chain on the calling thread; throws FitInterrupted when told
  // to stop during the start.
  EngineChain(std::int32_t chain, std::int32_t num_chains, const ChainInput& input,
              const std::function<bool()>& stop_requested);

  // The thread-local engine carries the chain's draws: a part of the chain
  // run on another thread first resumes them, and suspends them after.
  void resume() const;
  void suspend();

  // Ends early (its sweep unfinished) once `stop_requested` says to stop.
  void sweep(const std::function<bool()>& stop_requested) { sampler_.sweep(1.0, stop_requested); }
  SampleState record() const;

 private:
  std::int32_t chain_;
  bool with_counts_;
  merge_split::BlockSampler sampler_;
  Engine engine_;
};

// The factor of chain `chain`'s starting number of groups (see EngineChain).
double starting_group_factor(std::int32_t chain, std::int32_t num_chains, double coarsest);

// The coarsest share for chains of this many sweeps: 1 - min(1, sweeps / 2000) / 2.
double coarsest_start(std::int64_t sweeps_per_chain);

// Runs chain `chain` of the merge-split engine on the calling thread through
// the schedule (run_schedule).
std::vector<SampleState> run_engine_chain(std::int32_t chain, const ChainInput& input,
                                          ProgressState& progress,
                                          const std::function<bool()>& stop_requested);

}  // namespace vorn
