/*
 * Keeps a partition of a graph's nodes into numbered slots, together with the counts and cached
 * terms that its description length is summed from. Assigning a partition fills the sizes, member
 * lists, edge totals and rows, and the term functions read these to score a group, a pair or a
 * merge. Pairs of groups are summed as if they had no edges in zero_pairs_, and a pair with edges
 * adds only its excess over that. Cached between-group terms must be dropped whenever density_out
 * or its concentration changes.
 */
#include "sampler/merge_split/block_state.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "numeric/concentration_limits.hpp"
#include "numeric/log_combinatorics.hpp"
#include "sampler/model/density_estimate.hpp"
#include "sampler/model/index.hpp"
#include "sampler/model/neighbor_table.hpp"
#include "sampler/model/pieces.hpp"

namespace vorn::merge_split {

// Degrees and partition counts come first, since the constants and terms are computed from them. A
// negative density_in asks for the densities to be estimated from the partition.
BlockState::BlockState(NeighborTable graph, const std::vector<std::int32_t>& partition,
                       const BlockParameters& parameters)
    : graph_(std::move(graph)), num_nodes_(graph_.num_nodes()), parameters_(parameters) {
  if (num_nodes_ <= 0) throw std::invalid_argument("the graph has no nodes");
  const std::size_t n = at(num_nodes_);
  degrees_.assign(n, 0);
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    std::int32_t degree = 0;
    for (const double w : graph_.weights_of(i)) degree += rounded_weight(w);
    degrees_[at(i)] = degree;
  }
  assign_partition(partition);

  concentration_in_ = concentration_of(parameters_.variation_in);
  concentration_out_ = concentration_of(parameters_.variation_out);
  degree_correction_concentration_ = concentration_of(parameters_.degree_correction);
  compute_graph_constants();
  recompute_constants();
  if (parameters_.density_in < 0.0) {
    estimate_densities();
  } else {
    // Without assortativity one density serves both kinds of pair, so a given density_out is
    // overwritten.
    if (!parameters_.assortative) parameters_.density_out = parameters_.density_in;
    between_terms_.clear();
    refresh_terms();
  }
}

void BlockState::assign_partition(const std::vector<std::int32_t>& partition) {
  // Both checks run before anything is cleared, so a rejected partition leaves the state as it
  // was.
  if (partition.size() != at(num_nodes_)) {
    throw std::invalid_argument("the partition must give one group for each of the " +
                                std::to_string(num_nodes_) + " nodes");
  }
  for (const std::int32_t label : partition) {
    if (label < 0) throw std::invalid_argument("group labels must not be negative");
  }
  const std::size_t n = at(num_nodes_);
  partition_.assign(n, -1);
  sizes_.assign(n, 0);
  totals_.assign(n, 0);
  inner_.assign(n, 0);
  rows_.resize(n);
  for (GroupRow& row : rows_) row.clear();
  members_.resize(n);
  for (auto& list : members_) list.clear();
  active_.clear();
  free_stack_.clear();
  member_position_.assign(n, 0);
  active_position_.assign(n, -1);
  size_histogram_.reset(num_nodes_);
  shift_down_.assign(n, 0.0);
  shift_up_.assign(n, 0.0);
  zero_down_.assign(n + 2, 0.0);
  zero_up_.assign(n + 2, 0.0);
  neighbour_count_.assign(n, 0);
  neighbour_groups_.clear();
  neighbour_groups_.reserve(n);

  // Labels become slots in order of first appearance, which keeps slots below num_nodes_: labels
  // 7, 3, 7 give slots 0, 1, 0.
  std::unordered_map<std::int32_t, std::int32_t> slot_of_label;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const std::int32_t label = partition[at(i)];
    const auto [entry, inserted] =
        slot_of_label.try_emplace(label, static_cast<std::int32_t>(slot_of_label.size()));
    attach(i, entry->second);
  }
  // The flags are reset before the pushes because push_free skips a flagged slot. Going down
  // leaves the lowest slot on top: with 5 nodes in 2 groups, 4, 3, 2 are pushed and free_group
  // returns 2.
  in_free_stack_.assign(n, 0);
  free_stack_.reserve(n);
  for (std::int32_t slot = num_nodes_ - 1; slot >= 0; --slot) {
    if (sizes_[at(slot)] == 0) push_free(slot);
  }
  // Needs every node attached, as it looks up the neighbours' groups. An edge between two nodes is
  // met from both ends: inside a group it counts twice in inner_, across groups once in each of
  // the two rows.
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const std::int32_t r = partition_[at(i)];
    for (const NeighborEntry& entry : graph_.of(i)) {
      const std::int32_t s = partition_[at(entry.node)];
      totals_[at(r)] += entry.count;
      if (s == r) {
        inner_[at(r)] += entry.count;
      } else {
        rows_[at(r)].add(s, entry.count);
      }
    }
  }
  for (const std::int32_t r : active_) size_histogram_.add(sizes_[at(r)], 1);
}

