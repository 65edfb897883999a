#pragma once
// Greedy passes over a BlockState, shared by the agglomerative start and the
// descent from a fit's best sample: each keeps a change only when it lowers
// the description length. Heuristics that find low description lengths, not
// moves of a chain. Random draws come from the running thread's engine.

#include <cstdint>
#include <functional>
#include <vector>

#include "sampler/merge_split/block_state.hpp"
#include "sampler/merge_split/greedy_settings.hpp"
#include "sampler/merge_split/moves.hpp"

namespace vorn::merge_split {

// A smaller change of the description length is rounding.
inline constexpr double kImprovement = 1e-9;

// The stop request, asked at every step. A step is one node or one group, and
// on a million edges a group's step (a merge scored against a long row, a
// split refined over a large group) can take a good part of a second, so
// asking less often would leave an interrupted fit waiting.
class StopPoll {
 public:
  explicit StopPoll(const std::function<bool()>& stop_requested)
      : stop_requested_(stop_requested) {}

  // Every step calls this; true once a stop has been asked for.
  bool operator()() {
    if (!stopped_ && stop_requested_) stopped_ = stop_requested_();
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  const std::function<bool()>& stop_requested_;
  bool stopped_ = false;
};

struct Merge {
  double delta;
  std::int32_t from;
  std::int32_t into;
};

// The best of settings.partner_tries partners of group r reached through its
// edges (B >= 2); from is -1 when every try proposed r itself.
Merge best_merge_partner(BlockState& state, std::int32_t r, const GreedySettings& settings);

// Merges `merge`'s two groups, the smaller into the larger.
void apply_merge(BlockState& state, const Merge& merge);

// Every group merges with its best partner when that lowers the description
// length. Returns the merges made.
std::int32_t greedy_merge_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings);

// Splits group r (two nodes or more) into r and the free slot b: halves grown
// from two seeds, refined by `sweeps` greedy sweeps over the group's nodes
// (scratch.nodes holds them, sorted, afterwards). Kept whatever it does to the
// description length; a refinement may empty one half. Stops refining once
// `stop` says so (a group of a million nodes takes seconds).
void split_group(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop, std::int32_t r,
                 std::int32_t b, int sweeps);

// The groups whose split tries all failed, each with what it held then: the
// same tries on the same group would fail again, so a later pass skips it
// until its size, edge total or inner count changes. Slots hold one group
// at a time, so the slot numbers them.
class FailedSplits {
 public:
  bool unchanged_since(const BlockState& state, std::int32_t r) const;
  void remember(const BlockState& state, std::int32_t r);

 private:
  struct Held {
    std::int32_t size = -1;
    std::int32_t edge_total = -1;
    std::int32_t inner_count = -1;
  };
  std::vector<Held> held_;
};

// Tries to split every group of at least settings.split_min_size nodes in
// two, a few times each: halves grown from two seeds, refined by greedy
// sweeps over the group's nodes, kept when they lower the description length.
// Groups that `failed` holds unchanged are skipped, and those whose tries all
// fail are added to it. Returns the splits made.
std::int32_t split_pass(BlockState& state, MergeSplitScratch& scratch, StopPoll& stop,
                        const GreedySettings& settings, FailedSplits& failed);

// Every node tries the groups of settings.node_candidates of its neighbours
// (consecutive from a random one) and stays in the first that lowers the
// description length; with `keep_groups`, the last node of a group stays.
// Returns the nodes moved.
std::int64_t greedy_node_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings,
                              bool keep_groups = false);

// The same pass with every move scored and made with the size shifts and
// zero shifts as they stood at the pass's start (BlockScorer's estimated
// moves); the terms are exact again at its end. Where most nodes move, as in the agglomerative
// levels, this spares a recomputation of two groups' shifts per move, and a
// move is then only about as good as its estimate.
std::int64_t estimated_node_pass(BlockState& state, StopPoll& stop, const GreedySettings& settings);

}  // namespace vorn::merge_split
