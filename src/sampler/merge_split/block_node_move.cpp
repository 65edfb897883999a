// Moving one node of a BlockPartition: the change of the description length in
// time proportional to the node's degree, and the move itself.
//
// When a node leaves group r for group s, every between-group pair of r and
// of s changes its H_M term, since the pair's mean follows the group sizes.
// Scoring those pairs one by one would cost the length of both groups' rows,
// so each group keeps the sum of those changes for its size going down or up
// by one (its size shifts), and each present group size keeps the change of
// the zero-count pairs for the same steps. A move's score then takes the
// shifts and corrects only the pairs its own edges touch. A made move marks
// the shifts of both groups and of their neighbours stale, and a group's
// shifts are recomputed from its row when a move out of or into it is next
// scored: in a run of moves between two groups (a merge-split step), the
// neighbours are recomputed only when one of their own nodes moves.

#include <cmath>

#include "numeric/log_combinatorics.hpp"
#include "sampler/merge_split/block_scorer.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/pieces.hpp"

namespace vorn::merge_split {

// How pair (x, g) changes x's size shift for x's size moving by `step`;
// nothing when x would be empty (the shift is then not used).
double BlockScorer::pair_shift(std::int32_t count, std::int32_t n_x, std::int32_t n_g,
                               std::int32_t step) {
  if (count == 0 || n_x + step == 0) return 0.0;
  return pair_excess(count, std::int64_t{n_x + step} * n_g) -
         pair_excess(count, std::int64_t{n_x} * n_g);
}

// The sum of pair_shift over r's row for a step of `by` nodes up, kept until
// r's size shifts are next recomputed (which drops it).
double BlockScorer::growth_change(const Partition& p, std::int32_t r, std::int32_t by) {
  refresh_size_shifts(p, r);
  if (grown_by_[at(r)] == by) return grown_change_[at(r)];
  double change = 0.0;
  const std::int32_t n_r = p.size_of(r);
  p.row(r).for_each([&](std::int32_t x, std::int32_t count) {
    change += pair_shift(count, n_r, p.size_of(x), by);
  });
  grown_change_[at(r)] = change;
  grown_by_[at(r)] = by;
  return change;
}

void BlockScorer::recompute_size_shifts(const Partition& p, std::int32_t r) {
  double down = 0.0;
  double up = 0.0;
  const std::int32_t n_r = p.size_of(r);
  if (n_r > 0) {
    // pair_shift for both steps, the pair's present term read once.
    p.row(r).for_each([&](std::int32_t x, std::int32_t count) {
      if (count == 0) return;
      const std::int64_t n_x = p.size_of(x);
      const double here = pair_excess(count, n_r * n_x);
      if (n_r > 1) down += pair_excess(count, (n_r - 1) * n_x) - here;
      up += pair_excess(count, (n_r + 1) * n_x) - here;
    });
  }
  shift_down_[at(r)] = down;
  shift_up_[at(r)] = up;
  shift_stale_[at(r)] = 0;
  grown_by_[at(r)] = -1;
}

// Zero-count pairs of a group of size b with a group of size a, when b steps.
double BlockScorer::zero_shift(std::int32_t b, std::int32_t a, std::int32_t step) {
  if (a == 0 || b + step < 0) return 0.0;
  return zero_pair_term(std::int64_t{b + step} * a) - zero_pair_term(std::int64_t{b} * a);
}

std::pair<double, double> BlockScorer::zero_shifts_of_size(std::int32_t b) {
  double down = 0.0;
  double up = 0.0;
  for (const std::int32_t a : size_histogram_.distinct()) {
    const double groups = size_histogram_.multiplicity(a);
    down += groups * zero_shift(b, a, -1);
    up += groups * zero_shift(b, a, +1);
  }
  return {down, up};
}

void BlockScorer::recompute_zero_shifts(std::int32_t b) {
  const auto [down, up] = zero_shifts_of_size(b);
  zero_down_[at(b)] = down;
  zero_up_[at(b)] = up;
}

// The change of the zero-count pairs when two groups go from sizes x0 and y0
// to x1 and y1 (0: no group), the histogram holding the sizes after.
double BlockScorer::zero_pairs_change(std::int32_t x0, std::int32_t x1, std::int32_t y0,
                                      std::int32_t y1) {
  double change = 0.0;
  for (const std::int32_t a : size_histogram_.distinct()) {
    const std::int32_t others =
        size_histogram_.multiplicity(a) - (a == x1 ? 1 : 0) - (a == y1 ? 1 : 0);
    if (others == 0) continue;
    change +=
        others * (zero_pair_term(std::int64_t{x1} * a) - zero_pair_term(std::int64_t{x0} * a) +
                  zero_pair_term(std::int64_t{y1} * a) - zero_pair_term(std::int64_t{y0} * a));
  }
  return change + zero_pair_term(std::int64_t{x1} * y1) - zero_pair_term(std::int64_t{x0} * y0);
}

void BlockScorer::reset_shifts(const Partition& p) {
  // A group's shifts are read only when one of its nodes is scored: a run of
  // parameter steps, each rescoring the state, recomputes them once.
  for (const std::int32_t r : p.active_groups()) shift_stale_[at(r)] = 1;
  recompute_zero_shifts(0);
  for (const std::int32_t b : size_histogram_.distinct()) recompute_zero_shifts(b);
}

void BlockScorer::gather(const Partition& p, std::int32_t node) {
  self_count_ = 0;
  node_count_ = 0;
  const bool weighted = weight_model_.scores_weights();
  if (weighted) self_sums_ = {};
  const auto entries = p.graph().of(node);
  const std::size_t first = weighted ? p.graph().first_entry(node) : 0;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const NeighborEntry& entry = entries[e];
    node_count_ += entry.count;
    if (entry.node == node) {
      self_count_ += entry.count;
      if (weighted) self_sums_ += entry_sums(first + e);
      continue;
    }
    const std::int32_t t = p.group_of(entry.node);
    if (neighbour_count_[at(t)] == 0 && entry.count != 0) neighbour_groups_.push_back(t);
    neighbour_count_[at(t)] += entry.count;
    if (weighted) neighbour_sums_[at(t)] += entry_sums(first + e);
  }
}

