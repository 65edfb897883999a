// The scoring of the merge-split engine's partitions: the terms from scratch,
// the parameters, and merges. Moving one node lives in block_node_move.cpp.

#include "sampler/merge_split/block_scorer.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "numeric/concentration_limits.hpp"
#include "numeric/log_combinatorics.hpp"
#include "sampler/model/density_estimate.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/pieces.hpp"

namespace vorn::merge_split {

BlockScorer::BlockScorer(const Partition& p, const ModelParameters& parameters,
                         WeightModel weight_model)
    : num_nodes_(p.num_nodes()), parameters_(parameters), weight_model_(std::move(weight_model)) {
  if (weight_model_.scores_weights()) {
    if (!p.graph().counts_one_per_edge()) {
      throw std::invalid_argument("a weight model needs a graph that counts one edge per entry");
    }
    entry_values_.reserve(p.graph().num_entries());
    for (std::int32_t i = 0; i < num_nodes_; ++i) {
      const auto entries = p.graph().of(i);
      const auto weights = p.graph().weights_of(i);
      for (std::size_t e = 0; e < entries.size(); ++e) {
        entry_values_.push_back(weight_model_.edge_sums(weights[e]).sum);
        if (entries[e].node >= i) weight_constant_ += weight_model_.edge_constant(weights[e]);
      }
    }
  }
  follow_assigned(p);
  concentration_in_ = concentration_of(parameters_.variation_in);
  concentration_out_ = concentration_of(parameters_.variation_out);
  degree_correction_concentration_ = concentration_of(parameters_.degree_correction);
  compute_graph_constants(p);
  recompute_constants();
  if (parameters_.density_in < 0.0) {
    estimate_densities(p);
  } else {
    if (!parameters_.assortative) parameters_.density_out = parameters_.density_in;
    between_terms_.clear();
    refresh_terms(p);
  }
}

void BlockScorer::follow_assigned(const Partition& p) {
  const std::size_t n = at(num_nodes_);
  size_histogram_.reset(num_nodes_);
  for (const std::int32_t r : p.active_groups()) size_histogram_.add(p.size_of(r), 1);
  shift_down_.assign(n, 0.0);
  shift_up_.assign(n, 0.0);
  shift_stale_.assign(n, 1);
  grown_change_.assign(n, 0.0);
  grown_by_.assign(n, -1);
  zero_down_.assign(n + 2, 0.0);
  zero_up_.assign(n + 2, 0.0);
  group_zero_down_.assign(n, 0.0);
  group_zero_up_.assign(n, 0.0);
  neighbour_count_.assign(n, 0);
  if (weight_model_.scores_weights()) neighbour_sums_.assign(n, WeightSums{});
  neighbour_groups_.clear();
  neighbour_groups_.reserve(n);
}

void BlockScorer::refresh_terms(const Partition& p) {
  terms_ = terms_from_scratch(p);
  reset_shifts(p);
}

double BlockScorer::between_term(std::int32_t count, std::int64_t size_product) {
  return pieces::h_m_pair_of_product(count, size_product, parameters_.density_out,
                                     concentration_out_, memo_out_);
}

double BlockScorer::zero_pair_term(std::int64_t size_product) {
  return between_terms_.get(0, size_product, [&] { return between_term(0, size_product); });
}

double BlockScorer::pair_excess(std::int32_t count, std::int64_t size_product) {
  if (count == 0) return 0.0;
  return between_terms_.get(count, size_product, [&] {
    return pieces::h_m_pair_excess_of_product(count, size_product, parameters_.density_out,
                                              concentration_out_, memo_out_);
  });
}

double BlockScorer::zero_pairs_from_scratch() {
  return size_histogram_.sum_over_pairs(
      [&](std::int32_t m, std::int32_t l) { return zero_pair_term(std::int64_t{m} * l); });
}

// The terms of group r alone: its H_b, H_k and H_A_G_k_M_b pieces and its
// within-group H_M piece. An empty slot has none.
BlockTerms BlockScorer::group_terms(const Partition& p, std::int32_t r) {
  return group_piece(p.size_of(r), p.edge_total(r), p.inner_count(r));
}

BlockTerms BlockScorer::group_piece(std::int32_t n_r, std::int32_t e_r, std::int32_t e_rr) {
  if (n_r == 0) return {};
  BlockTerms t;
  t.H_b = pieces::h_b_group(n_r);
  t.H_k = pieces::h_k_group(e_r, n_r, degree_correction_concentration_);
  t.H_M = pieces::h_m_diagonal(e_rr, n_r, parameters_.density_in, concentration_in_, memo_in_);
  t.H_A_G_k_M_b = pieces::h_a_group(e_r) + pieces::h_a_diagonal(e_rr);
  return t;
}

// What a pair with `count` edges adds beyond a pair of the same sizes without
// edges (that one is in zero_pairs_).
BlockTerms BlockScorer::pair_terms(const Partition& p, std::int32_t r, std::int32_t s,
                                   std::int32_t count) {
  BlockTerms t;
  const std::int32_t n_r = p.size_of(r);
  const std::int32_t n_s = p.size_of(s);
  t.H_M = pair_excess(count, std::int64_t{n_r} * n_s);
  t.H_A_G_k_M_b = pieces::h_a_pair(count);
  return t;
}

// Every term that involves group r or group s, except the zero-count pairs.
BlockTerms BlockScorer::local_terms(const Partition& p, std::int32_t r, std::int32_t s) {
  BlockTerms t = group_terms(p, r);
  t.H_w = local_weight_terms(p, r, s);
  p.row(r).for_each([&](std::int32_t x, std::int32_t count) { t += pair_terms(p, r, x, count); });
  if (s != r) {
    t += group_terms(p, s);
    p.row(s).for_each([&](std::int32_t x, std::int32_t count) {
      if (x != r) t += pair_terms(p, s, x, count);
    });
  }
  return t;
}

// The terms that depend on the number of groups and on the graph alone, and
// the zero-count pairs.
BlockTerms BlockScorer::global_terms(const Partition& p) const {
  BlockTerms t;
  t.H_b = pieces::h_b_all_but_groups(num_nodes_, p.num_groups());
  t.H_M = zero_pairs_;
  t.H_k = node_h_k_;
  t.H_A_G_k_M_b = graph_h_a_;
  t.H_w = weight_constant_;
  return t;
}

// The change of the zero-count pairs when groups of sizes n_f and n_i merge:
// both leave, the merged one comes.
double BlockScorer::merge_zero_change(std::int32_t n_f, std::int32_t n_i) {
  double change = 0.0;
  for (const std::int32_t m : size_histogram_.distinct()) {
    double count = size_histogram_.multiplicity(m);
    // The others exclude the two groups themselves.
    if (m == n_f) count -= 1.0;
    if (m == n_i) count -= 1.0;
    if (count <= 0.0) continue;
    change +=
        count * (zero_pair_term(std::int64_t{n_f + n_i} * m) -
                 zero_pair_term(std::int64_t{n_f} * m) - zero_pair_term(std::int64_t{n_i} * m));
  }
  return change - zero_pair_term(std::int64_t{n_f} * n_i);
}

// Merging is symmetric, so the shorter row is walked pair by pair and the
// longer one's pairs enter whole through its growth change, corrected for the
// pairs both rows share and for the pair of the two groups.
double BlockScorer::merge_delta(const Partition& p, std::int32_t from, std::int32_t into) {
  if (from == into) return 0.0;
  const bool walk_into = p.row(from).size() > p.row(into).size();
  const std::int32_t walked = walk_into ? into : from;
  const std::int32_t grown = walk_into ? from : into;
  const std::int32_t n_w = p.size_of(walked);
  const std::int64_t n_m = n_w + p.size_of(grown);
  const std::int32_t between = p.row(walked).get(grown);
  const std::int32_t e_m = p.edge_total(from) + p.edge_total(into);
  const std::int32_t e_mm = p.inner_count(from) + p.inner_count(into) + 2 * between;

  double delta = group_piece(static_cast<std::int32_t>(n_m), e_m, e_mm).total() -
                 group_terms(p, from).total() - group_terms(p, into).total();
  delta += growth_change(p, grown, n_w);
  p.row(walked).for_each([&](std::int32_t x, std::int32_t c) {
    if (x == grown) return;
    const std::int64_t n_x = p.size_of(x);
    const std::int32_t c_g = p.row(grown).get(x);
    delta += pair_excess(c + c_g, n_m * n_x) + pieces::h_a_pair(c + c_g) -
             pair_excess(c, n_w * n_x) - pieces::h_a_pair(c);
    // A pair both rows have: the merged pair's terms above replace its growth.
    if (c_g > 0) delta -= pair_excess(c_g, n_m * n_x) + pieces::h_a_pair(c_g);
  });
  // The pair of the two groups goes inside the merged group: its term goes,
  // and so does its share of the growth change.
  if (between > 0) delta -= pieces::h_a_pair(between) + pair_excess(between, n_m * n_w);
  if (weight_model_.scores_weights()) delta += weight_merge_delta(p, from, into);
  return delta + pieces::h_b_all_but_groups(num_nodes_, p.num_groups() - 1) -
         pieces::h_b_all_but_groups(num_nodes_, p.num_groups()) +
         merge_zero_change(n_w, p.size_of(grown));
}

double BlockScorer::merge_groups(Partition& p, std::int32_t from, std::int32_t into) {
  if (from == into) return 0.0;
  const std::int32_t n_f = p.size_of(from);
  const std::int32_t n_i = p.size_of(into);
  const double zero_change = merge_zero_change(n_f, n_i);
  BlockTerms before = local_terms(p, from, into);
  before += global_terms(p);

  if (weight_model_.scores_weights()) merge_pair_weights(p, from, into);
  p.merge(from, into);
  update_zero_shifts(n_f, 0, n_i, n_i + n_f);
  zero_pairs_ += zero_change;

  // The merged row holds every neighbour of both groups.
  mark_neighbours_stale(p, into);
  shift_stale_[at(from)] = shift_stale_[at(into)] = 1;
  BlockTerms after = local_terms(p, into, into);
  after += global_terms(p);
  const double delta = after.total() - before.total();
  after -= before;
  terms_ += after;
  return delta;
}

void BlockScorer::recompute_constants() {
  const double c = degree_correction_concentration_;
  node_h_k_ = 0.0;
  for (const auto& [k, count] : degree_histogram_) {
    node_h_k_ +=
        count * (c < kMultinomialConcentration ? -degree_terms_.term(k, c) : log_factorial(k));
  }
}

void BlockScorer::compute_graph_constants(const Partition& p) {
  std::unordered_map<std::int32_t, std::int32_t> nodes_of_degree;
  for (const std::int32_t k : p.degrees()) ++nodes_of_degree[k];
  degree_histogram_.assign(nodes_of_degree.begin(), nodes_of_degree.end());
  graph_h_a_ = 0.0;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const auto entries = p.graph().of(i);
    const auto weights = p.graph().weights_of(i);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // One count per edge: the structure's multiplicities, not the weights.
      const std::int32_t m =
          p.graph().counts_one_per_edge() ? entries[e].count : rounded_weight(weights[e]);
      if (entries[e].node > i) {
        graph_h_a_ += log_factorial(m);
      } else if (entries[e].node == i) {
        graph_h_a_ += log_factorial2(m);
      }
    }
    graph_h_a_ -= log_factorial(p.degree(i));
  }
}

