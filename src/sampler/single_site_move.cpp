// One Metropolis step on the partition: a node moves to another group, into a
// new group of its own, or (when alone) merges its group into another one.
//
// The step reads top to bottom: propose (the draws), score (the change of
// H_k, H_M and H_A_G_k_M_b, from the kept pieces of the current state, without
// touching the partition), then apply or drop. A dropped move leaves the
// numbering and member order that making and undoing it would have left. In
// verbose mode the step instead makes the move with flip_node and undoes it
// when rejected (partition_update.cpp): the reference path, which prints the
// update step by step.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "numeric/diagnostics.hpp"
#include "numeric/random.hpp"
#include "sampler/group_bookkeeping.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/acceptance.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/size_histogram.hpp"
#include "sampler/terms.hpp"

namespace vorn {
namespace {

// A single-node move and the change it makes to each term.
struct NodeMove {
  std::int32_t node = 0;
  std::int32_t from = 0;
  std::int32_t to = 0;       // the absorbing group of a merge; num_groups for a new group
  bool creates = false;      // `to` is a new group
  bool empties = false;      // the node is alone in `from`: a merge, deleting `from`
  bool kept_pieces = false;  // scored from the kept pieces, which applying updates
  double delta_h_k = 0.0;
  double delta_h_m = 0.0;
  double delta_h_a = 0.0;
  double h_k_from = 0.0;  // the H_k pieces of both groups after the move
  double h_k_to = 0.0;

