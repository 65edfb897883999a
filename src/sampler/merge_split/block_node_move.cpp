// Moving one node of a BlockState: the change of the description length in
// time proportional to the node's degree, and the move itself.
//
// When a node leaves group r for group s, every between-group pair of r and
// of s changes its H_M term, since the pair's mean follows the group sizes.
// Scoring those pairs one by one would cost the length of both groups' rows,
// so each group keeps the sum of those changes for its size going down or up
// by one (its size shifts), and each present group size keeps the change of
// the zero-count pairs for the same steps. A move's score then takes the
// shifts and corrects only the pairs its own edges touch. Keeping the shifts
// current costs the rows' lengths, but only when a move is made.

#include <cmath>

#include "numeric/log_combinatorics.hpp"
#include "sampler/merge_split/block_state.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/pieces.hpp"

namespace vorn::merge_split {

// How pair (x, g) changes x's size shift for x's size moving by `step`;
// nothing when x would be empty (the shift is then not used).
double BlockState::pair_shift(std::int32_t count, std::int32_t n_x, std::int32_t n_g,
                              std::int32_t step) {
  if (count == 0 || n_x + step == 0) return 0.0;
  return pair_excess(count, std::int64_t{n_x + step} * n_g) -
         pair_excess(count, std::int64_t{n_x} * n_g);
}

void BlockState::recompute_size_shifts(std::int32_t r) {
  double down = 0.0;
  double up = 0.0;
  const std::int32_t n_r = sizes_[at(r)];
  if (n_r > 0) {
    rows_[at(r)].for_each([&](std::int32_t x, std::int32_t count) {
      down += pair_shift(count, n_r, sizes_[at(x)], -1);
      up += pair_shift(count, n_r, sizes_[at(x)], +1);
    });
  }
  shift_down_[at(r)] = down;
  shift_up_[at(r)] = up;
}

// Zero-count pairs of a group of size b with a group of size a, when b steps.
double BlockState::zero_shift(std::int32_t b, std::int32_t a, std::int32_t step) {
  if (a == 0 || b + step < 0) return 0.0;
  return zero_pair_term(std::int64_t{b + step} * a) - zero_pair_term(std::int64_t{b} * a);
}

void BlockState::recompute_zero_shifts(std::int32_t b) {
  double down = 0.0;
  double up = 0.0;
  for (const std::int32_t a : size_histogram_.distinct()) {
    const double groups = size_histogram_.multiplicity(a);
    down += groups * zero_shift(b, a, -1);
    up += groups * zero_shift(b, a, +1);
  }
  zero_down_[at(b)] = down;
  zero_up_[at(b)] = up;
}

void BlockState::recompute_all_shifts() {
  for (const std::int32_t r : active_) recompute_size_shifts(r);
  recompute_zero_shifts(0);
  for (const std::int32_t b : size_histogram_.distinct()) recompute_zero_shifts(b);
}

void BlockState::gather(std::int32_t node) {
  self_count_ = 0;
  node_count_ = 0;
  for (const NeighborEntry& entry : graph_.of(node)) {
    node_count_ += entry.count;
    if (entry.node == node) {
      self_count_ += entry.count;
      continue;
    }
    const std::int32_t t = partition_[at(entry.node)];
    if (neighbour_count_[at(t)] == 0 && entry.count != 0) neighbour_groups_.push_back(t);
    neighbour_count_[at(t)] += entry.count;
  }
}

void BlockState::release() {
  for (const std::int32_t t : neighbour_groups_) neighbour_count_[at(t)] = 0;
  neighbour_groups_.clear();
}

// The change of every term when the gathered node leaves r for s, and the
// change of the zero-count pairs alone.
BlockTerms BlockState::gathered_move_delta(std::int32_t r, std::int32_t s, double& zero_change) {
  const std::int32_t n_r = sizes_[at(r)];
  const std::int32_t n_s = sizes_[at(s)];
  const std::int32_t n_r2 = n_r - 1;
  const std::int32_t n_s2 = n_s + 1;
  const std::int32_t k_r = neighbour_count_[at(r)];
  const std::int32_t k_s = neighbour_count_[at(s)];

  BlockTerms d;
  // The two groups' own terms.
  d += group_piece(n_r2, totals_[at(r)] - node_count_, inner_[at(r)] - 2 * k_r - self_count_);
  d += group_piece(n_s2, totals_[at(s)] + node_count_, inner_[at(s)] + 2 * k_s + self_count_);
  d -= group_piece(n_r, totals_[at(r)], inner_[at(r)]);
  d -= group_piece(n_s, totals_[at(s)], inner_[at(s)]);

  // H_b through the number of groups.
  const std::int32_t groups = num_groups();
  const std::int32_t groups2 = groups - (n_r2 == 0 ? 1 : 0) + (n_s == 0 ? 1 : 0);
  d.H_b += pieces::h_b_global(num_nodes_, groups2) - pieces::h_b_global(num_nodes_, groups);

  // Between-group pairs of r: the size shift, with the touched pairs scored exactly.
  if (n_r2 > 0) d.H_M += shift_down_[at(r)];
  const auto touch_r = [&](std::int32_t x, std::int32_t count_before, std::int32_t count_after) {
    const std::int32_t n_x = sizes_[at(x)];
    const std::int32_t n_x2 = x == s ? n_s2 : n_x;
    if (n_r2 > 0) d.H_M -= pair_shift(count_before, n_r, n_x, -1);
    d.H_M += pair_excess(count_after, std::int64_t{n_r2} * n_x2) -
             pair_excess(count_before, std::int64_t{n_r} * n_x);
    d.H_A_G_k_M_b += pieces::h_a_pair(count_after) - pieces::h_a_pair(count_before);
  };
  const std::int32_t e_rs = rows_[at(r)].get(s);
  touch_r(s, e_rs, e_rs - k_s + k_r);
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const std::int32_t e_rt = rows_[at(r)].get(t);
    touch_r(t, e_rt, e_rt - neighbour_count_[at(t)]);
  }
  // Between-group pairs of s, the pair (r, s) being done.
  if (n_s > 0) {
    d.H_M += shift_up_[at(s)];
    d.H_M -= pair_shift(e_rs, n_s, n_r, +1);
  }
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const std::int32_t n_t = sizes_[at(t)];
    const std::int32_t e_st = rows_[at(s)].get(t);
    const std::int32_t e_st2 = e_st + neighbour_count_[at(t)];
    if (n_s > 0) d.H_M -= pair_shift(e_st, n_s, n_t, +1);
    d.H_M +=
        pair_excess(e_st2, std::int64_t{n_s2} * n_t) - pair_excess(e_st, std::int64_t{n_s} * n_t);
    d.H_A_G_k_M_b += pieces::h_a_pair(e_st2) - pieces::h_a_pair(e_st);
  }

  // Zero-count pairs: r steps down against every other group, then s steps
  // up against every other group with r at its new size.
  zero_change = zero_down_[at(n_r)] - zero_shift(n_r, n_r, -1);
  zero_change += zero_up_[at(n_s)] - zero_shift(n_s, n_s, +1) - zero_shift(n_s, n_r, +1) +
                 zero_shift(n_s, n_r2, +1);
  d.H_M += zero_change;
  return d;
}

