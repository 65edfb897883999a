/*
 * Prices a node's change of group by recomputing just the terms that involve its old and new
 * group, then commits or discards the result. score_node_move leaves the deltas in a NodeMove and
 * the new rows of both groups in the scratch buffers of s.term_cache. apply_node_move reads those
 * buffers back, so it must follow its own scoring with no other scoring or state change in
 * between. drop_node_move needs only the NodeMove and the unchanged partition, and rearranges
 * numbering or member order alone.
 */
#include "sampler/node_move.hpp"

#include <cstddef>

#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/relocation.hpp"
#include "sampler/term_pieces.hpp"

namespace vorn {
namespace {

std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

// Consecutive timed windows sharing their boundaries: one clock reading closes
// a window and opens the next. Reads no clock while the timing flag is clear.
class TimedWindows {
 public:
  // The flag is read once, so each close of this object agrees with whether the timer was started.
  TimedWindows() : on_(timing) {
    if (on_) start_timer();
  }
  void close(double& accumulator) {
    if (!on_) return;
    accumulator += stop_timer();
    start_time = end_time;
  }

 private:
  bool on_;
};

// Buffers only grow. New slots start at zero, which neighbour_counts relies on, and old slots keep
// their values.
void fit(std::vector<std::int32_t>& values, std::size_t size) {
  if (values.size() < size) values.resize(size, 0);
}
void fit(std::vector<double>& values, std::size_t size) {
  if (values.size() < size) values.resize(size, 0.0);
}

void make_room(NodeMoveScratch& scratch, std::size_t groups) {
  fit(scratch.neighbour_counts, groups);
  fit(scratch.from_counts, groups);
  fit(scratch.to_counts, groups);
  for (auto* row : {&scratch.from_h_m, &scratch.to_h_m, &scratch.from_h_a, &scratch.to_h_a}) fit(*row, groups);
  for (auto* row : {&scratch.old_from, &scratch.old_to}) {
    if (row->size() < groups) row->resize(groups);
  }
}

// The H_M piece of the pair (g, r) with the given counts; the mean takes the
// lower index first, as the from-scratch sum forms it.
double h_m_pair(const MCMC& s, std::int32_t count, std::int32_t g, std::int32_t n_g, std::int32_t r,
                std::int32_t n_r) {
  return g < r ? pieces::h_m_pair(count, n_g, n_r, s.density_out, s.concentration_out, s.term_cache.between)
               : pieces::h_m_pair(count, n_r, n_g, s.density_out, s.concentration_out, s.term_cache.between);
}

double h_m_diagonal(const MCMC& s, std::int32_t count, std::int32_t n) {
  return pieces::h_m_diagonal(count, n, s.density_in, s.concentration_in, s.term_cache.within);
}

}  // namespace

// Pairs touching neither group keep their counts and sizes and cancel out of the deltas. The row
// arithmetic takes a and t to be different groups, with t equal to num_groups for a new one.
NodeMove score_node_move(MCMC& s, std::int32_t node, std::int32_t target) {
  NodeMove move;
  const std::int32_t groups = s.num_groups;
  const std::int32_t a = s.partition[at(node)];
  const std::int32_t n_a = s.node_counts[at(a)];
  move.node = node;
  move.from = a;
  move.empties = n_a == 1;
  // With 5 groups and a node alone in group 2, target 2 becomes group 4.
  move.to = move.empties && target == a ? groups - 1 : target;
  move.creates = move.to == groups;
  const std::int32_t t = move.to;
  const bool creates = move.creates;
  const bool empties = move.empties;
  // The sum is the number of groups after the move. The density is set before any piece is read,
  // so old and new pieces use the same value.
  if (!s.assortative && groups + creates - empties >= 2) s.density_out = s.density_in;

  // The old pieces are read back from the kept ones, or computed afresh.
  const bool kept = groups < kMaxPieceGroups;
  // apply_node_move goes by this flag, so it updates the kept pieces exactly when the scoring used
  // them.
  move.kept_pieces = kept;
  StatePieces& cached = s.term_cache.pieces;
  if (kept) {
    cached.bring_up_to_date(s);
  } else {
    cached.release();
  }
  NodeMoveScratch& scratch = s.term_cache.move_scratch;
  // One slot more than there are groups, since a new group takes the index `groups`. Pointers into
  // the buffers are taken only after this, as a resize could invalidate them.
  make_room(scratch, at(groups) + 1);

  // The node's edge weight to each group (whole parts, as the counts hold them).
  std::int32_t* const to_group = scratch.neighbour_counts.data();
  std::int32_t self = 0;
  std::int32_t out = 0;
  for (const NeighborEntry& entry : s.neighbors.of(node)) {
    if (entry.node == node) {
      // A self-loop is kept apart because it counts once on a diagonal, while an edge to another
      // member of the same group counts twice.
      self += entry.count;
    } else {
      to_group[at(s.partition[at(entry.node)])] += entry.count;
      out += entry.count;
    }
  }

  const std::int32_t n_t = creates ? 0 : s.node_counts[at(t)];
  const std::int32_t new_n_a = n_a - 1;
  const std::int32_t new_n_t = n_t + 1;
  const std::int32_t e_a = s.edge_counts_sum[at(a)];
  const std::int32_t e_t = creates ? 0 : s.edge_counts_sum[at(t)];
  // The group sums add up degrees, so the node takes all its edge weight along, wherever the other
  // ends lie.
  const std::int32_t new_e_a = e_a - out - self;
  const std::int32_t new_e_t = e_t + out + self;

  TimedWindows windows;
  const double c_deg = s.degree_correction_concentration;
  move.h_k_from = empties ? 0.0 : pieces::h_k_group(new_e_a, new_n_a, c_deg);
  move.h_k_to = pieces::h_k_group(new_e_t, new_n_t, c_deg);
  // This term needs only a group's own degree sum and size, so no other group changes.
  const double old_h_k_a = kept ? cached.h_k(a) : h_k_piece(s, a);
  const double old_h_k_t = creates ? 0.0 : kept ? cached.h_k(t) : h_k_piece(s, t);
  move.delta_h_k = (move.h_k_from - old_h_k_a) + (move.h_k_to - old_h_k_t);
  windows.close(s.time_H_k);

  // Every pair that touches a or t: the other groups first, then the pair
  // (a, t) and both diagonals. A piece of the emptied group is 0 after the
  // move, as is a piece of the new group before it.
  const std::int32_t* const row_a = s.edge_counts[at(a)].data();
  const std::int32_t* const row_t = creates ? nullptr : s.edge_counts[at(t)].data();
  // Both values are read before the loop below clears to_group.
  const std::int32_t to_a = to_group[at(a)];
  const std::int32_t to_t = to_group[at(t)];  // 0 for a new group
  std::int32_t* const from_counts = scratch.from_counts.data();
  std::int32_t* const to_counts = scratch.to_counts.data();
  // For a third group r the node's edges simply pass from row a to row t. The entries at a and t
  // come out wrong here and are overwritten after the loop. Clearing to_group leaves it zero for
  // the next move.
  for (std::int32_t r = 0; r < groups; ++r) {
    from_counts[r] = row_a[r] - to_group[at(r)];
    to_counts[r] = (creates ? 0 : row_t[r]) + to_group[at(r)];
    to_group[at(r)] = 0;
  }
  // An inner edge is held twice on the diagonal. With to_a = 3, to_t = 2 and self = 1, this entry
  // falls by 7 and the (a, t) entry rises by 1, so row a falls by 6, matching out + self = 5 + 1.
  from_counts[a] = row_a[a] - 2 * to_a - self;
  to_counts[t] = (creates ? 0 : row_t[t]) + 2 * to_t + self;
  // Edges to t become inner edges of t and stop crossing, while edges to the old group start to
  // cross.
  from_counts[t] = to_counts[a] = (creates ? 0 : row_a[t]) - to_t + to_a;

  // The pieces before the move: rows a and t (none for a new group).
  StatePieces::Pair* const old_from = scratch.old_from.data();
  StatePieces::Pair* const old_to = scratch.old_to.data();
  const StatePieces::Pair* const old_a = kept ? cached.row(a) : old_from;
  const StatePieces::Pair* const old_t = creates ? nullptr : kept ? cached.row(t) : old_to;
  if (!kept) {
    for (std::int32_t r = 0; r < groups; ++r) {
      old_from[r].h_m = h_m_piece(s, a, r);
      if (!creates) old_to[r].h_m = h_m_piece(s, t, r);
    }
  }
  double* const from_h_m = scratch.from_h_m.data();
  double* const to_h_m = scratch.to_h_m.data();
  double delta_h_m = 0.0;
  for (std::int32_t r = 0; r < groups; ++r) {
    // Pair (a, t) stands in both rows, and the diagonals use the within-group density, so these
    // entries are handled after the loop.
    if (r == a || r == t) continue;
    const std::int32_t n_r = s.node_counts[at(r)];
    from_h_m[r] = empties ? 0.0 : h_m_pair(s, from_counts[r], a, new_n_a, r, n_r);
    to_h_m[r] = h_m_pair(s, to_counts[r], t, new_n_t, r, n_r);
    // old_t is null for a new group, so the conditional must guard the access.
    delta_h_m += (from_h_m[r] - old_a[r].h_m) + (to_h_m[r] - (creates ? 0.0 : old_t[r].h_m));
  }
  from_h_m[a] = empties ? 0.0 : h_m_diagonal(s, from_counts[a], new_n_a);
  to_h_m[t] = h_m_diagonal(s, to_counts[t], new_n_t);
  from_h_m[t] = to_h_m[a] = empties ? 0.0 : h_m_pair(s, from_counts[t], a, new_n_a, t, new_n_t);
  // The (a, t) piece is stored in both rows but enters the sum once.
  delta_h_m += (from_h_m[a] - old_a[a].h_m) + (to_h_m[t] - (creates ? 0.0 : old_t[t].h_m)) +
               (from_h_m[t] - (creates ? 0.0 : old_a[t].h_m));
  move.delta_h_m = delta_h_m;
  windows.close(s.time_H_M);

  // The old H_A pieces are computed here rather than with the H_M ones, so their time falls in
  // this term's window.
  if (!kept) {
    for (std::int32_t r = 0; r < groups; ++r) {
      old_from[r].h_a = h_a_piece(s, a, r);
      if (!creates) old_to[r].h_a = h_a_piece(s, t, r);
    }
  }
  double* const from_h_a = scratch.from_h_a.data();
  double* const to_h_a = scratch.to_h_a.data();
  double delta_h_a = 0.0;
  for (std::int32_t r = 0; r < groups; ++r) {
    if (r == a || r == t) continue;
    from_h_a[r] = empties ? 0.0 : pieces::h_a_pair(from_counts[r]);
    to_h_a[r] = pieces::h_a_pair(to_counts[r]);
    delta_h_a += (from_h_a[r] - old_a[r].h_a) + (to_h_a[r] - (creates ? 0.0 : old_t[r].h_a));
  }
  from_h_a[a] = empties ? 0.0 : pieces::h_a_diagonal(from_counts[a]);
  to_h_a[t] = pieces::h_a_diagonal(to_counts[t]);
  from_h_a[t] = to_h_a[a] = empties ? 0.0 : pieces::h_a_pair(from_counts[t]);
  delta_h_a += (from_h_a[a] - old_a[a].h_a) + (to_h_a[t] - (creates ? 0.0 : old_t[t].h_a)) +
               (from_h_a[t] - (creates ? 0.0 : old_a[t].h_a));
  // Besides the pairs, each group has a piece of its own degree sum, which changes for both
  // groups.
  delta_h_a += ((empties ? 0.0 : pieces::h_a_group(new_e_a)) - pieces::h_a_group(e_a)) +
               (pieces::h_a_group(new_e_t) - (creates ? 0.0 : pieces::h_a_group(e_t)));
  move.delta_h_a = delta_h_a;
  windows.close(s.time_H_A_G_k_M_b);
  return move;
}

void apply_node_move(MCMC& s, const NodeMove& move) {
  const std::int32_t a = move.from;
  const std::int32_t t = move.to;
  const std::int32_t groups = s.num_groups;
  const std::int32_t groups_after = groups + move.creates - move.empties;
  const std::int32_t n_a = s.node_counts[at(a)];
  const std::int32_t n_t = move.creates ? 0 : s.node_counts[at(t)];

  // This change is not part of move.delta(). The sizes are read before relocate_node alters them.
  double delta_h_b = ((move.empties ? 0.0 : pieces::h_b_group(n_a - 1)) - pieces::h_b_group(n_a)) +
                     (pieces::h_b_group(n_t + 1) - (move.creates ? 0.0 : pieces::h_b_group(n_t)));
  // The global part depends on the node and group numbers alone, so it cancels when the group
  // count stays.
  if (groups_after != groups) {
    delta_h_b += pieces::h_b_global(s.num_nodes, groups_after) - pieces::h_b_global(s.num_nodes, groups);
  }
  const auto square = [](std::int32_t n) { return static_cast<double>(n) * static_cast<double>(n); };
  // Sizes 3 and 5 becoming 2 and 6 add (4 - 9) + (36 - 25) = 6. Squaring as doubles avoids 32-bit
  // overflow for sizes above 46340.
  s.node_counts_norm_2 += (square(n_a - 1) - square(n_a)) + (square(n_t + 1) - square(n_t));

  // The pieces of both rows, numbered as before the move; an emptied group's
  // row is dropped with the group.
  StatePieces& cached = s.term_cache.pieces;
  if (move.kept_pieces) {
    const NodeMoveScratch& scratch = s.term_cache.move_scratch;
    // The new group needs its row before set_pair can write to index t.
    if (move.creates) cached.append_group();
    for (std::int32_t r = 0; r < groups + move.creates; ++r) {
      cached.set_pair(t, r, {scratch.to_h_m[at(r)], scratch.to_h_a[at(r)]});
    }
    cached.set_h_k(t, move.h_k_to);
    if (!move.empties) {
      for (std::int32_t r = 0; r < groups + move.creates; ++r) {
        // The pair (a, t) was already written with row t.
        if (r != t) cached.set_pair(a, r, {scratch.from_h_m[at(r)], scratch.from_h_a[at(r)]});
      }
      cached.set_h_k(a, move.h_k_from);
    }
  }

  // The node leaves before its group is deleted, and the pieces above are already written under
  // the old numbering.
  relocate_node(s, move.node, t);
  if (move.empties) {
    delete_group(s, a);
    if (move.kept_pieces) cached.drop_last_group();
  }

  // The totals take the same increments as their parts, so H_A_G_b stays in step with its three
  // terms and H_A_b also takes the H_b change.
  s.H_b += delta_h_b;
  s.H_k += move.delta_h_k;
  s.H_M += move.delta_h_m;
  s.H_A_G_k_M_b += move.delta_h_a;
  s.H_A_G_b += move.delta_h_k + move.delta_h_m + move.delta_h_a;
  s.H_A_b += delta_h_b + move.delta_h_k + move.delta_h_m + move.delta_h_a;
}

void drop_node_move(MCMC& s, const NodeMove& move) {
  if (move.empties) {
    const std::int32_t last = s.num_groups - 1;
    // A lone node has no member order to restore, so exchanging the group numbers is enough, and
    // nothing is needed when its group is already last.
    if (move.from != last) s.swap_groups(move.from, last);
    return;
  }
  // Out of its group and back in: the last member takes its slot, and it
  // takes the last one.
  auto& members = s.group_members[at(move.from)];
  // Members 7, 4, 9 with node 4 become 7, 9, 4. The last member is saved before back() is
  // overwritten; if the node is already last, the writes change nothing.
  const std::uint64_t slot = s.member_positions[at(move.node)];
  const std::int32_t last_member = members.back();
  members[slot] = last_member;
  s.member_positions[at(last_member)] = slot;
  members.back() = move.node;
  s.member_positions[at(move.node)] = members.size() - 1;
}

}  // namespace vorn