// Renumbers slots in order of first appearance: slots 4, 4, 1 become 0, 0, 1.
std::vector<std::int32_t> BlockState::compact_partition() const {
  std::vector<std::int32_t> number(at(num_nodes_), -1);
  std::vector<std::int32_t> result(at(num_nodes_));
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    std::int32_t& label = number[at(partition_[at(i)])];
    if (label < 0) label = next++;
    result[at(i)] = label;
  }
  return result;
}

// Only peeks: the slot stays on the stack, so asking again gives the same one unless a slot was
// filled or freed in between. Returns -1 when no empty slot is listed.
std::int32_t BlockState::free_group() {
  // Slots that were refilled since they were freed are dropped here.
  while (!free_stack_.empty() && sizes_[at(free_stack_.back())] != 0) {
    in_free_stack_[at(free_stack_.back())] = 0;
    free_stack_.pop_back();
  }
  return free_stack_.empty() ? -1 : free_stack_.back();
}

// A slot can be refilled and emptied again while its old entry is still on the stack; the flag
// keeps it from being listed twice.
void BlockState::push_free(std::int32_t group) {
  if (in_free_stack_[at(group)] != 0) return;
  in_free_stack_[at(group)] = 1;
  free_stack_.push_back(group);
}

// Membership of one node; sizes, totals and rows are the callers' business.
void BlockState::attach(std::int32_t node, std::int32_t group) {
  partition_[at(node)] = group;
  auto& list = members_[at(group)];
  member_position_[at(node)] = static_cast<std::int32_t>(list.size());
  list.push_back(node);
  if (sizes_[at(group)]++ == 0) {
    active_position_[at(group)] = static_cast<std::int32_t>(active_.size());
    active_.push_back(group);
  }
}

// Takes constant time by moving the last member into the gap, so the order of members changes.
// partition_ still names the old group until attach overwrites it.
void BlockState::detach(std::int32_t node) {
  const std::int32_t group = partition_[at(node)];
  auto& list = members_[at(group)];
  const std::int32_t position = member_position_[at(node)];
  list[at(position)] = list.back();
  member_position_[at(list.back())] = position;
  list.pop_back();
  if (--sizes_[at(group)] == 0) {
    const std::int32_t where = active_position_[at(group)];
    active_[at(where)] = active_.back();
    active_position_[at(active_.back())] = where;
    active_.pop_back();
    // Written last because the emptied group may itself be the last active entry, whose position
    // was set just above.
    active_position_[at(group)] = -1;
    push_free(group);
  }
}

double BlockState::between_term(std::int32_t count, std::int64_t size_product) {
  return pieces::h_m_pair_of_product(count, size_product, parameters_.density_out,
                                     concentration_out_, memo_out_);
}

double BlockState::zero_pair_term(std::int64_t size_product) {
  return between_terms_.get(0, size_product, [&] { return between_term(0, size_product); });
}

// The cache holds two kinds of value: the full term under count 0, and the difference from it
// under other counts. The early return keeps a zero count from reading the full term as an excess.
double BlockState::pair_excess(std::int32_t count, std::int64_t size_product) {
  if (count == 0) return 0.0;
  return between_terms_.get(count, size_product, [&] {
    return between_term(count, size_product) - between_term(0, size_product);
  });
}

// Pairs that do have edges are included too, at their zero-count value, because pair_terms adds
// only the difference.
double BlockState::zero_pairs_from_scratch() {
  return size_histogram_.sum_over_pairs(
      [&](std::int32_t m, std::int32_t l) { return zero_pair_term(std::int64_t{m} * l); });
}

// The terms of group r alone: its H_b, H_k and H_A_G_k_M_b pieces and its
// within-group H_M piece. An empty slot has none.
BlockTerms BlockState::group_terms(std::int32_t r) {
  return group_piece(sizes_[at(r)], totals_[at(r)], inner_[at(r)]);
}

