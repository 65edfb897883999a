#pragma once
// The description length of a BlockPartition, the same as MCMC's (plus the
// weights' term under a weight model other than the count reading), kept
// incrementally: the running terms, the change a move or a merge would make,
// and the application of either to the partition together with everything
// the scoring keeps. The pairs of groups without edges enter H_M only through
// their sizes, so their terms are summed per pair of distinct group sizes with
// multiplicities. The weights' term depends on each pair's weight sums alone,
// so a move changes it only for the pairs its node's edges touch.

#include <cstdint>
#include <utility>
#include <vector>

#include "numeric/neg_binom_memo.hpp"
#include "sampler/merge_split/block_partition.hpp"
#include "sampler/model/degree_terms.hpp"
#include "sampler/model/model_parameters.hpp"
#include "sampler/model/pair_term_cache.hpp"
#include "sampler/model/pair_weight_table.hpp"
#include "sampler/model/size_histogram.hpp"
#include "sampler/model/weight_model.hpp"

namespace vorn::merge_split {

// The four description-length terms of the block model, and the weights'
// term H_w (0 under the count reading), in nats.
struct BlockTerms {
  double H_b = 0.0;
  double H_M = 0.0;
  double H_k = 0.0;
  double H_A_G_k_M_b = 0.0;
  double H_w = 0.0;

  double total() const { return H_b + H_M + H_k + H_A_G_k_M_b + H_w; }
  BlockTerms& operator+=(const BlockTerms& o) {
    H_b += o.H_b;
    H_M += o.H_M;
    H_k += o.H_k;
    H_A_G_k_M_b += o.H_A_G_k_M_b;
    H_w += o.H_w;
    return *this;
  }
  BlockTerms& operator-=(const BlockTerms& o) {
    H_b -= o.H_b;
    H_M -= o.H_M;
    H_k -= o.H_k;
    H_A_G_k_M_b -= o.H_A_G_k_M_b;
    H_w -= o.H_w;
    return *this;
  }
};

class BlockScorer {
 public:
  // Scores `partition` under `parameters`, estimating the densities when
  // density_in is negative. A weight model other than the count reading
  // needs a graph that counts one edge per entry, its weights in the model's
  // support (std::invalid_argument otherwise).
  BlockScorer(const BlockPartition& partition, const ModelParameters& parameters,
              WeightModel weight_model = {});

  const BlockTerms& terms() const { return terms_; }
  double description_length() const { return terms_.total(); }

  // The change of the description length that moving `node` to `group` (a
  // group or a free slot) would make, in time proportional to the node's
  // degree.
  double move_delta(const BlockPartition& partition, std::int32_t node, std::int32_t group);
  // Estimated moves, for greedy passes of many moves, where nearly every
  // move makes the next one's size shifts stale: scored and made with the
  // size shifts and zero shifts as they were last recomputed. Exact for the
  // groups' own terms and the pairs the node's edges touch; off by how far
  // the sizes have moved since for the other pairs of the two groups, with
  // and without edges. The running terms carry that error until the run
  // ends, which makes them exact again:
  // - a run among all groups starts with start_estimated_moves() (every
  //   group's shifts recomputed) and ends with refresh_terms(), at a cost
  //   of the square of the number of distinct group sizes;
  // - a run confined to groups r and b (a greedy split) starts with
  //   start_two_group_moves(), may recompute the two groups' shifts with
  //   recompute_two_group_shifts(), and ends with end_two_group_moves(), at
  //   a cost proportional to the two rows.
  void start_estimated_moves(const BlockPartition& partition);
  void start_two_group_moves(const BlockPartition& partition, std::int32_t r, std::int32_t b);
  void recompute_two_group_shifts(const BlockPartition& partition, std::int32_t r, std::int32_t b);
  void end_two_group_moves(const BlockPartition& partition, std::int32_t r, std::int32_t b);
  double estimated_move_delta(const BlockPartition& partition, std::int32_t node,
                              std::int32_t group);
  void move_node_estimated(BlockPartition& partition, std::int32_t node, std::int32_t group);
  // Makes that move on `partition` and returns the change.
  double move_node(BlockPartition& partition, std::int32_t node, std::int32_t group);
  // The change that merging group `from` into `into` would make, in time
  // proportional to the shorter of the two rows.
  double merge_delta(const BlockPartition& partition, std::int32_t from, std::int32_t into);
  // Makes that merge on `partition` and returns the change.
  double merge_groups(BlockPartition& partition, std::int32_t from, std::int32_t into);