void BlockScorer::release() {
  for (const std::int32_t t : neighbour_groups_) neighbour_count_[at(t)] = 0;
  if (weight_model_.scores_weights()) {
    for (const std::int32_t t : neighbour_groups_) neighbour_sums_[at(t)] = WeightSums{};
  }
  neighbour_groups_.clear();
}

// The gathered node leaving r for s: its edges to r's other members leave
// (r, r) for (r, s), those to s's members leave (r, s) for (s, s), its
// self-loops go from (r, r) to (s, s), and those to any other group t from
// (r, t) to (s, t).
double BlockScorer::weight_move_delta(std::int32_t r, std::int32_t s) const {
  const WeightModel& model = weight_model_;
  const WeightSums to_r = neighbour_sums_[at(r)];
  const WeightSums to_s = neighbour_sums_[at(s)];
  const auto rr = pair_weights_.entry(r, r);
  const auto ss = pair_weights_.entry(s, s);
  const auto rs = pair_weights_.entry(r, s);
  double delta = model.pair_term(rr.sums - to_r - self_sums_) - rr.term +
                 model.pair_term(ss.sums + to_s + self_sums_) - ss.term +
                 model.pair_term(rs.sums - to_s + to_r) - rs.term;
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const WeightSums to_t = neighbour_sums_[at(t)];
    const auto rt = pair_weights_.entry(r, t);
    const auto st = pair_weights_.entry(s, t);
    delta += model.pair_term(rt.sums - to_t) - rt.term + model.pair_term(st.sums + to_t) - st.term;
  }
  return delta;
}

void BlockScorer::move_pair_weights(std::int32_t r, std::int32_t s) {
  const WeightSums to_r = neighbour_sums_[at(r)];
  const WeightSums to_s = neighbour_sums_[at(s)];
  add_pair_weights(r, r, WeightSums{} - to_r - self_sums_);
  add_pair_weights(s, s, to_s + self_sums_);
  add_pair_weights(r, s, to_r - to_s);
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const WeightSums to_t = neighbour_sums_[at(t)];
    add_pair_weights(r, t, WeightSums{} - to_t);
    add_pair_weights(s, t, to_t);
  }
}

