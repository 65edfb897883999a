// The incremental partition update, flip_nodes: moves nodes between groups
// (through group_bookkeeping.hpp) and keeps the description-length terms
// current by removing and re-adding only the contributions of the groups the
// move touches. It is the reference path of a move, which prints every step
// in verbose mode; the single-site move's usual path (single_site_move.cpp)
// scores a move without making it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "numeric/diagnostics.hpp"
#include "sampler/group_bookkeeping.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/index.hpp"
#include "sampler/terms.hpp"

namespace vorn {
namespace {

// The groups whose contributions a move removes or adds. A move touches at
// most three, so a fixed array keeps the hot path free of allocations.
class GroupSet {
 public:
  // Ignores a repeat, so a group counts once even when it is both the target and the last group of
  // a merge. Callers must keep to three distinct groups, as the size is not checked here.
  void insert(std::int32_t group) {
    if (!contains(group)) groups_[size_++] = group;
  }
  // Shifts the later entries left, so their order stays. A group that is not in the set is no
  // error, which flip relies on when neither merged group is the last one.
  void erase(std::int32_t group) {
    auto* const last = groups_.data() + size_;
    auto* const found = std::find(groups_.data(), last, group);
    if (found == last) return;
    std::copy(found + 1, last, found);
    --size_;
  }
  bool contains(std::int32_t group) const { return std::find(begin(), end(), group) != end(); }
  const std::int32_t* begin() const { return groups_.data(); }
  const std::int32_t* end() const { return groups_.data() + size_; }

