/*
 * Checks how prepare_fit_input turns edges into an adjacency, degrees and a preset, and what it
 * refuses. Edges come in two forms, a list of tuples through prepare and flat columns through
 * prepare_columns. Both must lead to the same neighbor table for ordinary weights, but they differ
 * on non-finite ones. The refusal tests pin the order of the checks, by giving input with several
 * faults and expecting the message of the first check that fails.
 */
#include "driver/graph_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn {
namespace {

// In order: sweeps, burn-in sweeps, chains, samples per chain and thinning.
constexpr Schedule kSchedule{100, 100, 2, 1, 1};

FitInput prepare(std::int32_t num_nodes, const EdgeList& edges, const std::string& model = "vorn",
                 const Schedule& schedule = kSchedule,
                 const std::vector<std::int32_t>& initial_partition = {}) {
  return prepare_fit_input(num_nodes, edges, model, true, schedule, initial_partition);
}

// Only invalid_argument is turned into text; another exception type leaves this function and fails
// the test. The text for a call that succeeds matches none of the expected messages, so it fails
// the comparison too.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(GraphInput, ChecksRunInOrderAndTheFirstFailureIsReported) {
  const Schedule no_sweeps{0, 100, 2, 1, 1};
  const EdgeList out_of_range{{0, 5, 1.0}};
  // The bad weight stands before the bad index, yet the index must be reported: the indices of the
  // whole list are checked before a weight is.
  const EdgeList negative_then_out_of_range{{0, 1, -2.0}, {0, 5, 1.0}};
  const std::string unknown_bad = "unknown model 'bad'";
  const std::string weight = "edge weight neighbors[0][1] = -2 is not a finite non-negative number";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message_start;
  };
  // Where a case is named after an order, its input also breaks a later check. The first one has a
  // bad count, schedule, model and edge, and only the count may be reported.
  const Case cases[] = {
      {"negative count before everything", [&] { prepare(-1, out_of_range, "bad", no_sweeps); },
       "num_nodes must be non-negative"},
      {"zero count before the schedule", [&] { prepare(0, {}, "bad", no_sweeps); },
       "num_nodes must be positive"},
      {"schedule before the model", [&] { prepare(5, out_of_range, "bad", no_sweeps); },
       "invalid MCMC schedule parameters"},
      {"negative burn-in",
       [&] {
         prepare(5, {}, "vorn", {1, -1, 2, 1, 1});
       },
       "invalid MCMC schedule parameters"},
      {"no chains",
       [&] {
         prepare(5, {}, "vorn", {1, 0, 0, 1, 1});
       },
       "invalid MCMC schedule parameters"},
      {"no samples",
       [&] {
         prepare(5, {}, "vorn", {1, 0, 1, 0, 1});
       },
       "invalid MCMC schedule parameters"},
      {"no thinning",
       [&] {
         prepare(5, {}, "vorn", {1, 0, 1, 1, 0});
       },
       "invalid MCMC schedule parameters"},
      {"model before the edges", [&] { prepare(5, out_of_range, "bad"); }, unknown_bad},
      {"edge index too high", [&] { prepare(5, out_of_range); },
       "edge contains out-of-range node index"},
      {"edge index negative",
       [&] {
         prepare(5, {{-1, 2, 1.0}});
       },
       "edge contains out-of-range node index"},
      {"index before weight", [&] { prepare(5, negative_then_out_of_range); },
       "edge contains out-of-range node index"},
      {"negative weight",
       [&] {
         prepare(5, {{0, 1, -2.0}});
       },
       weight},
      {"weight before partition length",
       [&] {
         prepare(5, {{0, 1, -2.0}}, "vorn", kSchedule, {0, 1});
       },
       weight},
      {"rounded total above 32 bits",
       [&] {
         // Each end of the edge counts 1.5e9, so the total is 3e9 and passes 2147483647, although
         // the weight alone would fit.
         prepare(2, {{0, 1, 1.5e9}});
       },
       "the rounded edge weights, counted at both ends of every edge, sum to more than 2147483647"},
      {"partition length",
       [&] {
         prepare(5, {}, "vorn", kSchedule, {0, 1});
       },
       "initial_partition must be empty or hold one label per node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = failure_of(c.call);
    // Only the start is compared, so a message may go on with further detail.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
}

TEST(GraphInput, NoBurnInAndLargeTotalsWithinThirtyTwoBitsAreAccepted) {
  EXPECT_NO_THROW(prepare(3, {{0, 1, 1.0}}, "vorn", {1, 0, 1, 1, 1}));
  // Counted at both ends this makes 2e9, just within the 32-bit limit.
  EXPECT_NO_THROW(prepare(2, {{0, 1, 1.0e9}}));
  // Starting labels may be negative, repeated and out of order; only their number has to match the
  // nodes.
  EXPECT_NO_THROW(prepare(4, {}, "vorn", kSchedule, {9, -3, 9, 0}));
}

TEST(GraphInput, AdjacencyStoresBothDirectionsAndSelfLoopsDoubled) {
  const FitInput self_loop = prepare(2, {{0, 0, 1.5}});
  // A self-loop has both its ends at one node, so 1.5 is stored once as 3.0 and the degree is 3.0
  // as well.
  EXPECT_EQ(self_loop.adjacency, (Adjacency{{{0, 3.0}}, {}}));
  EXPECT_EQ(self_loop.weighted_degrees, (std::vector<double>{3.0, 0.0}));

  const FitInput repeated = prepare(2, {{0, 1, 1.0}, {1, 0, 2.0}});
  // The two entries name the same edge from opposite ends, so their weights add to 1 + 2 = 3 in
  // both directions.
  EXPECT_EQ(repeated.adjacency, (Adjacency{{{1, 3.0}}, {{0, 3.0}}}));
  EXPECT_EQ(repeated.weighted_degrees, (std::vector<double>{3.0, 3.0}));
}

TEST(GraphInput, NonFiniteWeightsCountAsOneAndWeightsAreCheckedOnceSummed) {
  const double inf = std::numeric_limits<double>::infinity();
  const FitInput unit = prepare(
      4,
      {{0, 1, std::numeric_limits<double>::quiet_NaN()}, {1, 2, inf}, {2, 3, -inf}, {3, 3, inf}});
  // NaN and both infinities become 1. The self-loop at node 3 is then doubled to 2, which with the
  // edge from node 2 gives that node degree 3.
  EXPECT_EQ(
      unit.adjacency,
      (Adjacency{{{1, 1.0}}, {{0, 1.0}, {2, 1.0}}, {{1, 1.0}, {3, 1.0}}, {{2, 1.0}, {3, 2.0}}}));
  EXPECT_EQ(unit.weighted_degrees, (std::vector<double>{1.0, 2.0, 2.0, 3.0}));

  // -2 on its own would be refused; the summed weight 1 is what a sampler sees.
  const FitInput summed = prepare(2, {{0, 1, -2.0}, {1, 0, 3.0}});
  EXPECT_EQ(summed.adjacency, (Adjacency{{{1, 1.0}}, {{0, 1.0}}}));
}

TEST(GraphInput, CheckedInputCarriesTheResolvedPreset) {
  const FitInput input = prepare_fit_input(3, {}, "Traditional_GDCSBM", false, kSchedule, {});
  EXPECT_FALSE(input.preset.assortative);
  EXPECT_EQ(input.preset.degree_correction, 0.0);
  EXPECT_FALSE(input.preset.degree_correction_fixed);
  EXPECT_EQ(input.adjacency.size(), 3u);
  // Nodes without edges still get an entry, so the vectors can be indexed by node.
  EXPECT_EQ(input.weighted_degrees, (std::vector<double>{0.0, 0.0, 0.0}));
}

// The same edges as two columns, the form a NumPy caller holds.
struct Columns {
  // The ends of edge i sit at positions 2i and 2i + 1, and its weight at position i of weights.
  std::vector<std::int64_t> ends;
  std::vector<double> weights;

  explicit Columns(const EdgeList& edges) {
    for (const auto& [u, v, w] : edges) {
      ends.insert(ends.end(), {u, v});
      weights.push_back(w);
    }
  }
  EdgeColumns view() const { return {ends, weights}; }
};

FitInput prepare_columns(std::int32_t num_nodes, const EdgeList& edges,
                         const FitControl& control = {}) {
  // The temporary Columns lives until the call has returned, so its vectors are still there while
  // the view is read.
  return prepare_fit_input(num_nodes, Columns(edges).view(), "vorn", true, kSchedule, {}, control);
}

TEST(GraphInput, ColumnsBuildTheTableOfTheSameEdgeList) {
  // Enough edges between few nodes for the maps' iteration order to matter.
  EdgeList edges;
  for (std::int32_t i = 0; i < 500; ++i) {
    // Nodes run from 0 to 40 and weights from 1 to 3, so 41 nodes cover the edges and the weights
    // are whole counts.
    edges.emplace_back(i % 37, (i * 7 + 3) % 41, 1.0 + i % 3);
  }
  const FitInput from_list = prepare(41, edges);
  const FitInput from_columns = prepare_columns(41, edges);
  EXPECT_EQ(from_columns.weighted_degrees, from_list.weighted_degrees);
  const NeighborTable list_table(from_list.adjacency, 41);
  const NeighborTable column_table(from_columns.adjacency, 41);
  for (std::int32_t node = 0; node < 41; ++node) {
    const auto a = list_table.of(node);
    const auto b = column_table.of(node);
    ASSERT_EQ(a.size(), b.size());
    // Neighbours are compared position by position, so the same neighbours in another order would
    // fail.
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].node, b[k].node);
      EXPECT_EQ(a[k].count, b[k].count);
    }
  }
}