// The change of every term when the gathered node leaves r for s, and the
// change of the zero-count pairs alone; without kFreshShifts, with the size
// shifts of r and s as they stand, stale or not.
template <bool kFreshShifts>
BlockTerms BlockScorer::gathered_move_delta(const Partition& p, std::int32_t r, std::int32_t s,
                                            double& zero_change) {
  const std::int32_t n_r = p.size_of(r);
  const std::int32_t n_s = p.size_of(s);
  const std::int32_t n_r2 = n_r - 1;
  const std::int32_t n_s2 = n_s + 1;
  const std::int32_t k_r = neighbour_count_[at(r)];
  const std::int32_t k_s = neighbour_count_[at(s)];

  BlockTerms d;
  // The two groups' own terms.
  d += group_piece(n_r2, p.edge_total(r) - node_count_, p.inner_count(r) - 2 * k_r - self_count_);
  d += group_piece(n_s2, p.edge_total(s) + node_count_, p.inner_count(s) + 2 * k_s + self_count_);
  d -= group_piece(n_r, p.edge_total(r), p.inner_count(r));
  d -= group_piece(n_s, p.edge_total(s), p.inner_count(s));

  // H_b through the number of groups.
  const std::int32_t groups = p.num_groups();
  const std::int32_t groups2 = groups - (n_r2 == 0 ? 1 : 0) + (n_s == 0 ? 1 : 0);
  d.H_b += pieces::h_b_global(num_nodes_, groups2) - pieces::h_b_global(num_nodes_, groups);

  // Between-group pairs of r: the size shift, with the touched pairs scored exactly.
  if (n_r2 > 0) {
    if constexpr (kFreshShifts) refresh_size_shifts(p, r);
    d.H_M += shift_down_[at(r)];
  }
  const auto touch_r = [&](std::int32_t x, std::int32_t count_before, std::int32_t count_after) {
    const std::int32_t n_x = p.size_of(x);
    const std::int32_t n_x2 = x == s ? n_s2 : n_x;
    if (n_r2 > 0) d.H_M -= pair_shift(count_before, n_r, n_x, -1);
    d.H_M += pair_excess(count_after, std::int64_t{n_r2} * n_x2) -
             pair_excess(count_before, std::int64_t{n_r} * n_x);
    d.H_A_G_k_M_b += pieces::h_a_pair(count_after) - pieces::h_a_pair(count_before);
  };
  const std::int32_t e_rs = p.row(r).get(s);
  touch_r(s, e_rs, e_rs - k_s + k_r);
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const std::int32_t e_rt = p.row(r).get(t);
    touch_r(t, e_rt, e_rt - neighbour_count_[at(t)]);
  }
  // Between-group pairs of s, the pair (r, s) being done.
  if (n_s > 0) {
    if constexpr (kFreshShifts) refresh_size_shifts(p, s);
    d.H_M += shift_up_[at(s)];
    d.H_M -= pair_shift(e_rs, n_s, n_r, +1);
  }
  for (const std::int32_t t : neighbour_groups_) {
    if (t == r || t == s) continue;
    const std::int32_t n_t = p.size_of(t);
    const std::int32_t e_st = p.row(s).get(t);
    const std::int32_t e_st2 = e_st + neighbour_count_[at(t)];
    if (n_s > 0) d.H_M -= pair_shift(e_st, n_s, n_t, +1);
    d.H_M +=
        pair_excess(e_st2, std::int64_t{n_s2} * n_t) - pair_excess(e_st, std::int64_t{n_s} * n_t);
    d.H_A_G_k_M_b += pieces::h_a_pair(e_st2) - pieces::h_a_pair(e_st);
  }

  // Zero-count pairs: r steps down against every other group, then s steps
  // up against every other group with r at its new size.
  double zero_down_r = 0.0;
  double zero_up_s = 0.0;
  if constexpr (kFreshShifts) {
    zero_down_r = zero_down_[at(n_r)];
    zero_up_s = zero_up_[at(n_s)];
  } else {
    zero_down_r = group_zero_down_[at(r)];
    zero_up_s = group_zero_up_[at(s)];
  }
  zero_change = zero_down_r - zero_shift(n_r, n_r, -1);
  zero_change +=
      zero_up_s - zero_shift(n_s, n_s, +1) - zero_shift(n_s, n_r, +1) + zero_shift(n_s, n_r2, +1);
  d.H_M += zero_change;
  if (weight_model_.scores_weights()) d.H_w = weight_move_delta(r, s);
  return d;
}

template <bool kFreshShifts>
double BlockScorer::node_move_delta(const Partition& p, std::int32_t node, std::int32_t group) {
  const std::int32_t r = p.group_of(node);
  if (r == group) return 0.0;
  gather(p, node);
  double zero_change = 0.0;
  const double delta = gathered_move_delta<kFreshShifts>(p, r, group, zero_change).total();
  release();
  return delta;
}

double BlockScorer::move_delta(const Partition& p, std::int32_t node, std::int32_t group) {
  return node_move_delta<true>(p, node, group);
}

void BlockScorer::start_estimated_moves(const Partition& p) {
  for (const std::int32_t r : p.active_groups()) {
    recompute_size_shifts(p, r);
    group_zero_down_[at(r)] = zero_down_[at(p.size_of(r))];
    group_zero_up_[at(r)] = zero_up_[at(p.size_of(r))];
  }
}