  // After the partition was replaced (BlockPartition::assign): the group
  // sizes recounted; the terms are brought up to date by refresh_terms or
  // estimate_densities.
  void follow_assigned(const BlockPartition& partition);

  // Parameters.
  const ModelParameters& parameters() const { return parameters_; }
  const WeightModel& weight_model() const { return weight_model_; }
  // The weight sums of pair (r, s), r == s for the edges within group r.
  WeightSums pair_weights(std::int32_t r, std::int32_t s) const { return pair_weights_.get(r, s); }
  double concentration_in() const { return concentration_in_; }
  double concentration_out() const { return concentration_out_; }
  double degree_correction_concentration() const { return degree_correction_concentration_; }
  // Takes the values of `next` (not its flags, which stay as constructed)
  // and rescores; density_out follows density_in outside the assortative
  // model.
  void set_parameters(const BlockPartition& partition, const ModelParameters& next);

  // The terms from scratch, from the partition and the parameters.
  BlockTerms terms_from_scratch(const BlockPartition& partition);
  // Replaces the running terms by terms_from_scratch(), dropping the drift of
  // many incremental updates.
  void refresh_terms(const BlockPartition& partition);
  // Sets the densities to their estimate from the partition (what a negative
  // density_in asks for at construction) and rescores.
  void estimate_densities(const BlockPartition& partition);

 private:
  using Partition = BlockPartition;

  BlockTerms group_piece(std::int32_t n, std::int32_t e, std::int32_t e_inner);
  BlockTerms group_terms(const Partition& p, std::int32_t r);
  BlockTerms pair_terms(const Partition& p, std::int32_t r, std::int32_t s, std::int32_t count);
  double pair_excess(std::int32_t count, std::int64_t size_product);
  double pair_shift(std::int32_t count, std::int32_t n_x, std::int32_t n_g, std::int32_t step);
  double zero_shift(std::int32_t b, std::int32_t a, std::int32_t step);
  double merge_zero_change(std::int32_t n_f, std::int32_t n_i);
  void mark_neighbours_stale(const Partition& p, std::int32_t g);
  double growth_change(const Partition& p, std::int32_t r, std::int32_t by);
  void recompute_size_shifts(const Partition& p, std::int32_t r);
  void refresh_size_shifts(const Partition& p, std::int32_t r) {
    if (shift_stale_[at(r)] != 0) recompute_size_shifts(p, r);
  }
  std::pair<double, double> zero_shifts_of_size(std::int32_t b);
  void recompute_zero_shifts(std::int32_t b);
  double zero_pairs_change(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1);
  void reset_shifts(const Partition& p);
  void update_zero_shifts(std::int32_t r_before, std::int32_t r_after, std::int32_t s_before,
                          std::int32_t s_after);
  void gather(const Partition& p, std::int32_t node);
  void release();
  // The weights' part of moving the gathered node from r to s, and of
  // merging `from` into `into`; applying either to the pair sums.
  double weight_move_delta(std::int32_t r, std::int32_t s) const;
  void move_pair_weights(std::int32_t r, std::int32_t s);
  double weight_merge_delta(const Partition& p, std::int32_t from, std::int32_t into) const;
  void merge_pair_weights(const Partition& p, std::int32_t from, std::int32_t into);
  // H_w of every pair of group r or group s.
  double local_weight_terms(const Partition& p, std::int32_t r, std::int32_t s) const;
  double pair_weight_term(std::int32_t r, std::int32_t s) const {
    return pair_weights_.entry(r, s).term;
  }
  // Adds `delta` to pair (r, s)'s weight sums and scores them.
  void add_pair_weights(std::int32_t r, std::int32_t s, const WeightSums& delta) {
    pair_weights_.add(r, s, delta, weight_model_);
  }
  void rebuild_pair_weights(const Partition& p);
  WeightSums entry_sums(std::size_t entry) const {
    const double t = entry_values_[entry];
    return {1, t, t * t};
  }
  template <bool kFreshShifts>
  double made_move(Partition& p, std::int32_t node, std::int32_t group);
  template <bool kFreshShifts>
  double node_move_delta(const Partition& p, std::int32_t node, std::int32_t group);
  template <bool kFreshShifts>
  BlockTerms gathered_move_delta(const Partition& p, std::int32_t r, std::int32_t s,
                                 double& zero_change);
  BlockTerms local_terms(const Partition& p, std::int32_t r, std::int32_t s);
  BlockTerms global_terms(const Partition& p) const;
  double between_term(std::int32_t count, std::int64_t size_product);
  double zero_pair_term(std::int64_t size_product);
  double zero_pairs_from_scratch();
  // The H_M of the within-group pairs, of the between-group pairs (setting
  // zero_pairs_), and H_k, from scratch at the present parameters.
  double inner_h_m(const Partition& p);
  double between_h_m(const Partition& p);
  double h_k(const Partition& p) const;
  void compute_graph_constants(const Partition& p);
  void recompute_constants();

