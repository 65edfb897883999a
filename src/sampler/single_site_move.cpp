// One Metropolis step on the partition: a node moves to another group, into a
// new group of its own, or (when alone) merges its group into another one.

#include <cmath>
#include <cstdlib>

#include "numeric/diagnostics.hpp"
#include "numeric/random.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/node_move.hpp"

namespace vorn {

void MCMC::propose_single_site_move() {
  if (verbose) print("Proposing single site move =================================");
  Engine& engine = rng();
  // The order of the draws is part of the chain's reproducibility.
  const double u = uniform_random(engine);
  const std::int32_t group = uniform_int(engine, 0, num_groups - 1);
  const auto g = static_cast<std::size_t>(group);
  const std::int32_t node = group_members[g][static_cast<std::size_t>(uniform_int(engine, 0, node_counts[g] - 1))];

  const double groups = num_groups;
  const double nodes = num_nodes;
  const bool singleton = node_counts[g] == 1;
  std::int32_t target = 0;
  if (singleton) {
    // With a single group there is nothing to merge into.
    if (num_groups_fixed || (groups - 1.0) / nodes >= u || num_groups < 2) return;
    target = uniform_int(engine, 0, num_groups - 2);
  } else if (groups / nodes >= u) {
    if (num_groups_fixed) return;
    target = num_groups;
  } else {
    target = uniform_int(engine, 0, num_groups - 1);
    if (target == group) return;
  }

  if (!verbose) {
    // Scored without moving the node; a rejected move is then only dropped,
    // with the numbering and member order the undo below would leave.
    const NodeMove move = score_node_move(*this, node, target);
    if (uniform_random(engine) < std::exp(-beta * move.delta())) {
      apply_node_move(*this, move);
    } else {
      drop_node_move(*this, move);
    }
    return;
  }

  // The diagnostic path shows the update step by step: the move is made, then
  // undone when rejected.
  const double before = H_A_G_b;
  flip_node(node, target);
  const double delta = H_A_G_b - before;
  if (uniform_random(engine) < std::exp(-beta * delta)) return;

  // Rejected: an undone merge brings the node back as a new last group.
  if (singleton) {
    flip_node(node, num_groups);
    const std::int32_t last = num_groups - 1;
    if (node_counts[static_cast<std::size_t>(last)] != 1 || partition[static_cast<std::size_t>(node)] != last) {
      print("Error: failed to undo merge move. Node is not in its own singleton group after flip_nodes.");
      std::exit(1);
    }
    return;
  }
  flip_node(node, group);
  if (partition[static_cast<std::size_t>(node)] != group) {
    print("Error: failed to undo move. Node is not back in its original group after flip_nodes.");
    std::exit(1);
  }
}

}  // namespace vorn