BlockTerms BlockScorer::terms_from_scratch(const Partition& p) {
  zero_pairs_ = zero_pairs_from_scratch();
  if (weight_model_.scores_weights()) rebuild_pair_weights(p);
  BlockTerms t = global_terms(p);
  for (const std::int32_t r : p.active_groups()) {
    t += group_terms(p, r);
    if (weight_model_.scores_weights()) t.H_w += pair_weight_term(r, r);
    p.row(r).for_each([&](std::int32_t x, std::int32_t count) {
      if (x <= r) return;
      t += pair_terms(p, r, x, count);
      if (weight_model_.scores_weights()) t.H_w += pair_weight_term(r, x);
    });
  }
  return t;
}

// The pairs' weight sums from the edges, each edge once (from its lower end),
// which also drops the rounding that many incremental updates accumulate.
void BlockScorer::rebuild_pair_weights(const Partition& p) {
  pair_weights_.clear();
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const auto entries = p.graph().of(i);
    const std::size_t first = p.graph().first_entry(i);
    const std::int32_t r = p.group_of(i);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      if (entries[e].node < i) continue;
      pair_weights_.add(r, p.group_of(entries[e].node), entry_sums(first + e));
    }
  }
  pair_weights_.score(weight_model_);
}

double BlockScorer::local_weight_terms(const Partition& p, std::int32_t r, std::int32_t s) const {
  if (!weight_model_.scores_weights()) return 0.0;
  double sum = pair_weight_term(r, r);
  p.row(r).for_each([&](std::int32_t x, std::int32_t) { sum += pair_weight_term(r, x); });
  if (s != r) {
    sum += pair_weight_term(s, s);
    p.row(s).for_each([&](std::int32_t x, std::int32_t) {
      if (x != r) sum += pair_weight_term(s, x);
    });
  }
  return sum;
}