  std::int32_t num_nodes_ = 0;
  ModelParameters parameters_;
  double concentration_in_ = 0.0;
  double concentration_out_ = 0.0;
  double degree_correction_concentration_ = 0.0;

  // How many groups have each size, and the distinct sizes present.
  SizeHistogram size_histogram_;
  double zero_pairs_ = 0.0;  // sum over all group pairs r < s of the H_M term of a zero count

  // Size shifts (block_node_move.cpp): per slot, the change of its
  // between-pair H_M excess for its size one down or up, recomputed when read
  // after a change of its row or of a neighbour's size made it stale; per
  // present size (and 0), the change of its zero-count pairs with every group.
  std::vector<double> shift_down_;
  std::vector<double> shift_up_;
  std::vector<char> shift_stale_;
  std::vector<double> zero_down_;
  std::vector<double> zero_up_;
  // Per slot, the change of its between-pair H_M excess for its size growing
  // by grown_by_ nodes (-1: none kept), valid while its size shifts are: the
  // groups of a merge level are scored against the same long rows (a hub's
  // group) many times over.
  std::vector<double> grown_change_;
  std::vector<std::int32_t> grown_by_;
  // The groups of the node being scored and its edge counts to each.
  std::vector<std::int32_t> neighbour_count_;
  std::vector<std::int32_t> neighbour_groups_;
  std::int32_t self_count_ = 0;
  std::int32_t node_count_ = 0;
  // Under a weight model: the gathered node's weight sums towards each
  // neighbouring group and of its self-loops; each entry's per-edge value;
  // the pairs' weight sums; the part of H_w no partition changes.
  WeightModel weight_model_;
  std::vector<WeightSums> neighbour_sums_;
  WeightSums self_sums_;
  std::vector<double> entry_values_;
  PairWeightTable pair_weights_;
  double weight_constant_ = 0.0;

  // Terms that depend on the graph and parameters only.
  std::vector<std::pair<std::int32_t, std::int32_t>> degree_histogram_;  // (degree, nodes)
  double node_h_k_ = 0.0;                                                // the node part of H_k
  double graph_h_a_ = 0.0;  // the adjacency part of H_A_G_k_M_b

  BlockTerms terms_;
  // During an estimated run, each group's zero shifts as last recomputed;
  // during a two-group run, the terms of everything but the two groups and
  // the global terms, the zero-count pairs and the two sizes before it.
  std::vector<double> group_zero_down_;
  std::vector<double> group_zero_up_;
  BlockTerms outside_two_groups_;
  double zero_pairs_before_ = 0.0;
  std::pair<std::int32_t, std::int32_t> sizes_before_{0, 0};
  NegBinomMemo memo_in_;
  NegBinomMemo memo_out_;
  PairTermCache between_terms_;
  DegreeTerms degree_terms_;
};

}  // namespace vorn::merge_split