// Takes plain counts rather than a slot, so that merge_delta can score a group that does not exist
// yet.
BlockTerms BlockState::group_piece(std::int32_t n_r, std::int32_t e_r, std::int32_t e_rr) {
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
BlockTerms BlockState::pair_terms(std::int32_t r, std::int32_t s, std::int32_t count) {
  BlockTerms t;
  const std::int32_t n_r = sizes_[at(r)];
  const std::int32_t n_s = sizes_[at(s)];
  t.H_M = pair_excess(count, std::int64_t{n_r} * n_s);
  t.H_A_G_k_M_b = pieces::h_a_pair(count);
  return t;
}

// Every term that involves group r or group s, except the zero-count pairs.
BlockTerms BlockState::local_terms(std::int32_t r, std::int32_t s) {
  BlockTerms t = group_terms(r);
  rows_[at(r)].for_each([&](std::int32_t x, std::int32_t count) { t += pair_terms(r, x, count); });
  if (s != r) {
    t += group_terms(s);
    rows_[at(s)].for_each([&](std::int32_t x, std::int32_t count) {
      // The pair of r and s was already added from r's row.
      if (x != r) t += pair_terms(s, x, count);
    });
  }
  return t;
}

// The terms that depend on the number of groups and on the graph alone, and
// the zero-count pairs.
BlockTerms BlockState::global_terms() const {
  BlockTerms t;
  t.H_b = pieces::h_b_all_but_groups(num_nodes_, num_groups());
  t.H_M = zero_pairs_;
  t.H_k = node_h_k_;
  t.H_A_G_k_M_b = graph_h_a_;
  return t;
}

// The change of the zero-count pairs when groups of sizes n_f and n_i merge:
// both leave, the merged one comes.
double BlockState::merge_zero_change(std::int32_t n_f, std::int32_t n_i) {
  // With sizes 2, 3, 3 and z for zero_pair_term, merging the 2 with one 3 leaves one other group
  // of size 3: the change is z(15) - z(6) - z(9), less z(6) for the merged pair itself.
  double change = 0.0;
  for (const std::int32_t m : size_histogram_.distinct()) {
    double count = size_histogram_.multiplicity(m);
    // The others exclude the two groups themselves.
    if (m == n_f) count -= 1.0;
    // Both tests hold when the two sizes are equal, and then two groups are taken off.
    if (m == n_i) count -= 1.0;
    if (count <= 0.0) continue;
    change +=
        count * (zero_pair_term(std::int64_t{n_f + n_i} * m) -
                 zero_pair_term(std::int64_t{n_f} * m) - zero_pair_term(std::int64_t{n_i} * m));
  }
  return change - zero_pair_term(std::int64_t{n_f} * n_i);
}

// Scores the merge without making it; a negative result means a shorter description length.
double BlockState::merge_delta(std::int32_t from, std::int32_t into) {
  if (from == into) return 0.0;
  const BlockTerms before = local_terms(from, into);
  const double before_total = before.total() + global_terms().total();

  const std::int32_t n_f = sizes_[at(from)];
  const std::int32_t n_i = sizes_[at(into)];
  const std::int32_t n_m = n_f + n_i;
  const std::int32_t between = rows_[at(from)].get(into);
  const std::int32_t e_m = totals_[at(from)] + totals_[at(into)];
  // Rows count an edge between the groups once, inner_ counts it twice: inner counts 4 and 6 with
  // 3 edges between give 16.
  const std::int32_t e_mm = inner_[at(from)] + inner_[at(into)] + 2 * between;
  // A neighbour of both groups must become one entry before scoring, as its term is taken at the
  // combined count: 2 edges to one and 3 to the other are scored as 5.
  merged_row_.clear();
  rows_[at(from)].for_each([&](std::int32_t x, std::int32_t c) {
    if (x != into) merged_row_.add(x, c);
  });
  rows_[at(into)].for_each([&](std::int32_t x, std::int32_t c) {
    if (x != from) merged_row_.add(x, c);
  });

  const double zero_change = merge_zero_change(n_f, n_i);

  double after_total = group_piece(n_m, e_m, e_mm).total();
  merged_row_.for_each([&](std::int32_t x, std::int32_t c) {
    const std::int32_t n_x = sizes_[at(x)];
    after_total += pair_excess(c, std::int64_t{n_m} * n_x) + pieces::h_a_pair(c);
  });
  // zero_pairs_, node_h_k_ and graph_h_a_ also stand in before_total and cancel, leaving
  // zero_change and the effect of having one group fewer.
  after_total += pieces::h_b_all_but_groups(num_nodes_, num_groups() - 1) + zero_pairs_ +
                 zero_change + node_h_k_ + graph_h_a_;
  return after_total - before_total;
}

// Sums over distinct degrees instead of nodes. From kMultinomialConcentration upwards,
// log_factorial(k) replaces the term that depends on the concentration.
void BlockState::recompute_constants() {
  const double c = degree_correction_concentration_;
  node_h_k_ = 0.0;
  for (const auto& [k, count] : degree_histogram_) {
    node_h_k_ +=
        count * (c < kMultinomialConcentration ? -degree_terms_.term(k, c) : log_factorial(k));
  }
}

void BlockState::compute_graph_constants() {
  std::unordered_map<std::int32_t, std::int32_t> nodes_of_degree;
  for (const std::int32_t k : degrees_) ++nodes_of_degree[k];
  degree_histogram_.assign(nodes_of_degree.begin(), nodes_of_degree.end());
  graph_h_a_ = 0.0;
  for (std::int32_t i = 0; i < num_nodes_; ++i) {
    const auto entries = graph_.of(i);
    const auto weights = graph_.weights_of(i);
    for (std::size_t e = 0; e < entries.size(); ++e) {
      // An edge is listed at both ends, so it is taken from its lower-numbered node only; a
      // self-loop has its own term.
      if (entries[e].node > i) {
        graph_h_a_ += log_factorial(rounded_weight(weights[e]));
      } else if (entries[e].node == i) {
        graph_h_a_ += log_factorial2(rounded_weight(weights[e]));
      }
    }
    graph_h_a_ -= log_factorial(degrees_[at(i)]);
  }
}

BlockTerms BlockState::terms_from_scratch() {
  // Set first because global_terms reads it.
  zero_pairs_ = zero_pairs_from_scratch();
  BlockTerms t = global_terms();
  for (const std::int32_t r : active_) {
    t += group_terms(r);
    rows_[at(r)].for_each([&](std::int32_t x, std::int32_t count) {
      // The pair stands in both rows; taking it from the lower slot counts it once.
      if (x > r) t += pair_terms(r, x, count);
    });
  }
  return t;
}

void BlockState::estimate_densities() {
  const double n = static_cast<double>(num_nodes_);
  PartitionDensityCounts counts;
  double sizes_sum = 0.0;
  for (const std::int32_t r : active_) {
    const double n_r = sizes_[at(r)];
    counts.weight_in += 0.5 * inner_[at(r)];
    counts.pairs_in += 0.5 * n_r * n_r;
    // Each pair's count is met in two rows, so the halves add up to it once.
    rows_[at(r)].for_each([&](std::int32_t, std::int32_t c) { counts.weight_out += 0.5 * c; });
    sizes_sum += n_r * n_r;
  }
  // Node pairs across groups: sizes 2 and 3 give (25 - 13) / 2 = 6, which is 2 * 3.
  counts.pairs_out = 0.5 * (n * n - sizes_sum);
  const double num_edges = static_cast<double>(std::llround(graph_.half_total_weight()));
  const Densities densities = vorn::estimate_densities(counts, num_nodes_, num_edges,
                                                       parameters_.assortative, num_groups());
  parameters_.density_in = densities.in;
  parameters_.density_out = densities.out;
  between_terms_.clear();
  refresh_terms();
}

// The between-group cache stays, since its terms do not depend on this concentration.
void BlockState::set_variation_in(double value) {
  parameters_.variation_in = value;
  concentration_in_ = concentration_of(value);
  refresh_terms();
}

void BlockState::set_variation_out(double value) {
  parameters_.variation_out = value;
  concentration_out_ = concentration_of(value);
  between_terms_.clear();
  refresh_terms();
}

void BlockState::set_degree_correction(double value) {
  parameters_.degree_correction = value;
  degree_correction_concentration_ = concentration_of(value);
  // node_h_k_ depends on the new concentration, so it is rebuilt before the terms are refreshed.
  recompute_constants();
  refresh_terms();
}

void BlockState::set_densities(double density_in, double density_out) {
  parameters_.density_in = density_in;
  // The density_out argument is ignored unless the model is assortative.
  parameters_.density_out = parameters_.assortative ? density_out : density_in;
  between_terms_.clear();
  refresh_terms();
}

}  // namespace vorn::merge_split
