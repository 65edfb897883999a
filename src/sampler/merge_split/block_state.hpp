#pragma once
// The state of the merge-split engine: a partition of a graph with the same
// description length as MCMC's, kept with sparse bookkeeping so that it scales
// to one group per node on a million nodes. Groups live in slots 0 .. N - 1;
// a slot without nodes is a free group. Group-pair edge counts are held per
// group in hash maps of the non-zero counts; the pairs without edges enter
// H_M only through their sizes, so their terms are summed per pair of
// distinct group sizes with multiplicities.
//
// This file holds the bookkeeping (moving a node, merging two groups) and the
// scoring; the moves that use it live in their own files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "numeric/neg_binom_memo.hpp"
#include "sampler/model/degree_terms.hpp"
#include "sampler/model/group_row.hpp"
#include "sampler/model/neighbor_table.hpp"
#include "sampler/model/pair_term_cache.hpp"
#include "sampler/model/size_histogram.hpp"

namespace vorn::merge_split {

// The four description-length terms, in nats.
struct BlockTerms {
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;

  double total() const { return H_b + H_M + H_k + H_A_G_k_M_b; }
  BlockTerms& operator+=(const BlockTerms& o) {
    H_b += o.H_b;
    H_M += o.H_M;
    H_k += o.H_k;
    H_A_G_k_M_b += o.H_A_G_k_M_b;
    return *this;
  }
  BlockTerms& operator-=(const BlockTerms& o) {
    H_b -= o.H_b;
    H_M -= o.H_M;
    H_k -= o.H_k;
    H_A_G_k_M_b -= o.H_A_G_k_M_b;
    return *this;
  }
};

struct BlockParameters {
  bool assortative = true;
  double variation_in = 0.0;
  bool variation_in_fixed = false;
  double variation_out = 0.0;
  bool variation_out_fixed = false;
  double degree_correction = 0.0;
  bool degree_correction_fixed = true;
  // Negative density_in: estimated from the starting partition as MCMC does.
  double density_in = -1.0;
  double density_out = -1.0;
};

class BlockState {
 public:
  // `partition`: one label per node, any non-negative labels (relabelled
  // internally). Throws std::invalid_argument on a partition of the wrong
  // length or with negative labels, and on a graph without nodes.
  BlockState(NeighborTable graph, const std::vector<std::int32_t>& partition,
             const BlockParameters& parameters);

  std::int32_t num_nodes() const { return num_nodes_; }
  std::int32_t num_groups() const { return static_cast<std::int32_t>(active_.size()); }
  std::int32_t group_of(std::int32_t node) const {
    return partition_[static_cast<std::size_t>(node)];
  }
  std::int32_t size_of(std::int32_t group) const { return sizes_[static_cast<std::size_t>(group)]; }
  std::int32_t edge_total(std::int32_t group) const {
    return totals_[static_cast<std::size_t>(group)];
  }
  std::int32_t inner_count(std::int32_t group) const {
    return inner_[static_cast<std::size_t>(group)];
  }
  // e_rs for r != s (e_rr is inner_count: every within-group edge twice).
  std::int32_t pair_count(std::int32_t r, std::int32_t s) const {
    return rows_[static_cast<std::size_t>(r)].get(s);
  }
  const GroupRow& row(std::int32_t group) const { return rows_[static_cast<std::size_t>(group)]; }
  const std::vector<std::int32_t>& members(std::int32_t group) const {
    return members_[static_cast<std::size_t>(group)];
  }
  // The non-empty groups, in no particular order.
  const std::vector<std::int32_t>& active_groups() const { return active_; }
  const NeighborTable& graph() const { return graph_; }
  std::int32_t degree(std::int32_t node) const { return degrees_[static_cast<std::size_t>(node)]; }

  // Replaces the partition (one non-negative label per node) and rebuilds the
  // bookkeeping; the terms are brought up to date by the caller
  // (refresh_terms or estimate_densities). Throws std::invalid_argument like
  // the constructor.
  void assign_partition(const std::vector<std::int32_t>& partition);

  // The partition with groups numbered 0 .. B - 1 by first appearance.
  std::vector<std::int32_t> compact_partition() const;

  const BlockTerms& terms() const { return terms_; }
  double description_length() const { return terms_.total(); }

  // An empty slot, for a new group; -1 when every slot holds a group.
  std::int32_t free_group();

  // Moves `node` to `group` (a group or a free slot) and returns the change of
  // the description length. Allocation-free once the rows have grown.
  double move_node(std::int32_t node, std::int32_t group);
  // The change move_node(node, group) would make, without making it, in time
  // proportional to the node's degree.
  double move_delta(std::int32_t node, std::int32_t group);
  // Moves every node of `from` into `into`; returns the change.
  double merge_groups(std::int32_t from, std::int32_t into);
  // The change that merge_groups(from, into) would make, without making it.
  double merge_delta(std::int32_t from, std::int32_t into);

