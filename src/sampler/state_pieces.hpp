#pragma once
// The pieces of the current state's terms that a single-node move reads back
// instead of recomputing: the H_M and H_A_G_k_M_b pieces of every group pair
// (the diagonal holding the within-group pieces) and the H_k piece of every
// group. Every piece held is the value the from-scratch formulas give for the
// current counts, numbering and parameters. Moves keep the pieces current
// (node_move.hpp); after a parameter change the affected pieces are rebuilt
// when next needed; anything else that changes the bookkeeping drops them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class MCMC;

// The pieces are kept while there are fewer groups than this. Past it the
// pair matrix (sixteen bytes a pair) outgrows the caches, and writing the
// columns of an accepted move's groups costs more than computing the old
// pieces afresh, which a move then does.
inline constexpr std::int32_t kMaxPieceGroups = 1024;

// The pieces of the current state, from its counts and parameters: the pair
// (r, g) of H_M and of H_A_G_k_M_b, and group r's H_k piece.
double h_m_piece(const MCMC& s, std::int32_t r, std::int32_t g);
double h_a_piece(const MCMC& s, std::int32_t r, std::int32_t g);
double h_k_piece(const MCMC& s, std::int32_t r);

class StatePieces {
 public:
  // Every piece stale: the next bring_up_to_date rebuilds them all.
  void invalidate() {
    valid_ = false;
    offer_open_ = false;
  }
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
    offer_open_ = false;
  }

  // calculate_H_M hands its pieces over (pair (r, s) with r <= s): should its
  // parameters become current (an accepted parameter step), they replace the
  // H_M pieces instead of a recomputation. Any change of the counts withdraws
  // the offer. open_offer returns whether pieces are taken at all.
  bool open_offer(const MCMC& s);
  void offer(std::int32_t r, std::int32_t s, double h_m) { offered_[index(r, s)] = h_m; }
  void withdraw_offer() { offer_open_ = false; }
  void set_h_k(std::int32_t r, double h_k) { h_k_[static_cast<std::size_t>(r)] = h_k; }

  // Room for one more group at index num_groups, its pieces to be set.
  void append_group();
  // Forgets the pieces of the last group.
  void drop_last_group() {
    --groups_;
    offer_open_ = false;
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
  void rebuild_h_m(const MCMC& s);
  bool h_m_current(const MCMC& s) const;
  void take_h_m(const MCMC& s);
  void rebuild_h_m_row(const MCMC& s, std::int32_t g);
  void rebuild_h_a(const MCMC& s);
  void rebuild_h_k(const MCMC& s);

  bool valid_ = false;
  std::int32_t groups_ = 0;
  std::size_t stride_ = 0;  // row length of the pair matrix: groups with room
  std::vector<Pair> pairs_;  // both pieces of a pair side by side: a move writes them together
  std::vector<double> h_k_;
  std::vector<double> offered_;  // upper triangle of calculate_H_M's pieces
  bool offer_open_ = false;
  // The parameters the H_M and H_k pieces were computed with, and the offered ones.
  double density_in_ = 0.0;
  double density_out_ = 0.0;
  double concentration_in_ = 0.0;
  double concentration_out_ = 0.0;
  double degree_correction_concentration_ = 0.0;
  double offered_density_in_ = 0.0;
  double offered_density_out_ = 0.0;
  double offered_concentration_in_ = 0.0;
  double offered_concentration_out_ = 0.0;
};

}  // namespace vorn