// Merging joins the pairs (from, x) and (into, x) for every x, and the pairs
// (from, from), (into, into) and (from, into) into the merged group's own.
// The pairs of `into` alone keep their sums, so the shorter row is walked.
double BlockScorer::weight_merge_delta(const Partition& p, std::int32_t from,
                                       std::int32_t into) const {
  const bool walk_into = p.row(from).size() > p.row(into).size();
  const std::int32_t walked = walk_into ? into : from;
  const std::int32_t grown = walk_into ? from : into;
  const auto inner_w = pair_weights_.entry(walked, walked);
  const auto inner_g = pair_weights_.entry(grown, grown);
  const auto between = pair_weights_.entry(walked, grown);
  double delta = weight_model_.pair_term(inner_w.sums + inner_g.sums + between.sums) -
                 inner_w.term - inner_g.term - between.term;
  p.row(walked).for_each([&](std::int32_t x, std::int32_t) {
    if (x == grown) return;
    const auto w = pair_weights_.entry(walked, x);
    const auto g = pair_weights_.entry(grown, x);
    delta += weight_model_.pair_term(w.sums + g.sums) - w.term - g.term;
  });
  return delta;
}

void BlockScorer::merge_pair_weights(const Partition& p, std::int32_t from, std::int32_t into) {
  const WeightSums inner = pair_weights_.get(from, from) + pair_weights_.get(from, into);
  add_pair_weights(into, into, inner);
  add_pair_weights(from, from, WeightSums{} - pair_weights_.get(from, from));
  add_pair_weights(from, into, WeightSums{} - pair_weights_.get(from, into));
  p.row(from).for_each([&](std::int32_t x, std::int32_t) {
    if (x == into) return;
    const WeightSums w = pair_weights_.get(from, x);
    add_pair_weights(into, x, w);
    add_pair_weights(from, x, WeightSums{} - w);
  });
}