void BlockScorer::start_two_group_moves(const Partition& p, std::int32_t r, std::int32_t b) {
  outside_two_groups_ = terms_;
  outside_two_groups_ -= local_terms(p, r, b);
  outside_two_groups_ -= global_terms(p);
  zero_pairs_before_ = zero_pairs_;
  sizes_before_ = {p.size_of(r), p.size_of(b)};
  recompute_two_group_shifts(p, r, b);
}

void BlockScorer::recompute_two_group_shifts(const Partition& p, std::int32_t r, std::int32_t b) {
  for (const std::int32_t g : {r, b}) {
    recompute_size_shifts(p, g);
    const auto [down, up] = zero_shifts_of_size(p.size_of(g));
    group_zero_down_[at(g)] = down;
    group_zero_up_[at(g)] = up;
  }
}

void BlockScorer::end_two_group_moves(const Partition& p, std::int32_t r, std::int32_t b) {
  // The zero-count pairs, from the two groups' net change of size, and the
  // per-size zero shifts brought along (update_zero_shifts takes the
  // histogram from before the run).
  const auto [r_before, b_before] = sizes_before_;
  const std::int32_t r_after = p.size_of(r);
  const std::int32_t b_after = p.size_of(b);
  zero_pairs_ = zero_pairs_before_ + zero_pairs_change(r_before, r_after, b_before, b_after);
  size_histogram_.add(r_after, -1);
  size_histogram_.add(r_before, 1);
  size_histogram_.add(b_after, -1);
  size_histogram_.add(b_before, 1);
  update_zero_shifts(r_before, r_after, b_before, b_after);
  terms_ = outside_two_groups_;
  terms_ += local_terms(p, r, b);
  terms_ += global_terms(p);
  // The run changed the sizes of r and b and their rows, as the moves do.
  mark_neighbours_stale(p, r);
  mark_neighbours_stale(p, b);
  shift_stale_[at(r)] = shift_stale_[at(b)] = 1;
}

double BlockScorer::estimated_move_delta(const Partition& p, std::int32_t node,
                                         std::int32_t group) {
  return node_move_delta<false>(p, node, group);
}

void BlockScorer::move_node_estimated(Partition& p, std::int32_t node, std::int32_t group) {
  made_move<false>(p, node, group);
}

double BlockScorer::move_node(Partition& p, std::int32_t node, std::int32_t group) {
  return made_move<true>(p, node, group);
}

template <bool kFreshShifts>
double BlockScorer::made_move(Partition& p, std::int32_t node, std::int32_t group) {
  const std::int32_t r = p.group_of(node);
  const std::int32_t s = group;
  if (r == s) return 0.0;
  gather(p, node);
  double zero_change = 0.0;
  const BlockTerms delta = gathered_move_delta<kFreshShifts>(p, r, s, zero_change);
  if (weight_model_.scores_weights()) move_pair_weights(r, s);
  release();

  const std::int32_t old_r = p.size_of(r);
  const std::int32_t old_s = p.size_of(s);
  p.move(node, s);

  if constexpr (kFreshShifts) {
    // Every pair of r or s changed its size product, and some their counts.
    // A group whose pair with r vanished shared those edges with the moved
    // node, so it is in s's row now: marking the rows after the move covers
    // it.
    mark_neighbours_stale(p, r);
    mark_neighbours_stale(p, s);
    shift_stale_[at(r)] = shift_stale_[at(s)] = 1;
    update_zero_shifts(old_r, p.size_of(r), old_s, p.size_of(s));
  } else {
    // The shifts of r and s, and the zero shifts, are left as they were: an
    // estimated run reads them as estimates, and its end recomputes or marks
    // them. The size histogram follows every move.
    size_histogram_.add(old_r, -1);
    size_histogram_.add(p.size_of(r), 1);
    size_histogram_.add(old_s, -1);
    size_histogram_.add(p.size_of(s), 1);
  }
  zero_pairs_ += zero_change;
  terms_ += delta;
  return delta.total();
}

// The groups whose pairs with g changed count or size: their shifts are
// recomputed when next read, which in a run of moves between two groups is
// far rarer than the moves.
void BlockScorer::mark_neighbours_stale(const Partition& p, std::int32_t g) {
  p.row(g).for_each([&](std::int32_t x, std::int32_t) { shift_stale_[at(x)] = 1; });
}

// The size histogram and the zero-count shifts after two groups changed size.
void BlockScorer::update_zero_shifts(std::int32_t r_before, std::int32_t r_after,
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
