#pragma once
// A single-node move scored from the pieces of the current state (kept ones,
// state_pieces.hpp, while the groups are few enough) without touching the
// partition, then either applied or dropped. Applying it leaves every field as flip_node would; dropping it
// leaves the numbering and the member order as flip_node followed by its undo
// would, the terms untouched.

#include <cstdint>
#include <vector>

#include "sampler/state_pieces.hpp"

namespace vorn {

class MCMC;

struct NodeMove {
  std::int32_t node = 0;
  std::int32_t from = 0;
  std::int32_t to = 0;   // the absorbing group of a merge; num_groups for a new group
  bool creates = false;  // `to` is a new group
  bool empties = false;  // the node is alone in `from`: a merge, deleting `from`
  bool kept_pieces = false;  // scored from the kept pieces, which applying updates
  double delta_h_k = 0.0;
  double delta_h_m = 0.0;
  double delta_h_a = 0.0;
  double h_k_from = 0.0;  // the H_k pieces of both groups after the move
  double h_k_to = 0.0;

  // The change of H_A_G_b.
  double delta() const { return delta_h_k + delta_h_m + delta_h_a; }
};

// Per-move buffers, sized to the group count and reused from move to move.
struct NodeMoveScratch {
  std::vector<std::int32_t> neighbour_counts;  // edge weight from the node to each group; zero between moves
  // The rows of both groups after the move: edge counts and pieces.
  std::vector<std::int32_t> from_counts, to_counts;
  std::vector<double> from_h_m, to_h_m, from_h_a, to_h_a;
  // The rows' pieces before the move, when no pieces are kept.
  std::vector<StatePieces::Pair> old_from, old_to;
};

// Scores moving `node` to `target` as flip_node(node, target) reads it (a
// merge target equal to the node's own group stands for the last group).
// When the move leaves at least two groups in a model that is not
// assortative, density_out is set to density_in first, as flip_node does.
// Adds the time of its three term computations to the timing fields.
NodeMove score_node_move(MCMC& s, std::int32_t node, std::int32_t target);

// Applies a move just scored.
void apply_node_move(MCMC& s, const NodeMove& move);

// Leaves what flip_node and its undo would leave after a move just scored:
// an emptied group's node is back alone in the last group (the last group
// taking the emptied group's index), any other node is back in its group at
// the end of the member list.
void drop_node_move(MCMC& s, const NodeMove& move);

}  // namespace vorn