  // Parameters; setting one rescored the terms it enters.
  const BlockParameters& parameters() const { return parameters_; }
  double concentration_in() const { return concentration_in_; }
  double concentration_out() const { return concentration_out_; }
  double degree_correction_concentration() const { return degree_correction_concentration_; }
  double density_in() const { return parameters_.density_in; }
  double density_out() const { return parameters_.density_out; }
  void set_variation_in(double value);
  void set_variation_out(double value);
  void set_degree_correction(double value);
  void set_densities(double density_in, double density_out);

  // The terms from scratch, from the partition and the parameters.
  BlockTerms terms_from_scratch();
  // Replaces the running terms by terms_from_scratch(), dropping the drift of
  // many incremental updates.
  void refresh_terms() {
    terms_ = terms_from_scratch();
    recompute_all_shifts();
  }
  // Sets the densities to their estimate from the current partition (what a
  // negative density_in asks for at construction) and rescores.
  void estimate_densities();

 private:
  BlockTerms group_piece(std::int32_t n, std::int32_t e, std::int32_t e_inner);
  BlockTerms group_terms(std::int32_t r);
  BlockTerms pair_terms(std::int32_t r, std::int32_t s, std::int32_t count);
  double pair_excess(std::int32_t count, std::int64_t size_product);
  double pair_shift(std::int32_t count, std::int32_t n_x, std::int32_t n_g, std::int32_t step);
  double zero_shift(std::int32_t b, std::int32_t a, std::int32_t step);
  double merge_zero_change(std::int32_t n_f, std::int32_t n_i);
  void shift_neighbours(std::int32_t g, double sign, std::int32_t a, std::int32_t b);
  void recompute_size_shifts(std::int32_t r);
  void recompute_zero_shifts(std::int32_t b);
  void recompute_all_shifts();
  void update_zero_shifts(std::int32_t r_before, std::int32_t r_after, std::int32_t s_before,
                          std::int32_t s_after);
  void gather(std::int32_t node);
  void release();
  BlockTerms gathered_move_delta(std::int32_t r, std::int32_t s, double& zero_change);
  BlockTerms local_terms(std::int32_t r, std::int32_t s);
  BlockTerms global_terms() const;
  double between_term(std::int32_t count, std::int64_t size_product);
  double zero_pair_term(std::int64_t size_product);
  double zero_pairs_from_scratch();
  void attach(std::int32_t node, std::int32_t group);
  void detach(std::int32_t node);
  void push_free(std::int32_t group);
  void compute_graph_constants();
  void recompute_constants();

  NeighborTable graph_;
  std::int32_t num_nodes_ = 0;
  std::vector<std::int32_t> degrees_;
  BlockParameters parameters_;
  double concentration_in_ = 0.0;
  double concentration_out_ = 0.0;
  double degree_correction_concentration_ = 0.0;

  std::vector<std::int32_t> partition_;
  std::vector<std::int32_t> sizes_;
  std::vector<std::int32_t> totals_;  // e_r
  std::vector<std::int32_t> inner_;   // e_rr
  std::vector<GroupRow> rows_;
  std::vector<std::vector<std::int32_t>> members_;
  std::vector<std::int32_t> member_position_;  // per node
  std::vector<std::int32_t> active_;
  std::vector<std::int32_t> active_position_;  // per slot, -1 when empty
  std::vector<std::int32_t> free_stack_;       // may hold refilled slots, each at most once
  std::vector<char> in_free_stack_;

  // How many groups have each size, and the distinct sizes present.
  SizeHistogram size_histogram_;
  double zero_pairs_ = 0.0;  // sum over all group pairs r < s of the H_M term of a zero count

  // Size shifts (block_node_move.cpp): per slot, the change of its
  // between-pair H_M excess for its size one down or up; per present size
  // (and 0), the change of its zero-count pairs with every group.
  std::vector<double> shift_down_;
  std::vector<double> shift_up_;
  std::vector<double> zero_down_;
  std::vector<double> zero_up_;
  // The groups of the node being scored and its edge counts to each.
  std::vector<std::int32_t> neighbour_count_;
  std::vector<std::int32_t> neighbour_groups_;
  std::int32_t self_count_ = 0;
  std::int32_t node_count_ = 0;

  // Terms that depend on the graph and parameters only.
  std::vector<std::pair<std::int32_t, std::int32_t>> degree_histogram_;  // (degree, nodes)
  double node_h_k_ = 0.0;                                                // the node part of H_k
  double graph_h_a_ = 0.0;  // the adjacency part of H_A_G_k_M_b

  BlockTerms terms_;
  NegBinomMemo memo_in_;
  NegBinomMemo memo_out_;
  PairTermCache between_terms_;
  DegreeTerms degree_terms_;
  GroupRow merged_row_;  // scratch of merge_delta
};

}  // namespace vorn::merge_split