TEST(GraphInput, ColumnsRefuseBadIndicesFirstThenWeightsThatAreNotCounts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    EdgeList edges;
    std::string message_start;
  };
  // The first case has its NaN weight ahead of the bad index, and the index is still reported. The
  // others show that columns refuse the non-finite weights that the list form counts as 1, and
  // that edges are numbered from 0.
  const Case cases[] = {
      {{{0, 1, nan}, {0, 7, 1.0}}, "edge contains out-of-range node index"},
      {{{0, 1, 1.0}, {1, 2, nan}}, "edge 1 has weight nan, which is not a finite non-negative"},
      {{{0, 1, inf}}, "edge 0 has weight inf"},
      {{{0, 1, -inf}}, "edge 0 has weight -inf"},
      {{{0, 1, -0.5}}, "edge 0 has weight -0.5"},
  };
  for (const Case& c : cases) {
    const std::string message = failure_of([&] { prepare_columns(3, c.edges); });
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
  // Indices beyond 32 bits are out of range, not wrapped into it.
  const std::vector<std::int64_t> wide{0, std::int64_t{1} << 32};
  const std::vector<double> one{1.0};
  EXPECT_EQ(failure_of([&] {
              prepare_fit_input(3, EdgeColumns{wide, one}, "vorn", true, kSchedule, {}, {});
            }),
            "edge contains out-of-range node index");
}

TEST(GraphInput, ColumnsHeedAStopRequestWhileReadingALargeGraph) {
  EdgeList edges;
  for (std::int32_t i = 0; i < 300000; ++i) edges.emplace_back(i % 1000, (i + 1) % 1000, 1.0);
  int polls = 0;
  const FitControl count_only{[&polls] {
    ++polls;
    return false;
  }};
  prepare_columns(1000, edges, count_only);
  // Every pass over the edges polls a few times, and the steps between them once each.
  EXPECT_GE(polls, 3 * (300000 >> 16));

  int asked = 0;
  const FitControl stop_at_third{[&asked] { return ++asked == 3; }};
  // The third poll asks to stop. A count of exactly 3 afterwards shows that the work ended there,
  // with no further poll.
  EXPECT_THROW(prepare_columns(1000, edges, stop_at_third), FitInterrupted);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace vorn
