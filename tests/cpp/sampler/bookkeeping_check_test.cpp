/*
 * Pins down how MCMC::check_state_bookkeeping treats the counts, member lists and entropy terms
 * that a sampler caches beside its partition. A test builds a small sampler, damages a cached
 * field and runs the check in one of two modes: with true a mismatch prints a message and ends the
 * process with code 1, with false the fields are rebuilt and then compared with an undamaged copy.
 * The exiting cases run inside EXPECT_EXIT, so it is a child process that ends. Later tests cover
 * the densities estimated at construction and the report printed while the shared flag verbose is
 * set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "numeric/diagnostics.hpp"
#include "sampler/mcmc.hpp"
#include "sampler_core_support.hpp"

namespace vorn {
namespace {

using test::adjacency;
using test::build;
using test::literally;

// Two groups of two: 0-1 (1), 1-2 (2), 2-3 (1), 0-3 (1).
MCMC two_groups(bool assortative = true) {
  // Edges are counted from both ends, so the group counts are {{2, 3}, {3, 2}}: 0-1 gives 2 on the
  // diagonal, 1-2 and 0-3 give 2 + 1 = 3 across. Each row sums to 5 and the squared group sizes to
  // 4 + 4 = 8, the numbers the messages below rely on.
  return build({.neighbors = adjacency(4, {{0, 1, 1.0}, {1, 2, 2.0}, {2, 3, 1.0}, {0, 3, 1.0}}),
                .partition = {0, 0, 1, 1},
                .assortative = assortative,
                .density_in = 0.2,
                .density_out = 0.4});
}

// Floating-point fields are compared with exact equality too, so a rebuild has to arrive at the
// very value that construction gave, not merely a close one.
void expect_same_bookkeeping(const MCMC& actual, const MCMC& expected) {
  EXPECT_EQ(actual.num_groups, expected.num_groups);
  EXPECT_EQ(actual.node_counts, expected.node_counts);
  EXPECT_EQ(actual.group_members, expected.group_members);
  EXPECT_EQ(actual.member_positions, expected.member_positions);
  EXPECT_EQ(actual.edge_counts, expected.edge_counts);
  EXPECT_EQ(actual.edge_counts_sum, expected.edge_counts_sum);
  EXPECT_EQ(actual.node_counts_norm_2, expected.node_counts_norm_2);
  EXPECT_EQ(actual.density_out, expected.density_out);
  EXPECT_EQ(actual.H_A_b, expected.H_A_b);
}

// The copy is taken before the check because the check may rewrite fields even when it passes, as
// the next test shows.
TEST(BookkeepingCheck, FreshSamplerPassesSilently) {
  MCMC sampler = two_groups();
  const MCMC fresh = sampler;
  ::testing::internal::CaptureStdout();
  sampler.check_state_bookkeeping(true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  expect_same_bookkeeping(sampler, fresh);
}

// The order inside a member list is not part of the checked state. Group 0 holds {0, 1, 3, 4};
// reversed and with wrong positions it still passes, and the check leaves the sorted list and
// matching positions behind. Node 3, for example, ends at position 2 of group 0, while node 2 is
// at position 0 of group 1.
TEST(BookkeepingCheck, ScrambledMemberListsPassAndComeBackSorted) {
  MCMC sampler = build({.neighbors = adjacency(5, {{0, 4, 1.0}}), .partition = {0, 0, 1, 0, 0}});
  std::reverse(sampler.group_members[0].begin(), sampler.group_members[0].end());
  std::fill(sampler.member_positions.begin(), sampler.member_positions.end(), 7);
  sampler.check_state_bookkeeping(true);
  EXPECT_EQ(sampler.group_members[0], (std::vector<std::int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(sampler.member_positions, (std::vector<std::uint64_t>{0, 1, 0, 2, 3}));
}

// One way to damage a sampler from two_groups(false), used by both tests of the suite: the
// repairing one ignores message, the exiting one looks for it.
struct Corruption {
  std::string name;
  std::function<void(MCMC&)> apply;
  std::string message;  // on standard error in check mode
};

class CorruptedState : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedState, IsRepairedWithoutThrowError) {
  // The non-assortative model matters here: construction ties density_out to density_in, so 0.2 is
  // the right value and the 0.4 written by UntiedDensityOut counts as damage.
  const MCMC fresh = two_groups(false);
  MCMC sampler = fresh;
  GetParam().apply(sampler);
  sampler.check_state_bookkeeping(false);
  expect_same_bookkeeping(sampler, fresh);
}

TEST_P(CorruptedState, EndsTheProcessInCheckMode) {
  MCMC sampler = two_groups(false);
  GetParam().apply(sampler);
  // The statement runs in a child process, so the exit does not stop the test program. The message
  // is searched for within the child's standard error, which is why some cases give just the first
  // line of what is printed.
  EXPECT_EXIT(sampler.check_state_bookkeeping(true), ::testing::ExitedWithCode(1),
              literally(GetParam().message));
}

// The numbers in the messages follow from two_groups(): a node count of 2 becomes 3, the count 3
// between the groups becomes 4, a row sum of 5 becomes 4. A container that is too short is
// reported by its length. An extra row of edge counts, or a count in column 2 when the groups are
// just 0 and 1, is reported as a mismatch with num_groups instead.
INSTANTIATE_TEST_SUITE_P(
    Fields, CorruptedState,
    ::testing::Values(Corruption{"NodeCount", [](MCMC& s) { s.node_counts[1] += 1; },
                                 "Error: node_counts does not match the actual value.\n"
                                 "node_counts[1]: 3, node_counts_actual[1]: 2\n"},
                      Corruption{"StaleNumGroups", [](MCMC& s) { s.num_groups += 1; },
                                 "Error: num_groups does not match the actual value.\n"
                                 "num_groups: 3, num_groups_actual: 2\n"},
                      Corruption{"EdgeCountOffByOne", [](MCMC& s) { s.edge_counts[0].add(1, 1); },
                                 "Error: edge_counts[0][1] does not match the actual value.\n"
                                 "edge_counts[0][1]: 4, edge_counts[0][1]_actual: 3\n"},
                      Corruption{"EdgeCountSum", [](MCMC& s) { s.edge_counts_sum[1] -= 1; },
                                 "Error: edge_counts_sum[1] does not match the actual value.\n"
                                 "edge_counts_sum[1]: 4, edge_counts_sum[1]_actual: 5\n"},
                      Corruption{"NormOfCounts", [](MCMC& s) { s.node_counts_norm_2 = 9.0; },
                                 "Error: node_counts_norm_2 does not match the actual value.\n"
                                 "node_counts_norm_2: 9, node_counts_norm_2_actual: 8\n"},
                      Corruption{"UntiedDensityOut", [](MCMC& s) { s.density_out = 0.4; },
                                 "Error: density_out does not match the actual value.\n"
                                 "density_out: 0.4, density_out_actual: 0.2\n"},
                      Corruption{"Concentration", [](MCMC& s) { s.concentration_in = 5.0; },
                                 "Error: concentration_in does not match the actual value.\n"},
                      Corruption{"Term", [](MCMC& s) { s.H_M += 1.0; },
                                 "Error: H_M does not match the actual value.\n"},
                      Corruption{"TotalOfTerms", [](MCMC& s) { s.H_A_b += 1.0; },
                                 "Error: H_A_b does not match the actual value.\n"},
                      Corruption{"MissingNodeCount", [](MCMC& s) { s.node_counts.pop_back(); },
                                 "Error: node_counts is not of correct length.\n"},
                      Corruption{"MissingMemberList", [](MCMC& s) { s.group_members.pop_back(); },
                                 "Error: group_members is not of correct length.\n"},
                      Corruption{"MissingEdgeCountRow", [](MCMC& s) { s.edge_counts.pop_back(); },
                                 "Error: edge_counts is not of correct length.\n"},
                      Corruption{"MissingEdgeCountSum",
                                 [](MCMC& s) { s.edge_counts_sum.pop_back(); },
                                 "Error: edge_counts_sum is not of correct length.\n"},
                      Corruption{"ExtraEdgeCountRow", [](MCMC& s) { s.edge_counts.emplace_back(); },
                                 "Error: edge_counts dimensions do not match num_groups.\n"},
                      Corruption{"CountTowardsMissingGroup",
                                 [](MCMC& s) { s.edge_counts[1].add(2, 1); },
                                 "Error: edge_counts dimensions do not match num_groups.\n"}),
    [](const auto& info) { return info.param.name; });

// A ring of 40 nodes, each its own group: row r counts 1 towards r - 1 and
// r + 1, and nothing towards the other 37 groups.
MCMC ring_of_singletons() {
  Adjacency neighbors(40);
  std::vector<std::int32_t> partition(40);
  for (std::int32_t i = 0; i < 40; ++i) {
    // An edge goes into the maps of both its ends, since construction rejects an entry without its
    // reverse. At i = 39 the modulo gives 0, which closes the ring.
    neighbors[static_cast<std::size_t>(i)][(i + 1) % 40] = 1.0;
    neighbors[static_cast<std::size_t>((i + 1) % 40)][i] = 1.0;
    partition[static_cast<std::size_t>(i)] = i;
  }
  return build({.neighbors = neighbors, .partition = partition, .num_groups = 40});
}

struct RowCorruption {
  std::string name;
  std::vector<std::array<std::int32_t, 3>> changes;  // row, column, change of the count
  std::string message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RowCorruption. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const RowCorruption& c, std::ostream* os) { *os << c.name; }

class CorruptedRows : public ::testing::TestWithParam<RowCorruption> {};

// Whatever the order in which the rows hold their entries, the first entry
// reported is the first that differs in row-major order, and a count where
// none should be differs as much as a wrong count.
TEST_P(CorruptedRows, FirstDifferenceInRowMajorOrderIsReported) {
  MCMC sampler = ring_of_singletons();
  for (const auto& [r, c, change] : GetParam().changes) {
    // Changes are applied in the order listed, so a case decides which entry is touched or
    // inserted first. Row 3 starts with 1 in columns 2 and 4; adding to another column puts a
    // count where there was none.
    sampler.edge_counts[static_cast<std::size_t>(r)].add(c, change);
  }
  EXPECT_EXIT(sampler.check_state_bookkeeping(true), ::testing::ExitedWithCode(1),
              literally(GetParam().message));
}

TEST_P(CorruptedRows, AreRepairedWithoutThrowError) {
  const MCMC fresh = ring_of_singletons();
  MCMC sampler = fresh;
  for (const auto& [r, c, change] : GetParam().changes) {
    sampler.edge_counts[static_cast<std::size_t>(r)].add(c, change);
  }
  // Rebuilding has to remove stray counts as well as correct wrong ones: a leftover count in
  // column 30 of row 3 would make the rows differ from the fresh ones.
  sampler.check_state_bookkeeping(false);
  expect_same_bookkeeping(sampler, fresh);
}

// In the first case column 30 is filled before column 4 goes from 1 to 2, yet [3][4] is reported
// because 4 comes before 30. In the second the stray 5 in column 1 precedes the wrong count in
// column 4. In the third -1 takes column 2 from 1 to 0, so an absent count must be noticed before
// the stray one. In the last, row 3 wins over row 10 although row 10 was changed first.
INSTANTIATE_TEST_SUITE_P(
    ManyGroups, CorruptedRows,
    ::testing::Values(RowCorruption{"WrongCountBeforeStrayCount",
                                    {{3, 30, 2}, {3, 4, 1}},
                                    "Error: edge_counts[3][4] does not match the actual value.\n"
                                    "edge_counts[3][4]: 2, edge_counts[3][4]_actual: 1\n"},
                      RowCorruption{"StrayCountBeforeWrongCount",
                                    {{3, 4, 1}, {3, 1, 5}},
                                    "Error: edge_counts[3][1] does not match the actual value.\n"
                                    "edge_counts[3][1]: 5, edge_counts[3][1]_actual: 0\n"},
                      RowCorruption{"MissingCount",
                                    {{3, 30, 1}, {3, 2, -1}},
                                    "Error: edge_counts[3][2] does not match the actual value.\n"
                                    "edge_counts[3][2]: 0, edge_counts[3][2]_actual: 1\n"},
                      RowCorruption{"EarlierRowFirst",
                                    {{10, 11, 1}, {3, 20, 1}},
                                    "Error: edge_counts[3][20] does not match the actual value.\n"
                                    "edge_counts[3][20]: 1, edge_counts[3][20]_actual: 0\n"}),
    [](const auto& info) { return info.param.name; });

// Membership faults are reported on standard output; the child process sends
// it to standard error, where the death-test matcher looks.
void check_with_stdout_on_stderr(MCMC& sampler) {
  // Text still waiting in the buffer must go to the old destination; flushed after dup2, it would
  // land on standard error and mix with the output being matched.
  std::fflush(stdout);
  // The redirection is not undone, so this helper belongs inside EXPECT_EXIT, where it affects
  // just the child.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  sampler.check_state_bookkeeping(true);
}

// The damaged list keeps its length of two, so its contents alone give the fault away. Both nodes
// 1 and 2 are wrong; the message shows that the real members are looked up in the list before the
// list is compared the other way round.
TEST(BookkeepingCheck, MissingMemberIsReportedBeforeAStrayOne) {
  MCMC sampler = two_groups();
  sampler.group_members[0] = {0, 2};  // node 1 missing, node 2 stray
  EXPECT_EXIT(
      check_with_stdout_on_stderr(sampler), ::testing::ExitedWithCode(1),
      literally(
          "Error: student 1 from actual group 0 not found in bookkeeping group_members[0]\n"));
}

TEST(BookkeepingCheck, StrayMemberIsReported) {
  MCMC sampler = two_groups();
  // Nodes 2 and 3, the real members, are both present, so the first direction finds nothing and
  // the extra node 0 is caught by the second.
  sampler.group_members[1] = {2, 3, 0};
  EXPECT_EXIT(
      check_with_stdout_on_stderr(sampler), ::testing::ExitedWithCode(1),
      literally(
          "Error: student 0 from bookkeeping group 1 not found in the actual group_members[1]\n"));
}

// Nothing is damaged here. Labels 0 and 2 leave group 1 empty, which makes H_k NaN, and a NaN does
// not even equal a freshly computed NaN.
TEST(BookkeepingCheck, EmptyGroupFailsOnItsUndefinedHk) {
  MCMC sampler = build({.neighbors = adjacency(3, {{0, 2, 1.0}}), .partition = {0, 2, 2}});
  EXPECT_EXIT(sampler.check_state_bookkeeping(true), ::testing::ExitedWithCode(1),
              literally("Error: H_k does not match the actual value.\n"));
}

struct DensityEstimate {
  bool assortative;
  bool complete_graph;
  double density_in;
  double density_out;
};

class DensityEstimates : public ::testing::TestWithParam<DensityEstimate> {};

// Four nodes in two groups of two, either joined pairwise by unit edges or
// not at all.
TEST_P(DensityEstimates, FromTheInitialPartition) {
  const DensityEstimate& expected = GetParam();
  Adjacency neighbors =
      expected.complete_graph
          ? adjacency(
                4, {{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 3, 1.0}})
          : Adjacency(4);
  // No densities are passed, so the constructor has to estimate them from the graph and the
  // partition.
  MCMC sampler = build(
      {.neighbors = neighbors, .partition = {0, 0, 1, 1}, .assortative = expected.assortative});
  EXPECT_DOUBLE_EQ(sampler.density_in, expected.density_in);
  EXPECT_DOUBLE_EQ(sampler.density_out, expected.density_out);
}

// For the complete graph the expected values are edge ends over ordered node pairs, a node paired
// with itself included: within groups 4 / 8 = 0.5, between them 8 / 8 = 1, and without the
// distinction 12 / 16 = 0.75. With no edges these quotients would be 0, a density the sampler
// refuses when given; the estimates are 1.0 and, between groups of the assortative model, 0.1.
INSTANTIATE_TEST_SUITE_P(Graphs, DensityEstimates,
                         ::testing::Values(DensityEstimate{true, true, 0.5, 1.0},
                                           DensityEstimate{false, true, 0.75, 0.75},
                                           DensityEstimate{true, false, 1.0, 0.1},
                                           DensityEstimate{false, false, 1.0, 1.0}));

class VerboseCheck : public ::testing::Test {
 protected:
  void SetUp() override { verbose = true; }
  // The flag outlives the fixture, so it must be cleared: FreshSamplerPassesSilently, for one,
  // expects no output.
  void TearDown() override { verbose = false; }
};

// Splits at newlines and keeps empty lines, but drops text after the last newline: "a\n\nb" gives
// "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST_F(VerboseCheck, ReportsTheStateAndItsMode) {
  ::testing::internal::CaptureStdout();
  MCMC sampler = two_groups();
  // Construction runs the check itself and prints its own report, so it is captured apart from the
  // explicit call. The two differ in their closing line, which tells the modes apart.
  const auto construction = lines_of(::testing::internal::GetCapturedStdout());
  ::testing::internal::CaptureStdout();
  sampler.check_state_bookkeeping(true);
  const auto check = lines_of(::testing::internal::GetCapturedStdout());

  EXPECT_EQ(construction.front(), "Checking state bookkeeping consistency, current partition:");
  EXPECT_EQ(construction.at(1), "0 0 1 1 ");
  EXPECT_EQ(construction.back(), "Bookkeeping initialized.");
  EXPECT_EQ(check.back(), "Bookkeeping check passed successfully.");
  const std::vector<std::string> expected_tail{"Entropy breakdown:",
                                               "  H_b=" + format_fixed(sampler.H_b),
                                               "  H_M=" + format_fixed(sampler.H_M),
                                               "  H_k=" + format_fixed(sampler.H_k),
                                               "  H_A_G_k_M_b=" + format_fixed(sampler.H_A_G_k_M_b),
                                               "  H_A_G_b=" + format_fixed(sampler.H_A_G_b),
                                               "  H_A_b=" + format_fixed(sampler.H_A_b),
                                               "Bookkeeping check passed successfully."};
  // Comparing from the back matches the last eight lines whatever comes before them. This form of
  // std::equal takes its length from expected_tail, so check must hold at least as many lines.
  EXPECT_TRUE(std::equal(expected_tail.rbegin(), expected_tail.rend(), check.rbegin()));
  EXPECT_NE(std::find(check.begin(), check.end(), "n: 4"), check.end());
  EXPECT_NE(std::find(check.begin(), check.end(), "density_out: 0.400000"), check.end());
  // two_groups() sets no variation_in, so 0.5 is the default of the arguments. The stored and the
  // recomputed concentration must print alike.
  EXPECT_NE(std::find(check.begin(), check.end(),
                      "  variation_in=0.500000, concentration_in_actual=" +
                          format_fixed(sampler.concentration_in) +
                          ", concentration_in=" + format_fixed(sampler.concentration_in)),
            check.end());
}

TEST_F(VerboseCheck, OneGroupLeavesDensityOutAlone) {
  ::testing::internal::CaptureStdout();
  MCMC sampler = build({.neighbors = adjacency(2, {{0, 1, 1.0}}),
                        .partition = {0, 0},
                        .assortative = false,
                        .density_in = 0.2,
                        .density_out = 0.4});
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(sampler.density_out, 0.4);
  // A single group has no between-group pair, so the given 0.4 survives even in the
  // non-assortative model and no density_out line is printed. The test looks at the start of a
  // line, so a mention further along does not count.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("density_out: ");
  }));
}

}  // namespace
}  // namespace vorn
