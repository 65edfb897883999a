#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "numeric/diagnostics.hpp"
#include "numeric/log_combinatorics.hpp"
#include "numeric/sampling.hpp"
#include "sampler/density_estimate.hpp"
#include "sampler/mcmc.hpp"
#include "sampler/model/index.hpp"
#include "sampler/terms.hpp"

namespace vorn {

namespace {

// A container of the wrong size: fatal when checking, repaired by the caller
// otherwise.
void report_shape_fault(bool throw_error, const char* message) {
  if (throw_error) {
    std::fputs(message, stderr);
    std::exit(1);
  }
}

// Exactly equal values always pass value_check, so it is only called (and its
// name string only built) when the two differ: the check ends every sweep and
// visits every entry of the edge-count matrix.
double checked(double actual, double stored, bool throw_error, const char* name) {
  if (actual == stored) {
    return actual;
  }
  return value_check(actual, stored, kValueCheckTolerance, throw_error, name);
}

template <class MakeName>
std::int32_t checked_count(std::int32_t actual, std::int32_t stored, bool throw_error,
                           MakeName make_name) {
  if (actual == stored) {
    return actual;
  }
  return static_cast<std::int32_t>(checked(actual, stored, throw_error, make_name().c_str()));
}

std::string indexed(const char* name, std::size_t r) {
  return std::string(name) + "[" + std::to_string(r) + "]";
}

void print_partition(const MCMC& s) {
  print("Checking state bookkeeping consistency, current partition:");
  for (const std::int32_t label : s.partition) {
    std::printf("%d ", label);
  }
  print("");
}

// Group sizes and member lists into the scratch, each list in increasing node
// order.
void recount_groups(const MCMC& s, BookkeepingScratch& actual) {
  group_by_label(s.partition, at(s.num_groups), actual.groups);
}

// Group r's stored member list against its recomputed members, as sets: each
// recomputed member must be listed, then each listed node must belong to r.
// Marking the listed nodes keeps this linear in the group's size.
void check_group_members(std::size_t r, std::span<const std::int32_t> members,
                         const std::vector<std::int32_t>& stored,
                         const std::vector<std::int32_t>& partition,
                         std::vector<std::uint8_t>& listed) {
  const auto in_range = [&partition](std::int32_t node) {
    return node >= 0 && static_cast<std::size_t>(node) < partition.size();
  };
  for (const std::int32_t node : stored) {
    if (in_range(node)) {
      listed[static_cast<std::size_t>(node)] = 1;
    }
  }
  for (const std::int32_t node : members) {
    if (listed[static_cast<std::size_t>(node)] == 0) {
      std::printf(
          "Error: student %d from actual group %zu not found in bookkeeping group_members[%zu]\n",
          node, r, r);
      std::exit(1);
    }
  }
  for (const std::int32_t node : stored) {
    if (!in_range(node) ||
        static_cast<std::size_t>(partition[static_cast<std::size_t>(node)]) != r) {
      std::printf(
          "Error: student %d from bookkeeping group %zu not found in the actual "
          "group_members[%zu]\n",
          node, r, r);
      std::exit(1);
    }
  }
  for (const std::int32_t node : stored) {
    if (in_range(node)) {
      listed[static_cast<std::size_t>(node)] = 0;
    }
  }
}

// Sizes, member lists and positions. Entries past the group count are left
// alone; positions and the order inside a list are rebuilt, never compared.
void check_groups(MCMC& s, const BookkeepingScratch& actual, std::vector<std::uint8_t>& listed,
                  bool throw_error) {
  listed.resize(s.partition.size(), 0);
  s.member_positions.resize(s.partition.size(), 0);
  for (std::size_t r = 0; r < static_cast<std::size_t>(s.num_groups); ++r) {
    const auto count = static_cast<std::int32_t>(actual.groups.size_of(r));
    if (r < s.node_counts.size()) {
      if (s.node_counts[r] != count) {
        if (throw_error) {
          std::fprintf(stderr, "Error: node_counts does not match the actual value.\n");
          std::fprintf(stderr, "node_counts[%zu]: %d, node_counts_actual[%zu]: %d\n", r,
                       s.node_counts[r], r, count);
          std::exit(1);
        }
        s.node_counts[r] = count;
      }
    } else {
      report_shape_fault(throw_error, "Error: node_counts is not of correct length.\n");
      s.node_counts.push_back(count);
    }

    const std::span<const std::int32_t> members = actual.groups.of(r);
    if (r < s.group_members.size()) {
      if (throw_error) {
        check_group_members(r, members, s.group_members[r], s.partition, listed);
      }
      s.group_members[r].assign(members.begin(), members.end());
    } else {
      report_shape_fault(throw_error, "Error: group_members is not of correct length.\n");
      s.group_members.emplace_back(members.begin(), members.end());
    }
    for (std::size_t position = 0; position < members.size(); ++position) {
      s.member_positions[static_cast<std::size_t>(members[position])] = position;
    }
  }
}

struct RowRecount {
  std::int32_t sum = 0;                   // of the row's counts
  std::span<const std::int32_t> columns;  // the groups it counts towards
};

// Group r's edge counts recounted from its members' edges into the scratch
// row. Weights are non-negative, so adding the integer part of each is the
// truncated real sum.
RowRecount recount_row(const MCMC& s, std::size_t r, BookkeepingScratch& actual) {
  const std::int32_t* const label = s.partition.data();
  std::int32_t* const row = actual.row.data();
  std::int32_t* const columns = actual.columns.data();
  std::size_t listed = 0;
  std::int32_t sum = 0;
  for (const std::int32_t u : actual.groups.of(r)) {
    for (const NeighborEntry& entry : s.neighbors.of(u)) {
      if (entry.count == 0) {
        continue;
      }
      const std::int32_t c = label[at(entry.node)];
      columns[listed] = c;
      listed += row[c] == 0 ? 1 : 0;
      row[c] += entry.count;
      sum += entry.count;
    }
  }
  return {sum, std::span<const std::int32_t>(columns, listed)};
}

// The stored row r against its recount. The entries that differ are checked
// in column order, so that the first reported is the first in row-major
// order; in repair mode the row becomes the recount. Returns whether the
// stored row counts towards a group that does not exist.
bool check_edge_row(std::size_t r, GroupRow& stored, const RowRecount& recounted,
                    BookkeepingScratch& actual, std::int32_t groups, bool throw_error) {
  const std::span<const std::int32_t> columns = recounted.columns;
  const std::int32_t* const recount = actual.row.data();
  bool same = stored.size() == columns.size();
  for (std::size_t i = 0; same && i < columns.size(); ++i) {
    same = stored.get(columns[i]) == recount[columns[i]];
  }
  if (same) {
    return false;
  }
  bool outside = false;
  std::vector<std::int32_t>& mismatches = actual.mismatches;
  mismatches.clear();
  for (const std::int32_t c : columns) {
    if (stored.get(c) != recount[c]) mismatches.push_back(c);
  }
  stored.for_each([&](std::int32_t c, std::int32_t) {
    if (c < 0 || c >= groups) {
      outside = true;
    } else if (recount[c] == 0) {
      mismatches.push_back(c);
    }
  });
  std::sort(mismatches.begin(), mismatches.end());
  for (const std::int32_t c : mismatches) {
    checked_count(recount[c], stored.get(c), throw_error,
                  [r, c] { return indexed("edge_counts", r) + "[" + std::to_string(c) + "]"; });
  }
  stored.clear();
  for (const std::int32_t c : columns) {
    stored.add(c, recount[c]);
  }
  return outside;
}

void check_edges(MCMC& s, BookkeepingScratch& actual, bool throw_error) {
  const auto groups = static_cast<std::size_t>(s.num_groups);
  actual.row.assign(groups, 0);
  // A row lists each group once, and one more slot takes the last write.
  actual.columns.resize(groups + 1);
  bool outside = false;
  for (std::size_t r = 0; r < groups; ++r) {
    if (r == s.edge_counts.size()) {
      report_shape_fault(throw_error, "Error: edge_counts is not of correct length.\n");
      s.edge_counts.emplace_back();
    }
    const RowRecount recounted = recount_row(s, r, actual);
    outside = check_edge_row(r, s.edge_counts[r], recounted, actual, s.num_groups, throw_error) ||
              outside;
    for (const std::int32_t c : recounted.columns) {
      actual.row[at(c)] = 0;
    }
    if (r < s.edge_counts_sum.size()) {
      s.edge_counts_sum[r] = checked_count(recounted.sum, s.edge_counts_sum[r], throw_error,
                                           [r] { return indexed("edge_counts_sum", r); });
    } else {
      report_shape_fault(throw_error, "Error: edge_counts_sum is not of correct length.\n");
      s.edge_counts_sum.push_back(recounted.sum);
    }
  }

  if (s.edge_counts.size() != groups || outside) {
    report_shape_fault(throw_error, "Error: edge_counts dimensions do not match num_groups.\n");
    s.edge_counts.resize(groups);
  }
}

void check_densities(MCMC& s, bool throw_error) {
  if (s.density_in < 0.0) {
    estimate_densities(s);
  }
  // Compared with themselves: only a value that is not a number is reported.
  s.density_in = checked(s.density_in, s.density_in, throw_error, "density_in");
  if (s.num_groups > 1) {
    if (verbose) {
      print("node_counts_norm_2: " + format_fixed(s.node_counts_norm_2));
      print("n: " + std::to_string(s.num_nodes));
      print("density_out: " + format_fixed(s.density_out));
    }
    s.density_out = checked(s.density_out, s.density_out, throw_error, "density_out");
    if (!s.assortative) {
      s.density_out = checked(s.density_in, s.density_out, throw_error, "density_out");
    }
  }
}

void check_concentrations(MCMC& s, bool throw_error) {
  const double in_actual = concentration_of(s.variation_in);
  const double out_actual = concentration_of(s.variation_out);
  const double degree_actual = concentration_of(s.degree_correction);
  s.concentration_in = checked(in_actual, s.concentration_in, throw_error, "concentration_in");
  s.concentration_out = checked(out_actual, s.concentration_out, throw_error, "concentration_out");
  s.degree_correction_concentration = checked(degree_actual, s.degree_correction_concentration,
                                              throw_error, "degree_correction_concentration");
  if (verbose) {
    print("Concentration values (variation -> concentration):");
    print("  variation_in=" + format_fixed(s.variation_in) + ", concentration_in_actual=" +
          format_fixed(in_actual) + ", concentration_in=" + format_fixed(s.concentration_in));
    print("  variation_out=" + format_fixed(s.variation_out) + ", concentration_out_actual=" +
          format_fixed(out_actual) + ", concentration_out=" + format_fixed(s.concentration_out));
    print("  degree_correction=" + format_fixed(s.degree_correction) +
          ", degree_correction_concentration_actual=" + format_fixed(degree_actual) +
          ", degree_correction_concentration=" + format_fixed(s.degree_correction_concentration));
  }
}

void check_terms(MCMC& s, bool throw_error) {
  const auto sizes = std::span(s.node_counts).first(static_cast<std::size_t>(s.num_groups));
  s.H_b = checked(partition_description_length(s.num_nodes, sizes), s.H_b, throw_error, "H_b");
  s.H_M = checked(s.calculate_H_M(), s.H_M, throw_error, "H_M");
  s.H_k = checked(s.calculate_H_k(), s.H_k, throw_error, "H_k");
  s.H_A_G_k_M_b = checked(s.calculate_H_A_G_k_M_b(), s.H_A_G_k_M_b, throw_error, "H_A_G_k_M_b");
  s.H_A_G_b = checked((s.H_A_G_k_M_b + s.H_k) + s.H_M, s.H_A_G_b, throw_error, "H_A_G_b");
  s.H_A_b = checked(s.H_A_G_b + s.H_b, s.H_A_b, throw_error, "H_A_b");
}

void print_terms(const MCMC& s, bool throw_error) {
  print("Entropy breakdown:");
  print("  H_b=" + format_fixed(s.H_b));
  print("  H_M=" + format_fixed(s.H_M));
  print("  H_k=" + format_fixed(s.H_k));
  print("  H_A_G_k_M_b=" + format_fixed(s.H_A_G_k_M_b));
  print("  H_A_G_b=" + format_fixed(s.H_A_G_b));
  print("  H_A_b=" + format_fixed(s.H_A_b));
  print(throw_error ? "Bookkeeping check passed successfully." : "Bookkeeping initialized.");
}

}  // namespace

// The steps run in the order in which mismatches are to be found.
void MCMC::check_state_bookkeeping(bool throw_error) {
  if (verbose) {
    print_partition(*this);
  }

  const std::int32_t groups_actual = *std::max_element(partition.begin(), partition.end()) + 1;
  num_groups =
      static_cast<std::int32_t>(checked(groups_actual, num_groups, throw_error, "num_groups"));

  BookkeepingScratch& actual = bookkeeping_scratch;
  recount_groups(*this, actual);
  check_groups(*this, actual, actual.listed, throw_error);

  double norm_2 = 0.0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(num_groups); ++r) {
    norm_2 += static_cast<double>(node_counts[r]) * static_cast<double>(node_counts[r]);
  }
  node_counts_norm_2 = checked(norm_2, node_counts_norm_2, throw_error, "node_counts_norm_2");

  check_edges(*this, actual, throw_error);
  check_densities(*this, throw_error);
  check_concentrations(*this, throw_error);
  check_terms(*this, throw_error);
  if (verbose) {
    print_terms(*this, throw_error);
  }
  // A repair may have changed any count; a passed check changed none.
  if (!throw_error) {
    term_cache.pieces.invalidate();
    term_cache.group_sizes.invalidate();
  }
}

}  // namespace vorn