void BlockScorer::estimate_densities(const Partition& p) {
  const double n = static_cast<double>(num_nodes_);
  PartitionDensityCounts counts;
  double sizes_sum = 0.0;
  for (const std::int32_t r : p.active_groups()) {
    const double n_r = p.size_of(r);
    counts.weight_in += 0.5 * p.inner_count(r);
    counts.pairs_in += 0.5 * n_r * n_r;
    p.row(r).for_each([&](std::int32_t, std::int32_t c) { counts.weight_out += 0.5 * c; });
    sizes_sum += n_r * n_r;
  }
  counts.pairs_out = 0.5 * (n * n - sizes_sum);
  const double num_edges = static_cast<double>(std::llround(p.graph().half_total_weight()));
  const Densities densities = vorn::estimate_densities(counts, num_nodes_, num_edges,
                                                       parameters_.assortative, p.num_groups());
  parameters_.density_in = densities.in;
  parameters_.density_out = densities.out;
  between_terms_.clear();
  refresh_terms(p);
}

double BlockScorer::inner_h_m(const Partition& p) {
  double sum = 0.0;
  for (const std::int32_t r : p.active_groups()) {
    sum += pieces::h_m_diagonal(p.inner_count(r), p.size_of(r), parameters_.density_in,
                                concentration_in_, memo_in_);
  }
  return sum;
}

double BlockScorer::between_h_m(const Partition& p) {
  zero_pairs_ = zero_pairs_from_scratch();
  double sum = zero_pairs_;
  for (const std::int32_t r : p.active_groups()) {
    const std::int64_t n_r = p.size_of(r);
    p.row(r).for_each([&](std::int32_t x, std::int32_t count) {
      if (x > r) sum += pair_excess(count, n_r * p.size_of(x));
    });
  }
  return sum;
}

double BlockScorer::h_k(const Partition& p) const {
  double sum = node_h_k_;
  for (const std::int32_t r : p.active_groups()) {
    sum += pieces::h_k_group(p.edge_total(r), p.size_of(r), degree_correction_concentration_);
  }
  return sum;
}

// A parameter step changes one parameter: only the pieces that read it are
// scored again (the within-group H_M, the between-group H_M or H_k), the other
// terms kept; the sweep ends on terms from scratch all the same.
void BlockScorer::set_parameters(const Partition& p, const ModelParameters& next) {
  ModelParameters& current = parameters_;
  const double density_out = current.assortative ? next.density_out : next.density_in;
  const bool inner_changed =
      next.variation_in != current.variation_in || next.density_in != current.density_in;
  const bool between_changed =
      next.variation_out != current.variation_out || density_out != current.density_out;
  const bool degree_changed = next.degree_correction != current.degree_correction;
  const double inner_before = inner_changed && !between_changed ? inner_h_m(p) : 0.0;

  if (next.variation_in != current.variation_in) {
    concentration_in_ = concentration_of(next.variation_in);
  }
  if (next.variation_out != current.variation_out) {
    concentration_out_ = concentration_of(next.variation_out);
  }
  if (degree_changed) {
    degree_correction_concentration_ = concentration_of(next.degree_correction);
    current.degree_correction = next.degree_correction;
    recompute_constants();
  }
  current.variation_in = next.variation_in;
  current.variation_out = next.variation_out;
  current.density_in = next.density_in;
  current.density_out = density_out;

  if (between_changed) {
    between_terms_.clear();
    terms_.H_M = inner_h_m(p) + between_h_m(p);
    // The size shifts read the between-group pieces.
    reset_shifts(p);
  } else if (inner_changed) {
    terms_.H_M += inner_h_m(p) - inner_before;
  }
  if (degree_changed) terms_.H_k = h_k(p);
}

}  // namespace vorn::merge_split