double BlockState::move_delta(std::int32_t node, std::int32_t group) {
  const std::int32_t r = partition_[at(node)];
  if (r == group) return 0.0;
  gather(node);
  double zero_change = 0.0;
  const double delta = gathered_move_delta(r, group, zero_change).total();
  release();
  return delta;
}

double BlockState::move_node(std::int32_t node, std::int32_t group) {
  const std::int32_t r = partition_[at(node)];
  const std::int32_t s = group;
  if (r == s) return 0.0;
  gather(node);
  double zero_change = 0.0;
  const BlockTerms delta = gathered_move_delta(r, s, zero_change);
  release();

  // Other groups' shifts lose the pairs they form with r and s ...
  shift_neighbours(r, -1.0, r, s);
  shift_neighbours(s, -1.0, r, s);

  const std::int32_t old_r = sizes_[at(r)];
  const std::int32_t old_s = sizes_[at(s)];
  detach(node);
  attach(node, s);
  for (const NeighborEntry& entry : graph_.of(node)) {
    const std::int32_t c = entry.count;
    totals_[at(r)] -= c;
    totals_[at(s)] += c;
    if (entry.node == node) {  // a self-loop moves whole
      inner_[at(r)] -= c;
      inner_[at(s)] += c;
      continue;
    }
    const std::int32_t t = partition_[at(entry.node)];
    // The edge's two ends: the node's end leaves r for s, the neighbour's stays in t.
    if (t == r) {
      inner_[at(r)] -= 2 * c;
    } else {
      rows_[at(r)].add(t, -c);
      rows_[at(t)].add(r, -c);
    }
    if (t == s) {
      inner_[at(s)] += 2 * c;
    } else {
      rows_[at(s)].add(t, c);
      rows_[at(t)].add(s, c);
    }
  }

  // ... and get them back with the new counts and sizes.
  shift_neighbours(r, 1.0, r, s);
  shift_neighbours(s, 1.0, r, s);
  recompute_size_shifts(r);
  recompute_size_shifts(s);
  update_zero_shifts(old_r, sizes_[at(r)], old_s, sizes_[at(s)]);

  zero_pairs_ += zero_change;
  terms_ += delta;
  return delta.total();
}

