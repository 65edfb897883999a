#pragma once
// One Markov chain over partitions of a weighted undirected graph: the graph,
// the partition, the model parameters, the bookkeeping that lets a single-node
// move be scored incrementally, the description-length terms and the timings.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sampler/caches.hpp"
#include "sampler/model/group_row.hpp"
#include "sampler/model/neighbor_table.hpp"

namespace vorn {

// The move table: move name -> unnormalised weight, walked in insertion order.
using MoveWeights = std::vector<std::pair<std::string, double>>;

class MCMC {
 public:
  // Validates its input (std::invalid_argument on anything the sampler could
  // not hold), then builds the bookkeeping from scratch.
  MCMC(Adjacency neighbors, std::vector<std::int32_t> partition, std::int32_t num_groups,
       bool num_groups_fixed, bool assortative, double variation_in, bool variation_in_fixed,
       double variation_out, bool variation_out_fixed, double degree_correction,
       bool degree_correction_fixed, std::int32_t seed, double density_in, double density_out);
  // The same on a graph already in table form, which the samplers built from
  // one table share (the chains of a fit). The table must come from maps that
  // pass the first form's graph checks; the rest is validated as there.
  MCMC(NeighborTable neighbors, std::vector<std::int32_t> partition, std::int32_t num_groups,
       bool num_groups_fixed, bool assortative, double variation_in, bool variation_in_fixed,
       double variation_out, bool variation_out_fixed, double degree_correction,
       bool degree_correction_fixed, std::int32_t seed, double density_in, double density_out);

  // Sweep and move selection.
  void MCMC_sweep(double beta);
  void propose_move();

  // Moves: single_site_move.cpp, parameter_move.cpp.
  void propose_single_site_move();
  void propose_parameter_move();

  // Incremental partition update, the reference path of a move, which prints
  // every step in verbose mode (partition_update.cpp).
  void flip_nodes(const std::vector<std::int32_t>& nodes, std::int32_t target);
  // flip_nodes for one node, without a list to build: the verbose single-site move's form.
  void flip_node(std::int32_t node, std::int32_t target);
  // Renumbering of two groups (group_bookkeeping.cpp).
  void swap_groups(std::int32_t a, std::int32_t b);

  // From-scratch terms, read-only apart from verbose printing (terms.cpp).
  double calculate_H_k() const;
  double calculate_H_M() const;
  double calculate_H_A_G_k_M_b() const;

  // Recompute every derived field; in check mode a mismatch ends the process.
  void check_state_bookkeeping(bool throw_error);

  std::string to_string_verbose() const { return {}; }

  // Fields, in declaration order.
  std::int32_t num_nodes = 0;
  std::int32_t num_edges = 0;
  NeighborTable neighbors;
  std::vector<std::int32_t> degrees;
  std::vector<std::string> free_parameters;
  double beta = 0.0;
  MoveWeights move_weights;
  std::vector<std::int32_t> partition;
  double variation_in = 0.0;
  double variation_out = 0.0;
  double degree_correction = 0.0;
  bool variation_in_fixed = false;
  bool variation_out_fixed = false;
  bool degree_correction_fixed = false;
  bool num_groups_fixed = false;
  bool assortative = false;
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;
  double H_A_G_b = 0.0;
  double H_A_b = 0.0;
  std::int32_t num_groups = 0;
  std::vector<std::int32_t> node_counts;
  std::vector<std::vector<std::int32_t>> group_members;
  // Position of every node inside its group's member list (a node belongs to
  // exactly one group, so one flat array replaces a map per group).
  std::vector<std::uint64_t> member_positions;
  // The group-pair edge counts, symmetric: row r holds r's non-zero counts
  // towards every group (its own, the diagonal, counting each inner edge
  // twice). With groups near the node count a dense matrix would not fit.
  std::vector<GroupRow> edge_counts;
  std::vector<std::int32_t> edge_counts_sum;
  double concentration_in = 0.0;
  double concentration_out = 0.0;
  double degree_correction_concentration = 0.0;
  double node_counts_norm_2 = 0.0;
  double density_in = 0.0;
  double density_out = 0.0;
  double time_H_k = 0.0;
  double time_H_M = 0.0;
  double time_H_A_G_k_M_b = 0.0;
  double time_single_site_proposals = 0.0;
  double time_parameter_proposals = 0.0;
  double time_merge_proposals = 0.0;
  double time_split_proposals = 0.0;

  // Not part of the chain's state (caches.hpp): memoised pieces of the terms,
  // which the from-scratch terms fill too, hence mutable; and the reused
  // buffers of a single-node move and of check_state_bookkeeping.
  mutable TermCache term_cache;
  NodeMoveScratch node_move_scratch;
  BookkeepingScratch bookkeeping_scratch;
  // Set by whoever runs the sampler and asked every few hundred proposals of a
  // sweep, so that a long sweep can be cut short. When it answers true the
  // sweep returns after that proposal: the state is consistent, the
  // end-of-sweep check is skipped. Left empty, it is never asked.
  std::function<bool()> stop_requested;

 private:
  struct CheckedInput {};
  // What both public forms do once their input has passed the checks: store
  // the arguments, reseed, derive the graph's fields and run the first
  // bookkeeping pass. The partition is taken by reference so that the public
  // forms can check it while building this call's arguments.
  MCMC(CheckedInput, NeighborTable neighbors, std::vector<std::int32_t>&& partition,
       std::int32_t num_groups, bool num_groups_fixed, bool assortative, double variation_in,
       bool variation_in_fixed, double variation_out, bool variation_out_fixed,
       double degree_correction, bool degree_correction_fixed, std::int32_t seed, double density_in,
       double density_out);
  // Fills every per-group container and term from the partition, the graph and
  // the parameters: the bookkeeping pass in repair mode.
  void rebuild_bookkeeping() { check_state_bookkeeping(false); }
};

// Diagnostic print of a sampler: its (empty) verbose text, then a line end.
void print(const MCMC& sampler);

}  // namespace vorn
