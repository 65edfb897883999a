#pragma once
// What a sampler keeps only to spare itself work. None of it is part of the
// chain's state: every value held equals what the from-scratch formulas
// (terms.hpp) give, bit for bit, and the buffers hold nothing between uses.
//
//   TermCache          memoised pieces of the terms: negative-binomial parts,
//                      the pieces of every group pair (StatePieces), the node
//                      terms of H_k (model/degree_terms.hpp), the node part
//                      of H_A_G_k_M_b;
//   NodeMoveScratch    the buffers a single-node move is scored in;
//   BookkeepingScratch the buffers of the bookkeeping check.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "numeric/neg_binom_memo.hpp"
#include "numeric/sampling.hpp"
#include "sampler/model/degree_terms.hpp"
#include "sampler/model/group_row.hpp"
#include "sampler/model/size_histogram.hpp"

namespace vorn {

class MCMC;

// The pieces are kept while there are fewer groups than this. Past it a move
// scored from its rows' edge counts and the group sizes (single_site_move.cpp)
// costs less than reading and writing whole rows of kept pieces, and than
// rebuilding all of them after each accepted parameter step.
inline constexpr std::int32_t kMaxPieceGroups = 256;

// The pieces of the current state's terms that a single-node move reads back
// instead of recomputing: the H_M and H_A_G_k_M_b pieces of every group pair
// (the diagonal holding the within-group pieces) and the H_k piece of every
// group. Every piece held is the value the from-scratch formulas give for the
// current counts, numbering and parameters. Accepted moves keep the pieces
// current (group_bookkeeping.hpp); after a parameter change the affected
// pieces are rebuilt when next needed; anything else that changes the
// bookkeeping drops them.
class StatePieces {
 public:
  // Every piece stale: the next bring_up_to_date rebuilds them all.
  void invalidate() { valid_ = false; }
  // Stale, and the memory given back: while the groups are too many to keep
  // pieces, the matrices would only take room.
  void release();

  // Rebuilds what is stale for the sampler: everything after invalidate() or
  // a change of group count, the H_M pieces after a change of a density or of
  // concentration_in or concentration_out, the H_k pieces after a change of
  // degree_correction_concentration.
  void bring_up_to_date(const MCMC& s);

  struct Pair {
    double h_m;
    double h_a;
  };
  // The pieces of the pairs (r, 0), (r, 1), ...
  const Pair* row(std::int32_t r) const { return pairs_.data() + index(r, 0); }
  double h_k(std::int32_t r) const { return h_k_[static_cast<std::size_t>(r)]; }

  // Stores the pieces of the pair (r, s) in both orders.
  void set_pair(std::int32_t r, std::int32_t s, Pair pieces) {
    pairs_[index(r, s)] = pairs_[index(s, r)] = pieces;
  }

  void set_h_k(std::int32_t r, double h_k) { h_k_[static_cast<std::size_t>(r)] = h_k; }

  // Room for one more group at index num_groups, its pieces to be set, and
  // forgetting the pieces of the last group; nothing to do while stale.
  void append_group();
  void drop_last_group() {
    if (!valid_) return;
    --groups_;
  }

  // Follows the sampler's swap_groups(a, b), made just before: the pieces
  // move with their groups, and the H_M pieces of both rows are recomputed,
  // since a between-group mean is formed with the lower index first.
  void swap_groups(const MCMC& s, std::int32_t a, std::int32_t b);

 private:
  std::size_t index(std::int32_t r, std::int32_t s) const {
    return static_cast<std::size_t>(r) * stride_ + static_cast<std::size_t>(s);
  }
  void reserve(std::size_t groups);
  // Row r's edge counts by group, in a scratch row that the next call reuses.
  const std::int32_t* spread_row(const MCMC& s, std::int32_t r);
  void rebuild_h_m(const MCMC& s);
  bool h_m_current(const MCMC& s) const;
  void rebuild_h_m_row(const MCMC& s, std::int32_t g);
  void rebuild_h_a(const MCMC& s);
  void rebuild_h_k(const MCMC& s);

  bool valid_ = false;
  std::int32_t groups_ = 0;
  std::size_t stride_ = 0;   // row length of the pair matrix: groups with room
  std::vector<Pair> pairs_;  // both pieces of a pair side by side: a move writes them together
  std::vector<double> h_k_;
  std::vector<std::int32_t> counts_;  // spread_row's scratch, one slot past the groups
  // The parameters the H_M and H_k pieces were computed with.
  double density_in_ = 0.0;
  double density_out_ = 0.0;
  double concentration_in_ = 0.0;
  double concentration_out_ = 0.0;
  double degree_correction_concentration_ = 0.0;
};

// The group sizes counted (size_histogram.hpp), for sums over the group
// pairs without edges. While kept, the group bookkeeping keeps the count in
// step (resize); anything else that changes the sizes drops it.
class KeptGroupSizes {
 public:
  // Counts the sizes afresh; kept from then on.
  const SizeHistogram& recount(const MCMC& s);
  const SizeHistogram& up_to_date(const MCMC& s) { return kept_ ? histogram_ : recount(s); }
  // A group of `from` nodes now has `to`.
  void resize(std::int32_t from, std::int32_t to) {
    if (!kept_) return;
    histogram_.add(from, -1);
    histogram_.add(to, 1);
  }
  void invalidate() { kept_ = false; }

 private:
  SizeHistogram histogram_;
  bool kept_ = false;
};

struct TermCache {
  NegBinomMemo within;   // H_M pieces of within-group pairs (concentration_in)
  NegBinomMemo between;  // H_M pieces of between-group pairs (concentration_out)
  StatePieces pieces;
  DegreeTerms degree_terms;                   // node terms of H_k
  std::optional<double> adjacency_node_part;  // node part of H_A_G_k_M_b, once computed
  KeptGroupSizes group_sizes;
  // calculate_H_M's buffers: the pairs with edges per pair of sizes, and
  // which group last looked for pairs with each group.
  std::vector<std::int32_t> joined_pairs;
  std::vector<std::int32_t> pair_visited_by;
  ColumnOrder column_order;  // the count rows read in column order
};

// Per-move buffers, sized to the group count and reused from move to move.
struct NodeMoveScratch {
  std::vector<std::int32_t>
      neighbour_counts;  // edge weight from the node to each group; zero between moves
  // The rows of both groups before the move, spread out by group; zero between moves.
  std::vector<std::int32_t> row_a, row_t;
  std::vector<std::uint8_t>
      listed;  // marks the touched groups while listing them; clear between moves
  // The rows of both groups after the move: edge counts and pieces.
  std::vector<std::int32_t> from_counts, to_counts;
  std::vector<double> from_h_m, to_h_m, from_h_a, to_h_a;
  // The groups besides both that have edges to either, before or after the move.
  std::vector<std::int32_t> touched;
  SizeHistogram touched_sizes;  // their sizes

  // Room for `groups` groups in every buffer.
  void make_room(std::size_t groups);
};

// What the bookkeeping check recomputes, kept between calls so that the check
// every sweep ends with reuses its buffers instead of allocating them anew.
struct BookkeepingScratch {
  GroupedNodes groups;  // the members of every group, in node order
  // One group's edge counts recounted, by group (zero between groups), and
  // the groups it counts towards.
  std::vector<std::int32_t> row;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> mismatches;  // the columns where a stored row differs
  std::vector<std::uint8_t> listed;      // one mark per node, all clear between uses
};

}  // namespace vorn
