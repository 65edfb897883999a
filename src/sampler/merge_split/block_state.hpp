#pragma once
// The state of the merge-split engine: a partition's bookkeeping
// (BlockPartition) and its description length (BlockScorer), the same as
// MCMC's, kept in step. Every change to the partition goes through here, so
// that the scorer follows it; the moves that use the state live in their own
// files.

#include <cstdint>
#include <utility>
#include <vector>

#include "sampler/merge_split/block_partition.hpp"
#include "sampler/merge_split/block_scorer.hpp"

namespace vorn::merge_split {

class BlockState {
 public:
  // `partition`: one label per node, any non-negative labels (relabelled
  // internally). Throws std::invalid_argument on a partition of the wrong
  // length or with negative labels, and on a graph without nodes.
  // A weight model other than the count reading needs a graph that counts
  // one edge per entry (see BlockScorer).
  BlockState(NeighborTable graph, const std::vector<std::int32_t>& partition,
             const ModelParameters& parameters, WeightModel weight_model = {})
      : partition_(std::move(graph), partition),
        scorer_(partition_, parameters, std::move(weight_model)) {}

  const BlockPartition& partition() const { return partition_; }
  const BlockScorer& scorer() const { return scorer_; }

  // The bookkeeping, read through.
  std::int32_t num_nodes() const { return partition_.num_nodes(); }
  std::int32_t num_groups() const { return partition_.num_groups(); }
  std::int32_t group_of(std::int32_t node) const { return partition_.group_of(node); }
  std::int32_t size_of(std::int32_t group) const { return partition_.size_of(group); }
  std::int32_t edge_total(std::int32_t group) const { return partition_.edge_total(group); }
  std::int32_t inner_count(std::int32_t group) const { return partition_.inner_count(group); }
  std::int32_t pair_count(std::int32_t r, std::int32_t s) const {
    return partition_.pair_count(r, s);
  }
  const GroupRow& row(std::int32_t group) const { return partition_.row(group); }
  const std::vector<std::int32_t>& members(std::int32_t group) const {
    return partition_.members(group);
  }
  const std::vector<std::int32_t>& active_groups() const { return partition_.active_groups(); }
  const NeighborTable& graph() const { return partition_.graph(); }
  std::vector<std::int32_t> compact_partition() const { return partition_.compact_partition(); }
  std::int32_t free_group() { return partition_.free_group(); }

  // Replaces the partition; the terms are brought up to date by the caller
  // (refresh_terms or estimate_densities). Throws like the constructor.
  void assign_partition(const std::vector<std::int32_t>& partition) {
    partition_.assign(partition);
    scorer_.follow_assigned(partition_);
  }

  // The score, read through.
  const BlockTerms& terms() const { return scorer_.terms(); }
  double description_length() const { return scorer_.description_length(); }
  const ModelParameters& parameters() const { return scorer_.parameters(); }
  double concentration_in() const { return scorer_.concentration_in(); }
  double concentration_out() const { return scorer_.concentration_out(); }
  double degree_correction_concentration() const {
    return scorer_.degree_correction_concentration();
  }
  double density_in() const { return parameters().density_in; }
  double density_out() const { return parameters().density_out; }

  // Changes scored and made (see BlockScorer).
  double move_delta(std::int32_t node, std::int32_t group) {
    return scorer_.move_delta(partition_, node, group);
  }
  double move_node(std::int32_t node, std::int32_t group) {
    return scorer_.move_node(partition_, node, group);
  }
  void start_estimated_moves() { scorer_.start_estimated_moves(partition_); }
  void start_two_group_moves(std::int32_t r, std::int32_t b) {
    scorer_.start_two_group_moves(partition_, r, b);
  }
  void recompute_two_group_shifts(std::int32_t r, std::int32_t b) {
    scorer_.recompute_two_group_shifts(partition_, r, b);
  }
  void end_two_group_moves(std::int32_t r, std::int32_t b) {
    scorer_.end_two_group_moves(partition_, r, b);
  }
  double estimated_move_delta(std::int32_t node, std::int32_t group) {
    return scorer_.estimated_move_delta(partition_, node, group);
  }
  void move_node_estimated(std::int32_t node, std::int32_t group) {
    scorer_.move_node_estimated(partition_, node, group);
  }
  double merge_delta(std::int32_t from, std::int32_t into) {
    return scorer_.merge_delta(partition_, from, into);
  }
  double merge_groups(std::int32_t from, std::int32_t into) {
    return scorer_.merge_groups(partition_, from, into);
  }
  void set_parameters(const ModelParameters& next) { scorer_.set_parameters(partition_, next); }
  BlockTerms terms_from_scratch() { return scorer_.terms_from_scratch(partition_); }
  void refresh_terms() { scorer_.refresh_terms(partition_); }
  void estimate_densities() { scorer_.estimate_densities(partition_); }

 private:
  BlockPartition partition_;
  BlockScorer scorer_;
};

}  // namespace vorn::merge_split
