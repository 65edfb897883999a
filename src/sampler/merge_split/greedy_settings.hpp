#pragma once
// The knobs of the greedy heuristics (the agglomerative start and the descent
// from a sample), gathered so that the two can be compared at a glance.

#include <cstdint>

namespace vorn::merge_split {

struct GreedySettings {
  // Neighbour groups a node tries per node pass (consecutive from a random
  // one), and the node passes made while nodes still move.
  int node_candidates = 3;
  int node_passes = 2;
  // Partners scored per group when looking for its best merge.
  int partner_tries = 6;
  // Split tries per group and pass: a group that holds two communities splits
  // only when the two seeds of a try fall in different ones.
  int split_tries = 8;
  // Greedy sweeps refining a tried split.
  int split_sweeps = 6;
  // Smaller groups are left to the chain.
  std::int32_t split_min_size = 8;
};

// The start: from one group per node, levels that divide the groups by
// level_ratio, then node passes, split passes while splits are made, and
// node passes again.
struct StartSettings {
  GreedySettings greedy;
  double level_ratio = 1.6;  // groups before a level / groups after
  int split_passes = 4;
};

// The descent: rounds of node passes, a merge pass and a split pass, while a
// round gains. More node candidates than the start, since near a minimum
// most tries fail.
struct DescentSettings {
  GreedySettings greedy{.node_candidates = 8, .node_passes = 4};
  int max_rounds = 20;  // a round costs a few passes over the edges
};

}  // namespace vorn::merge_split