// Adds `sign` times the pairs with group g to the size shifts of g's
// neighbours, except groups a and b (whose shifts are recomputed whole).
void BlockState::shift_neighbours(std::int32_t g, double sign, std::int32_t a, std::int32_t b) {
  const std::int32_t n_g = sizes_[at(g)];
  rows_[at(g)].for_each([&](std::int32_t x, std::int32_t count) {
    if (x == a || x == b) return;
    const std::int32_t n_x = sizes_[at(x)];
    shift_down_[at(x)] += sign * pair_shift(count, n_x, n_g, -1);
    shift_up_[at(x)] += sign * pair_shift(count, n_x, n_g, +1);
  });
}

double BlockState::merge_groups(std::int32_t from, std::int32_t into) {
  if (from == into) return 0.0;
  const std::int32_t n_f = sizes_[at(from)];
  const std::int32_t n_i = sizes_[at(into)];
  const double zero_change = merge_zero_change(n_f, n_i);
  BlockTerms before = local_terms(from, into);
  before += global_terms();
  shift_neighbours(from, -1.0, from, into);
  shift_neighbours(into, -1.0, from, into);

  const std::int32_t between = rows_[at(from)].get(into);
  rows_[at(from)].for_each([&](std::int32_t x, std::int32_t c) {
    if (x == into) return;
    rows_[at(x)].add(from, -c);
    rows_[at(x)].add(into, c);
    rows_[at(into)].add(x, c);
  });
  rows_[at(into)].add(from, -between);
  rows_[at(from)].clear();
  inner_[at(into)] += inner_[at(from)] + 2 * between;
  inner_[at(from)] = 0;
  totals_[at(into)] += totals_[at(from)];
  totals_[at(from)] = 0;
  while (sizes_[at(from)] > 0) {
    const std::int32_t node = members_[at(from)].back();
    detach(node);
    attach(node, into);
  }
  update_zero_shifts(n_f, 0, n_i, n_i + n_f);
  zero_pairs_ += zero_change;

  shift_neighbours(into, 1.0, from, into);
  recompute_size_shifts(from);
  recompute_size_shifts(into);
  BlockTerms after = local_terms(into, into);
  after += global_terms();
  const double delta = after.total() - before.total();
  after -= before;
  terms_ += after;
  return delta;
}

// The size histogram and the zero-count shifts after two groups changed size.
void BlockState::update_zero_shifts(std::int32_t r_before, std::int32_t r_after,
                                    std::int32_t s_before, std::int32_t s_after) {
  const bool r_new = r_after > 0 && size_histogram_.multiplicity(r_after) == 0;
  size_histogram_.add(r_before, -1);
  size_histogram_.add(r_after, 1);
  const bool s_new = s_after > 0 && size_histogram_.multiplicity(s_after) == 0;
  size_histogram_.add(s_before, -1);
  size_histogram_.add(s_after, 1);
  const auto shift_of = [&](std::int32_t b, std::int32_t step) {
    return zero_shift(b, r_after, step) - zero_shift(b, r_before, step) +
           zero_shift(b, s_after, step) - zero_shift(b, s_before, step);
  };
  const auto update = [&](std::int32_t b) {
    if ((b == r_after && r_new) || (b == s_after && s_new)) {
      recompute_zero_shifts(b);
      return;
    }
    zero_down_[at(b)] += shift_of(b, -1);
    zero_up_[at(b)] += shift_of(b, +1);
  };
  update(0);
  for (const std::int32_t b : size_histogram_.distinct()) update(b);
}

}  // namespace vorn::merge_split