  // The change of H_A_G_b.
  double delta() const { return delta_h_k + delta_h_m + delta_h_a; }
};

// What scoring works from: both groups' sizes and row sums before and after
// the move, their rows of edge counts after it and their pieces before it.
// A group the move empties has nothing after it, a new group nothing before.
struct MoveRows {
  std::int32_t groups = 0;  // before the move
  std::int32_t a = 0, t = 0;
  bool creates = false, empties = false;
  std::int32_t n_a = 0, n_t = 0, new_n_a = 0, new_n_t = 0;
  std::int32_t e_a = 0, e_t = 0, new_e_a = 0, new_e_t = 0;
  const std::int32_t* node_counts = nullptr;
  const std::int32_t* from_counts = nullptr;
  const std::int32_t* to_counts = nullptr;
  // With kept pieces: both rows' pieces before the move.
  const StatePieces::Pair* old_a = nullptr;
  const StatePieces::Pair* old_t = nullptr;  // null for a new group
  // Without: both rows' edge counts before the move, the groups other than a
  // and t that have edges to a or t before or after it, and the group sizes.
  const std::int32_t* row_a = nullptr;
  const std::int32_t* row_t = nullptr;  // null for a new group
  std::span<const std::int32_t> touched;
  const SizeHistogram* sizes = nullptr;          // of all groups
  const SizeHistogram* touched_sizes = nullptr;  // of the touched groups
};

// Reads moving `node` to `target` as flip_node(node, target) does (a merge
// target equal to the node's own group stands for the last group). When the
// move leaves at least two groups in a model that is not assortative,
// density_out is set to density_in first, as flip_node does.
NodeMove shape_move(MCMC& s, std::int32_t node, std::int32_t target) {
  NodeMove move;
  const std::int32_t groups = s.num_groups;
  move.node = node;
  move.from = s.partition[at(node)];
  move.empties = s.node_counts[at(move.from)] == 1;
  move.to = move.empties && target == move.from ? groups - 1 : target;
  move.creates = move.to == groups;
  if (!s.assortative && groups + move.creates - move.empties >= 2) s.density_out = s.density_in;
  return move;
}

// Brings the kept pieces up to date (or gives them up past kMaxPieceGroups,
// the move then scored from the rows' edge counts, the groups they touch and
// the group sizes) and counts the rows of both groups after the move into the
// scratch.
MoveRows count_rows(MCMC& s, NodeMove& move) {
  MoveRows rows;
  rows.groups = s.num_groups;
  rows.a = move.from;
  rows.t = move.to;
  rows.creates = move.creates;
  rows.empties = move.empties;
  const std::int32_t a = rows.a;
  const std::int32_t t = rows.t;
  const bool creates = rows.creates;

  move.kept_pieces = rows.groups < kMaxPieceGroups;
  StatePieces& cached = s.term_cache.pieces;
  if (move.kept_pieces) {
    cached.bring_up_to_date(s);
  } else {
    cached.release();
  }
  NodeMoveScratch& scratch = s.node_move_scratch;
  scratch.make_room(at(rows.groups) + 2);

  // The node's edge weight to each group (whole parts, as the counts hold them).
  std::int32_t* const to_group = scratch.neighbour_counts.data();
  std::int32_t self = 0;
  std::int32_t out = 0;
  for (const NeighborEntry& entry : s.neighbors.of(move.node)) {
    if (entry.node == move.node) {
      self += entry.count;
    } else {
      to_group[at(s.partition[at(entry.node)])] += entry.count;
      out += entry.count;
    }
  }

  rows.n_a = s.node_counts[at(a)];
  rows.n_t = creates ? 0 : s.node_counts[at(t)];
  rows.new_n_a = rows.n_a - 1;
  rows.new_n_t = rows.n_t + 1;
  rows.e_a = s.edge_counts_sum[at(a)];
  rows.e_t = creates ? 0 : s.edge_counts_sum[at(t)];
  rows.new_e_a = rows.e_a - out - self;
  rows.new_e_t = rows.e_t + out + self;

  // Both rows spread out by group, so that the counts read below cost no
  // lookups. The slot past the new group's takes what spread leaves over.
  // Zeroed again as they are read with kept pieces, else by clear_rows once
  // the move is scored.
  std::int32_t* const row_a = scratch.row_a.data();
  std::int32_t* const row_t = scratch.row_t.data();
  const std::int32_t spare = rows.groups + 1;
  s.edge_counts[at(a)].spread(row_a, 0, spare);
  if (!creates) s.edge_counts[at(t)].spread(row_t, 0, spare);
  row_a[spare] = row_t[spare] = 0;
  const std::int32_t to_a = to_group[at(a)];
  const std::int32_t to_t = to_group[at(t)];  // 0 for a new group
  std::int32_t* const from_counts = scratch.from_counts.data();
  std::int32_t* const to_counts = scratch.to_counts.data();
  const std::int32_t inner_a = row_a[a] - 2 * to_a - self;
  const std::int32_t inner_t = row_t[t] + 2 * to_t + self;
  const std::int32_t between = row_a[t] - to_t + to_a;
  std::int32_t* const touched = scratch.touched.data();
  std::size_t num_touched = 0;
  if (move.kept_pieces) {
    for (std::int32_t r = 0; r < rows.groups; ++r) {
      from_counts[r] = row_a[r] - to_group[at(r)];
      to_counts[r] = row_t[r] + to_group[at(r)];
      to_group[at(r)] = row_a[r] = row_t[r] = 0;
    }
  } else {
    // The touched groups are those rows a and t list: the node's own edges
    // are counted in row a. In increasing order, as a pass over every group
    // would find them, so that their pieces are summed in that order: short
    // rows are listed and sorted, long ones found along the spread rows.
    const std::size_t entries =
        s.edge_counts[at(a)].size() + (creates ? 0 : s.edge_counts[at(t)].size());
    if (entries * kSortCostInSlots < at(rows.groups)) {
      std::uint8_t* const listed = scratch.listed.data();
      const auto list = [&](std::int32_t r, std::int32_t) {
        if (r == a || r == t || listed[r] != 0) return;
        listed[r] = 1;
        touched[num_touched++] = r;
      };
      s.edge_counts[at(a)].for_each(list);
      if (!creates) s.edge_counts[at(t)].for_each(list);
      std::sort(touched, touched + num_touched);
      for (std::size_t i = 0; i < num_touched; ++i) listed[touched[i]] = 0;
    } else {
      for (std::int32_t r = 0; r < rows.groups; ++r) {
        touched[num_touched] = r;
        num_touched += ((row_a[r] | row_t[r]) != 0 && r != a && r != t) ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < num_touched; ++i) {
      const std::int32_t r = touched[i];
      from_counts[r] = row_a[r] - to_group[at(r)];
      to_counts[r] = row_t[r] + to_group[at(r)];
    }
    for (const NeighborEntry& entry : s.neighbors.of(move.node))
      to_group[at(s.partition[at(entry.node)])] = 0;
  }
  from_counts[a] = inner_a;
  to_counts[t] = inner_t;
  from_counts[t] = to_counts[a] = between;

  rows.node_counts = s.node_counts.data();
  rows.from_counts = from_counts;
  rows.to_counts = to_counts;
  if (move.kept_pieces) {
    rows.old_a = cached.row(a);
    rows.old_t = creates ? nullptr : cached.row(t);
  } else {
    rows.row_a = row_a;
    rows.row_t = creates ? nullptr : row_t;
    rows.touched = std::span<const std::int32_t>(touched, num_touched);
    rows.sizes = &s.term_cache.group_sizes.up_to_date(s);
    SizeHistogram& touched_sizes = scratch.touched_sizes;
    touched_sizes.clear(s.num_nodes);
    for (const std::int32_t r : rows.touched) touched_sizes.add(s.node_counts[at(r)], 1);
    rows.touched_sizes = &touched_sizes;
  }
  return rows;
}

void score_h_k(const MCMC& s, const MoveRows& rows, NodeMove& move) {
  const double c_deg = s.degree_correction_concentration;
  const StatePieces& cached = s.term_cache.pieces;
  move.h_k_from = rows.empties ? 0.0 : pieces::h_k_group(rows.new_e_a, rows.new_n_a, c_deg);
  move.h_k_to = pieces::h_k_group(rows.new_e_t, rows.new_n_t, c_deg);
  const double old_a = move.kept_pieces ? cached.h_k(rows.a) : h_k_piece(s, rows.a);
  const double old_t = rows.creates       ? 0.0
                       : move.kept_pieces ? cached.h_k(rows.t)
                                          : h_k_piece(s, rows.t);
  move.delta_h_k = (move.h_k_from - old_a) + (move.h_k_to - old_t);
}

// The change of one term's pair pieces (`term` of the kept pairs) over every
// pair that touches a or t: the other groups first, then the pair (a, t) and
// both diagonals. Stores the rows' new pieces in from_new and to_new.
// piece(count, g, n_g, r, n_r) is the term's piece of the pair (g, r), the
// diagonal when r == g. Flattened: the loop runs once per group on every
// move, and a call per piece costs more than the piece's memoised lookup.
template <double StatePieces::Pair::*term, class PairPiece>
[[gnu::flatten]] double pair_rows_change(const MoveRows& rows, PairPiece piece, double* from_new,
                                         double* to_new) {
  const std::int32_t a = rows.a;
  const std::int32_t t = rows.t;
  const auto old_a = [&](std::int32_t r) { return rows.old_a[r].*term; };
  const auto old_t = [&](std::int32_t r) { return rows.creates ? 0.0 : rows.old_t[r].*term; };
  double delta = 0.0;
  for (std::int32_t r = 0; r < rows.groups; ++r) {
    if (r == a || r == t) continue;
    const std::int32_t n_r = rows.node_counts[r];
    from_new[r] = rows.empties ? 0.0 : piece(rows.from_counts[r], a, rows.new_n_a, r, n_r);
    to_new[r] = piece(rows.to_counts[r], t, rows.new_n_t, r, n_r);
    delta += (from_new[r] - old_a(r)) + (to_new[r] - old_t(r));
  }
  from_new[a] = rows.empties ? 0.0 : piece(rows.from_counts[a], a, rows.new_n_a, a, rows.new_n_a);
  to_new[t] = piece(rows.to_counts[t], t, rows.new_n_t, t, rows.new_n_t);
  from_new[t] = to_new[a] =
      rows.empties ? 0.0 : piece(rows.from_counts[t], a, rows.new_n_a, t, rows.new_n_t);
  delta += (from_new[a] - old_a(a)) + (to_new[t] - old_t(t)) +
           (from_new[t] - (rows.creates ? 0.0 : old_a(t)));
  return delta;
}

// Without kept pieces, the same change as pair_rows_change, the pieces
// evaluated only for the touched groups and the pairs among a and t. Every
// other group r has no edges to a or t, so its pairs' pieces are
// empty(n_g, n_r), a function of the sizes alone: their change is summed once
// per distinct size, with the number of such groups of that size.
template <class PairPiece, class EmptyPiece>
double sparse_rows_change(const MoveRows& rows, PairPiece piece, EmptyPiece empty) {
  const std::int32_t a = rows.a;
  const std::int32_t t = rows.t;
  const auto empty_change = [&](std::int32_t n_r) {
    return ((rows.empties ? 0.0 : empty(rows.new_n_a, n_r)) - empty(rows.n_a, n_r)) +
           (empty(rows.new_n_t, n_r) - (rows.creates ? 0.0 : empty(rows.n_t, n_r)));
  };
  double delta = 0.0;
  for (const std::int32_t r : rows.touched) {
    const std::int32_t n_r = rows.node_counts[r];
    const double from_new =
        rows.empties ? 0.0 : piece(rows.from_counts[r], a, rows.new_n_a, r, n_r);
    const double to_new = piece(rows.to_counts[r], t, rows.new_n_t, r, n_r);
    const double from_old = piece(rows.row_a[r], a, rows.n_a, r, n_r);
    const double to_old = rows.creates ? 0.0 : piece(rows.row_t[r], t, rows.n_t, r, n_r);
    delta += (from_new - from_old) + (to_new - to_old);
  }
  for (const std::int32_t m : rows.sizes->distinct()) {
    // The groups without edges to a or t: all but a, t and the touched ones.
    const std::int32_t others = rows.sizes->multiplicity(m) - (m == rows.n_a ? 1 : 0) -
                                (!rows.creates && m == rows.n_t ? 1 : 0) -
                                rows.touched_sizes->multiplicity(m);
    if (others > 0) delta += others * empty_change(m);
  }
  const double from_a =
      rows.empties ? 0.0 : piece(rows.from_counts[a], a, rows.new_n_a, a, rows.new_n_a);
  const double to_t = piece(rows.to_counts[t], t, rows.new_n_t, t, rows.new_n_t);
  const double from_t =
      rows.empties ? 0.0 : piece(rows.from_counts[t], a, rows.new_n_a, t, rows.new_n_t);
  const double old_a = piece(rows.row_a[a], a, rows.n_a, a, rows.n_a);
  const double old_t = rows.creates ? 0.0 : piece(rows.row_t[t], t, rows.n_t, t, rows.n_t);
  const double old_at = rows.creates ? 0.0 : piece(rows.row_a[t], a, rows.n_a, t, rows.n_t);
  delta += (from_a - old_a) + (to_t - old_t) + (from_t - old_at);
  return delta;
}

// One term's change over the pairs that touch a or t, through the kept pieces
// or, without them, sparse_rows_change.
template <double StatePieces::Pair::*term, class PairPiece, class EmptyPiece>
double rows_change(const MoveRows& rows, bool kept_pieces, PairPiece piece, EmptyPiece empty,
                   double* from_new, double* to_new) {
  return kept_pieces ? pair_rows_change<term>(rows, piece, from_new, to_new)
                     : sparse_rows_change(rows, piece, empty);
}

void score_h_m(MCMC& s, const MoveRows& rows, NodeMove& move) {
  const auto piece = [&s](std::int32_t count, std::int32_t g, std::int32_t n_g, std::int32_t r,
                          std::int32_t n_r) { return h_m_pair_piece(s, count, g, n_g, r, n_r); };
  const auto empty = [&s](std::int32_t n_g, std::int32_t n_r) {
    return h_m_empty_pair_piece(s, n_g, n_r);
  };
  NodeMoveScratch& scratch = s.node_move_scratch;
  move.delta_h_m = rows_change<&StatePieces::Pair::h_m>(
      rows, move.kept_pieces, piece, empty, scratch.from_h_m.data(), scratch.to_h_m.data());
}

void score_h_a(MCMC& s, const MoveRows& rows, NodeMove& move) {
  const auto piece = [](std::int32_t count, std::int32_t g, std::int32_t, std::int32_t r,
                        std::int32_t) { return h_a_pair_piece(count, g, r); };
  // A pair without edges has the piece -ln 0! = 0.
  const auto empty = [](std::int32_t, std::int32_t) { return 0.0; };
  NodeMoveScratch& scratch = s.node_move_scratch;
  double delta = rows_change<&StatePieces::Pair::h_a>(
      rows, move.kept_pieces, piece, empty, scratch.from_h_a.data(), scratch.to_h_a.data());
  delta += ((rows.empties ? 0.0 : pieces::h_a_group(rows.new_e_a)) - pieces::h_a_group(rows.e_a)) +
           (pieces::h_a_group(rows.new_e_t) - (rows.creates ? 0.0 : pieces::h_a_group(rows.e_t)));
  move.delta_h_a = delta;
}

// Zeroes what count_rows left of both rows spread out: without kept pieces,
// every group they list is a, t or touched.
void clear_rows(MCMC& s, const MoveRows& rows) {
  if (rows.row_a == nullptr) return;
  NodeMoveScratch& scratch = s.node_move_scratch;
  for (const std::int32_t r : rows.touched) scratch.row_a[at(r)] = scratch.row_t[at(r)] = 0;
  for (const std::int32_t r : {rows.a, rows.t}) scratch.row_a[at(r)] = scratch.row_t[at(r)] = 0;
}

// Scores the move without making it; adds the time of its three term
// computations to the timing fields.
NodeMove score_node_move(MCMC& s, std::int32_t node, std::int32_t target) {
  NodeMove move = shape_move(s, node, target);
  const MoveRows rows = count_rows(s, move);
  TimedWindows windows;
  score_h_k(s, rows, move);
  windows.close(s.time_H_k);
  score_h_m(s, rows, move);
  windows.close(s.time_H_M);
  score_h_a(s, rows, move);
  windows.close(s.time_H_A_G_k_M_b);
  clear_rows(s, rows);
  return move;
}

// Makes a scored move: every field ends as flip_node would leave it.
void apply_node_move(MCMC& s, const NodeMove& move) {
  const std::int32_t a = move.from;
  const std::int32_t t = move.to;
  const std::int32_t groups = s.num_groups;
  const std::int32_t groups_after = groups + move.creates - move.empties;
  const std::int32_t n_a = s.node_counts[at(a)];
  const std::int32_t n_t = move.creates ? 0 : s.node_counts[at(t)];

  double delta_h_b = ((move.empties ? 0.0 : pieces::h_b_group(n_a - 1)) - pieces::h_b_group(n_a)) +
                     (pieces::h_b_group(n_t + 1) - (move.creates ? 0.0 : pieces::h_b_group(n_t)));
  if (groups_after != groups) {
    delta_h_b +=
        pieces::h_b_global(s.num_nodes, groups_after) - pieces::h_b_global(s.num_nodes, groups);
  }
  const auto square = [](std::int32_t n) {
    return static_cast<double>(n) * static_cast<double>(n);
  };
  s.node_counts_norm_2 += (square(n_a - 1) - square(n_a)) + (square(n_t + 1) - square(n_t));

  relocate_node(s, move.node, t);
  if (move.kept_pieces) keep_moved_rows(s, a, t, move.empties, move.h_k_from, move.h_k_to);
  if (move.empties) delete_group(s, a);

  s.H_b += delta_h_b;
  s.H_k += move.delta_h_k;
  s.H_M += move.delta_h_m;
  s.H_A_G_k_M_b += move.delta_h_a;
  s.H_A_G_b += move.delta_h_k + move.delta_h_m + move.delta_h_a;
  s.H_A_b += delta_h_b + move.delta_h_k + move.delta_h_m + move.delta_h_a;
}

// Drops a scored move, leaving what flip_node and its undo would: an emptied
// group's node is back alone in the last group (the last group taking the
// emptied group's index), any other node is back in its group at the end of
// the member list.
void drop_node_move(MCMC& s, const NodeMove& move) {
  if (move.empties) {
    const std::int32_t last = s.num_groups - 1;
    if (move.from != last) s.swap_groups(move.from, last);
    return;
  }
  move_member_to_end(s, move.node);
}

}  // namespace

void MCMC::propose_single_site_move() {
  if (verbose) print("Proposing single site move =================================");
  Engine& engine = rng();
  // The order of the draws is part of the chain's reproducibility.
  const double u = uniform_random(engine);
  const std::int32_t group = uniform_int(engine, 0, num_groups - 1);
  const auto g = at(group);
  const std::int32_t node = group_members[g][at(uniform_int(engine, 0, node_counts[g] - 1))];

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
    const NodeMove move = score_node_move(*this, node, target);
    if (metropolis_accepts(-beta * move.delta(), engine)) {
      apply_node_move(*this, move);
    } else {
      drop_node_move(*this, move);
    }
    return;
  }

  const double before = H_A_G_b;
  flip_node(node, target);
  const double delta = H_A_G_b - before;
  if (metropolis_accepts(-beta * delta, engine)) return;

  // Rejected: an undone merge brings the node back as a new last group.
  if (singleton) {
    flip_node(node, num_groups);
    const std::int32_t last = num_groups - 1;
    if (node_counts[at(last)] != 1 || partition[at(node)] != last) {
      print(
          "Error: failed to undo merge move. Node is not in its own singleton group after "
          "flip_nodes.");
      std::exit(1);
    }
    return;
  }
  flip_node(node, group);
  if (partition[at(node)] != group) {
    print("Error: failed to undo move. Node is not back in its original group after flip_nodes.");
    std::exit(1);
  }
}

}  // namespace vorn
