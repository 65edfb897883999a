/*
 * Tests how flip_node and flip_nodes update the partition, the group numbering and the entropy
 * terms in place. Long random sequences are compared with a freshly built sampler after each call,
 * and small hand-worked cases on the five-group ring pin down the numbering, the refused calls and
 * the verbose listing. The rule behind most expected values is that a group left empty is deleted
 * and the last group takes its index. Tests that set the process-wide verbose or timing flag do so
 * through FlagGuard, so that the old value returns at the end of the scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "moves_fixtures.hpp"
#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::moves_test {
namespace {

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct SequenceCase {
  const char* name;
  bool fractional;
  bool assortative;
  double degree_correction;  // 0 takes the limit form of H_k
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class FlipSequence : public ::testing::TestWithParam<SequenceCase> {};

// Random moves, new groups, merges of every position and several-node moves:
// after each call the kept state equals a recount.
TEST_P(FlipSequence, KeepsEveryFieldEqualToARecount) {
  const SequenceCase param = GetParam();
  std::mt19937 gen(20240611);
  int merges_first = 0;
  int merges_middle = 0;
  int merges_last = 0;
  int creations = 0;
  int several = 0;
  // The HasFailure checks end both loops at the first mismatch, since later steps would start from
  // a state already known to be wrong.
  for (int graph = 0; graph < 4 && !HasFailure(); ++graph) {
    SamplerSetup setup;
    setup.adjacency = random_graph(gen, 12, 0.35, param.fractional);
    setup.assortative = param.assortative;
    setup.degree_correction = param.degree_correction;
    Partition start(12);
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::int32_t>(i % 3);
    MCMC s = setup.build(start);
    for (int step = 0; step < 300 && !HasFailure(); ++step) {
      const std::int32_t K = s.num_groups;
      const auto v = std::uniform_int_distribution<std::int32_t>(0, s.num_nodes - 1)(gen);
      const std::int32_t group = s.partition[static_cast<std::size_t>(v)];
      std::vector<std::int32_t> nodes{v};
      if (std::uniform_real_distribution<double>(0, 1)(gen) < 0.2) {
        // Takes a random non-empty subset of v's group, which may turn out to be the whole group.
        // The list is a copy, so shuffling it leaves the sampler's member order alone.
        nodes = s.group_members[static_cast<std::size_t>(group)];
        std::shuffle(nodes.begin(), nodes.end(), gen);
        nodes.resize(std::uniform_int_distribution<std::size_t>(1, nodes.size())(gen));
        several += nodes.size() > 1;
      }
      const bool whole =
          nodes.size() == static_cast<std::size_t>(s.node_counts[static_cast<std::size_t>(group)]);
      // A whole group may not move into a new group, so K is a possible target only when some
      // member stays behind.
      const std::int32_t target =
          std::uniform_int_distribution<std::int32_t>(0, whole ? K - 1 : K)(gen);
      // Skips the two merges that have no partner: a sole group, and the last group aimed at
      // itself. An earlier group aimed at its own index is kept, because it merges with the last
      // group, which moves into that index.
      if (whole && (K == 1 || (target == group && group == K - 1))) continue;
      if (whole) {
        (group == 0 ? merges_first : group == K - 1 ? merges_last : merges_middle)++;
      } else {
        creations += target == K;
      }
      s.flip_nodes(nodes, target);
      expect_matches_recount(s, setup);
    }
  }
  EXPECT_GT(merges_first, 0);
  EXPECT_GT(merges_middle, 0);
  EXPECT_GT(merges_last, 0);
  EXPECT_GT(creations, 0);
  EXPECT_GT(several, 0);
}

INSTANTIATE_TEST_SUITE_P(RandomGraphs, FlipSequence,
                         ::testing::Values(SequenceCase{"whole_assortative", false, true, 0.5},
                                           SequenceCase{"fractional_assortative", true, true, 0.5},
                                           SequenceCase{"whole_limit_form", false, false, 0.0},
                                           SequenceCase{"fractional_not_assortative", true, false,
                                                        0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlipNodes, MovingANodeAwayAndBackRestoresTheCountsExactly) {
  std::mt19937 gen(5);
  for (const bool fractional : {false, true}) {
    SamplerSetup setup;
    setup.adjacency = random_graph(gen, 10, 0.5, fractional);
    MCMC s = setup.build({0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    for (std::int32_t v = 0; v < s.num_nodes; ++v) {
      const std::int32_t home = s.partition[static_cast<std::size_t>(v)];
      // The bound includes num_groups, so the node also goes through a new group. Each starting
      // group has at least three nodes, so moving one out deletes nothing and home remains a valid
      // label for the way back.
      for (std::int32_t target = 0; target <= s.num_groups; ++target) {
        const MCMC before = s;
        s.flip_node(v, target);
        s.flip_node(v, home);
        ASSERT_EQ(s.partition, before.partition) << "node " << v << " target " << target;
        EXPECT_EQ(s.num_groups, before.num_groups);
        // Counts must return exactly, even with fractional weights, while the entropy is allowed a
        // relative error because it is a floating-point sum. Member order is not compared: a node
        // that comes back joins the end of its list.
        EXPECT_EQ(s.edge_counts, before.edge_counts);
        EXPECT_EQ(s.edge_counts_sum, before.edge_counts_sum);
        EXPECT_EQ(s.node_counts, before.node_counts);
        expect_near_relative(s.H_A_b, before.H_A_b, "H_A_b");
      }
    }
  }
}

struct RenumberCase {
  const char* name;
  std::vector<std::int32_t> nodes;
  std::int32_t target;
  Partition expected;
};

TEST(FlipNodes, CreatesAndDeletesGroupsWithTheLastGroupTakingTheFreedIndex) {
  // For the middle singleton, node 2 leaves group 1 for group 3, and group 4 (node 5) becomes
  // group 1, giving {0, 0, 3, 2, 3, 1}. When the target is its own group, node 2 keeps label 1 and
  // node 5 joins it there.
  const std::vector<RenumberCase> cases{
      {"move to an existing group", {0}, 3, {3, 0, 1, 2, 3, 4}},
      {"move into a new group", {0}, 5, {5, 0, 1, 2, 3, 4}},
      {"merge of a middle singleton", {2}, 3, {0, 0, 3, 2, 3, 1}},
      {"merge of the last singleton", {5}, 1, {0, 0, 1, 2, 3, 1}},
      {"merge with target = own group", {2}, 1, {0, 0, 1, 2, 3, 1}},
      {"merge of the first group, two nodes", {1, 0}, 2, {2, 2, 1, 2, 3, 0}},
      {"move into its own group", {0}, 0, {0, 0, 1, 2, 3, 4}},
  };
  const SamplerSetup setup = five_group_setup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MCMC s = setup.build(kFiveGroups);
    s.flip_nodes(c.nodes, c.target);
    EXPECT_EQ(s.partition, c.expected);
    // Labels stay contiguous from 0, so the highest expected label plus one is the number of
    // groups.
    EXPECT_EQ(s.num_groups, *std::max_element(c.expected.begin(), c.expected.end()) + 1);
    expect_matches_recount(s, setup);
  }
}

// Order matters because a single-site step picks its node by slot: another order would make the
// same draws move a different node.
TEST(FlipNodes, KeepsMemberListsInSwapWithLastOrder) {
  MCMC s = five_group_setup().build({0, 0, 0, 1, 1, 1});
  s.flip_node(0, 1);  // node 2, last of group 0, takes node 0's slot
  EXPECT_EQ(s.group_members[0], (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(s.group_members[1], (std::vector<std::int32_t>{3, 4, 5, 0}));
  // Node 0 fills slot 1, turning {3, 4, 5, 0} into {3, 0, 5}, and node 4 is then appended.
  s.flip_node(4, 1);  // a move into its own group goes to the end of the list
  EXPECT_EQ(s.group_members[1], (std::vector<std::int32_t>{3, 0, 5, 4}));
}

TEST(FlipNodes, RefusesCallsOutsideItsContractWithoutChangingTheState) {
  const std::vector<std::pair<std::vector<std::int32_t>, std::int32_t>> calls{
      {{}, 0},      // nothing to move
      {{6}, 0},     // not a node
      {{0}, 6},     // target beyond the next free group
      {{0}, -1},    // negative target
      {{0, 2}, 1},  // nodes from two groups
      {{0, 0}, 2},  // a node listed twice
      {{2}, 5},     // a whole group into a new group
      {{5}, 4},     // the last singleton onto itself
  };
  MCMC s = five_group_setup().build(kFiveGroups);
  const MCMC before = s;
  // The calls share one sampler, so each must be refused before anything is changed; a partial
  // update would carry over into the next call and show in the final comparison.
  for (const auto& [nodes, target] : calls) {
    EXPECT_THROW(s.flip_nodes(nodes, target), std::invalid_argument) << "target " << target;
  }
  EXPECT_THROW(s.swap_groups(0, 5), std::invalid_argument);
  EXPECT_EQ(s.partition, before.partition);
  EXPECT_EQ(s.edge_counts, before.edge_counts);
  EXPECT_EQ(s.H_A_b, before.H_A_b);
}

// Trailing spaces are kept, which the matrix and partition rows rely on, and a final newline adds
// no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(FlipNodes, VerboseListingOfAMerge) {
  MCMC s = five_group_setup().build(kFiveGroups);
  const MCMC before = s;
  ::testing::internal::CaptureStdout();
  {
    const FlagGuard verbose_on(verbose, true);
    // Node 2 is the singleton group 1. Group 4 counts as impacted at the start because it is the
    // last group and takes index 1, so the final list holds just 1 and 3.
    s.flip_node(2, 3);
  }
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
  const auto f = [](double value) { return format_fixed(value); };
  // Values that only exist inside the call are matched by their label.
  std::vector<std::string> expected{
      "Merging groups 1 and 3",
      "Initial impacted groups:",
      "1",
      "3",
      "4",
      "Final impacted groups:",
      "1",
      "3",
      "Computed Entropies:",
      "H_b: " + f(before.H_b),
      "H_k: " + f(before.H_k),
      "H_M: " + f(before.H_M),
      "H_A_G_k_M_b: " + f(before.H_A_G_k_M_b),
      "H_A_G_b: " + f(before.H_A_G_b),
      "Initial H(M): " + f(before.H_M) + " before removing terms",
      "H(M) after removing initial terms: *",
      "Initial H(A|k,M,b): " + f(before.H_A_G_k_M_b) + " before removing terms",
      "H(A|k,M,b) after removing initial terms: *",
      "H(A|k,M,b) after adding final terms: " + f(s.H_A_G_k_M_b),
      "Old Entropies:",
      "H_b: " + f(before.H_b),
      "H_k: " + f(before.H_k),
      "H_M: " + f(before.H_M),
      "H_A_G_k_M_b: " + f(before.H_A_G_k_M_b),
      "H_A_G_b: " + f(before.H_A_G_b),
      "Computed Entropies:",
      "H_b: " + f(s.H_b),
      "H_k: " + f(s.H_k),
      "H_M: " + f(s.H_M),
      "H_A_G_k_M_b: " + f(s.H_A_G_k_M_b),
      "H_b_delta: " + f(s.H_b - before.H_b),
      "H_k_delta: " + f(s.H_k - before.H_k),
      "H_M_delta: " + f(s.H_M - before.H_M),
      "H_A_G_k_M_b_delta: " + f(s.H_A_G_k_M_b - before.H_A_G_k_M_b),
      "M:",
  };
  for (const auto& row : dense_counts(s.edge_counts)) {
    std::string text;
    for (const std::int32_t count : row) text += std::to_string(count) + " ";
    expected.push_back(text);
  }
  expected.insert(expected.end(), {"Updated partition:", "0 0 3 2 3 1 "});
  // The sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    // A closing asterisk marks a prefix match: the text before it must begin the line, and the
    // value that follows is ignored.
    if (want.ends_with('*')) {
      EXPECT_TRUE(lines[i].starts_with(want.substr(0, want.size() - 1))) << lines[i];
    } else {
      EXPECT_EQ(lines[i], want);
    }
  }
}

TEST(FlipNodes, TimesItsTermWindowsOnlyWhileTimingIsSet) {
  MCMC s = five_group_setup().build(kFiveGroups);
  {
    const FlagGuard off(timing, false);
    // Node 0 alternates between groups 3 and 0 while node 1 keeps group 0 alive, so no group is
    // created or deleted. The even number of flips returns it home, and the timed loop below
    // starts from the same partition.
    for (int i = 0; i < 50; ++i) s.flip_node(0, i % 2 == 0 ? 3 : 0);
  }
  EXPECT_EQ(s.time_H_k, 0.0);
  EXPECT_EQ(s.time_H_M, 0.0);
  EXPECT_EQ(s.time_H_A_G_k_M_b, 0.0);
  {
    const FlagGuard on(timing, true);
    for (int i = 0; i < 50; ++i) s.flip_node(0, i % 2 == 0 ? 3 : 0);
  }
  EXPECT_GT(s.time_H_k, 0.0);
  EXPECT_GT(s.time_H_M, 0.0);
  EXPECT_GT(s.time_H_A_G_k_M_b, 0.0);
}

}  // namespace
}  // namespace vorn::moves_test