 private:
  std::array<std::int32_t, 3> groups_{};
  std::size_t size_ = 0;
};

// A pair with both ends in the set is visited once from each end, so each
// visit carries half of it; every unordered pair touching the set counts once.
double pair_weight(const GroupSet& groups, std::int32_t g, std::int32_t r) {
  // With the set {1, 3}, the pair (1, 3) adds 0.5 from each end, while (1, 2) and the diagonal (1,
  // 1) are met once and keep weight 1.
  return r != g && groups.contains(r) ? 0.5 : 1.0;
}

// The global part depends on the number of groups, so it is taken out whole under the old number
// and put back under the new one.
double h_b_contribution(const MCMC& s, const GroupSet& groups) {
  double total = pieces::h_b_global(s.num_nodes, s.num_groups);
  for (const std::int32_t g : groups) total += pieces::h_b_group(s.node_counts[at(g)]);
  return total;
}

double h_k_contribution(const MCMC& s, const GroupSet& groups) {
  double total = 0.0;
  for (const std::int32_t g : groups) total += h_k_piece(s, g);
  return total;
}

double h_m_contribution(const MCMC& s, const GroupSet& groups) {
  double total = 0.0;
  for (const std::int32_t g : groups) {
    for (std::int32_t r = 0; r < s.num_groups; ++r)
      total += pair_weight(groups, g, r) * h_m_piece(s, g, r);
  }
  return total;
}

double h_a_contribution(const MCMC& s, const GroupSet& groups) {
  double total = 0.0;
  for (const std::int32_t g : groups) {
    for (std::int32_t r = 0; r < s.num_groups; ++r)
      total += pair_weight(groups, g, r) * h_a_piece(s, g, r);
    // Outside the inner loop because this piece belongs to the group's row sum, not to a pair.
    total += pieces::h_a_group(s.edge_counts_sum[at(g)]);
  }
  return total;
}

enum class Direction { remove, add };

// The pieces are evaluated from the state as it stands, so the remove call must come before the
// bookkeeping changes and the add call after them, each with group indices valid at that moment.
// Between the two calls the terms hold only what the move does not touch.
void update_contributions(MCMC& s, const GroupSet& groups, Direction direction) {
  const bool removing = direction == Direction::remove;
  const double sign = removing ? -1.0 : 1.0;
  s.H_b += sign * h_b_contribution(s, groups);
  TimedWindows windows;
  s.H_k += sign * h_k_contribution(s, groups);
  windows.close(s.time_H_k);
  if (verbose && removing) print("Initial H(M): " + format_fixed(s.H_M) + " before removing terms");
  windows.open();
  s.H_M += sign * h_m_contribution(s, groups);
  if (verbose && removing) print("H(M) after removing initial terms: " + format_fixed(s.H_M));
  windows.close(s.time_H_M);
  if (verbose && removing)
    print("Initial H(A|k,M,b): " + format_fixed(s.H_A_G_k_M_b) + " before removing terms");
  s.H_A_G_k_M_b += sign * h_a_contribution(s, groups);
  if (verbose) {
    print((removing ? "H(A|k,M,b) after removing initial terms: "
                    : "H(A|k,M,b) after adding final terms: ") +
          format_fixed(s.H_A_G_k_M_b));
  }
  windows.close(s.time_H_A_G_k_M_b);
}

// Keeps the sum of squared group sizes: one node moving from a group of 3 to a group of 4 takes
// out 9 + 16 and adds 4 + 25, a change of 4.
void update_norm(MCMC& s, const GroupSet& groups, Direction direction) {
  const double sign = direction == Direction::remove ? -1.0 : 1.0;
  for (const std::int32_t g : groups) {
    // Converted before squaring, since the square of a size such as 50000 does not fit in 32 bits.
    const double n = s.node_counts[at(g)];
    s.node_counts_norm_2 += sign * n * n;
  }
}

// Runs before flip changes anything, so a throw leaves the state as it was. The range check comes
// first because the later checks index the partition with these nodes.
void require_valid_flip(const MCMC& s, std::span<const std::int32_t> nodes, std::int32_t target) {
  if (nodes.empty()) throw std::invalid_argument("flip_nodes: the list of nodes to move is empty.");
  for (const std::int32_t v : nodes) {
    if (v < 0 || v >= s.num_nodes) {
      throw std::invalid_argument("flip_nodes: node " + std::to_string(v) +
                                  " is not a node of this graph.");
    }
  }
  const std::int32_t group = s.partition[at(nodes[0])];
  for (auto it = nodes.begin(); it != nodes.end(); ++it) {
    if (s.partition[at(*it)] != group) {
      throw std::invalid_argument(
          "flip_nodes: the nodes to move must all belong to the group of the first one.");
    }
    if (std::find(nodes.begin(), it, *it) != it) {
      throw std::invalid_argument("flip_nodes: node " + std::to_string(*it) + " is listed twice.");
    }
  }
  if (target < 0 || target > s.num_groups) {
    throw std::invalid_argument("flip_nodes: target group " + std::to_string(target) +
                                " is outside [0, " + std::to_string(s.num_groups) + "].");
  }
  // Comparing sizes is enough: the nodes are known by now to be distinct and to share this group,
  // so equal sizes mean that every member moves.
  const bool whole = nodes.size() == static_cast<std::size_t>(s.node_counts[at(group)]);
  if (whole && (target == s.num_groups || (target == group && group == s.num_groups - 1))) {
    throw std::invalid_argument(
        "flip_nodes: moving every member of a group into a new group, or onto the last group "
        "itself, is not a move.");
  }
}

void print_groups(const std::string& heading, const GroupSet& groups) {
  print(heading);
  for (const std::int32_t g : groups) print(static_cast<int>(g));
}

void print_terms(double h_b, double h_k, double h_m, double h_a) {
  print("H_b: " + format_fixed(h_b));
  print("H_k: " + format_fixed(h_k));
  print("H_M: " + format_fixed(h_m));
  print("H_A_G_k_M_b: " + format_fixed(h_a));
}

struct Terms {
  double h_b, h_k, h_m, h_a;
};

void print_changes(const MCMC& s, const Terms& old) {
  print("Old Entropies:");
  print_terms(old.h_b, old.h_k, old.h_m, old.h_a);
  // Still the value from before the move, because flip updates H_A_G_b only after this call.
  print("H_A_G_b: " + format_fixed(s.H_A_G_b));
  print("Computed Entropies:");
  print_terms(s.H_b, s.H_k, s.H_M, s.H_A_G_k_M_b);
  print("H_b_delta: " + format_fixed(s.H_b - old.h_b));
  print("H_k_delta: " + format_fixed(s.H_k - old.h_k));
  print("H_M_delta: " + format_fixed(s.H_M - old.h_m));
  print("H_A_G_k_M_b_delta: " + format_fixed(s.H_A_G_k_M_b - old.h_a));
  print("M:");
  print(dense_counts(s.edge_counts));
}

void flip(MCMC& s, std::span<const std::int32_t> nodes, std::int32_t target) {
  require_valid_flip(s, nodes, target);
  // This path recomputes its pieces; those kept for single-node moves are rebuilt when next needed.
  s.term_cache.pieces.invalidate();
  const std::int32_t group = s.partition[at(nodes[0])];
  const bool whole = nodes.size() == static_cast<std::size_t>(s.node_counts[at(group)]);
  const std::int32_t last = s.num_groups - 1;
  // Merge targets are drawn from [0, K - 2]; the group's own index stands for the last group.
  if (whole && target == group) target = last;

  GroupSet initial_impacted;
  GroupSet final_impacted;
  initial_impacted.insert(group);
  // A new group has no contributions to remove, and its index does not exist yet.
  if (target != s.num_groups) initial_impacted.insert(target);
  final_impacted.insert(group);
  final_impacted.insert(target);
  if (target != s.num_groups && whole) {
    // The emptied group is deleted and the last group renumbered into its place.
    if (verbose)
      print("Merging groups " + std::to_string(group) + " and " + std::to_string(target));
    initial_impacted.insert(last);
    // The index `last` is gone after the deletion. With 5 groups, merging 1 into 4 removes {1, 4}
    // and adds {1}, where the merged group ends up; merging 1 into 2 removes {1, 2, 4} and adds
    // {1, 2}, index 1 then being the former group 4.
    final_impacted.erase(last);
  }
  if (verbose) {
    print_groups("Initial impacted groups:", initial_impacted);
    print_groups("Final impacted groups:", final_impacted);
    print("Computed Entropies:");
    print_terms(s.H_b, s.H_k, s.H_M, s.H_A_G_k_M_b);
    print("H_A_G_b: " + format_fixed(s.H_A_G_b));
  }
  const Terms old{s.H_b, s.H_k, s.H_M, s.H_A_G_k_M_b};

  update_contributions(s, initial_impacted, Direction::remove);
  update_norm(s, initial_impacted, Direction::remove);
  // For a new group the first relocation creates it and raises num_groups, so the remaining nodes
  // find `target` in place and join it.
  for (const std::int32_t v : nodes) relocate_node(s, v, target);
  if (whole) delete_group(s, group);
  update_norm(s, final_impacted, Direction::add);
  // Set before the add call because H_M depends on density_out; num_groups is already the number
  // after the move.
  if (!s.assortative && s.num_groups >= 2) s.density_out = s.density_in;
  update_contributions(s, final_impacted, Direction::add);

  if (verbose) print_changes(s, old);
  const double delta_h_b = s.H_b - old.h_b;
  const double delta_h_k = s.H_k - old.h_k;
  const double delta_h_m = s.H_M - old.h_m;
  const double delta_h_a = s.H_A_G_k_M_b - old.h_a;
  // H_A_G_b leaves out the change of H_b, which H_A_b includes.
  s.H_A_G_b += delta_h_k + delta_h_m + delta_h_a;
  s.H_A_b += delta_h_b + delta_h_k + delta_h_m + delta_h_a;
  if (verbose) {
    print("Updated partition:");
    print(s.partition);
  }
}

}  // namespace

// `nodes` is viewed, not copied, and is read while members move, so it must not be one of the
// group_members lists.
void MCMC::flip_nodes(const std::vector<std::int32_t>& nodes, std::int32_t target) {
  flip(*this, nodes, target);
}

void MCMC::flip_node(std::int32_t node, std::int32_t target) {
  flip(*this, std::span(&node, 1), target);
}

}  // namespace vorn
