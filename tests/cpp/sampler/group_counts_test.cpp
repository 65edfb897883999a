// The group-pair edge counts among hundreds of groups, each group holding
// only its non-zero counts: creating, deleting and renumbering groups must
// leave what a recount from the partition gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "moves_fixtures.hpp"
#include "sampler/caches.hpp"
#include "sampler/mcmc.hpp"

namespace vorn::moves_test {
namespace {

constexpr std::int32_t kNodes = 300;  // as many groups, past kMaxPieceGroups

SamplerSetup sparse_setup() {
  std::mt19937 gen(11);
  SamplerSetup setup;
  setup.adjacency = random_graph(gen, kNodes, 0.02, false);
  return setup;
}

Partition singletons() {
  Partition partition(kNodes);
  for (std::int32_t i = 0; i < kNodes; ++i) partition[static_cast<std::size_t>(i)] = i;
  return partition;
}

TEST(GroupCounts, RenumberingTwoGroupsSwapsTheirRowsAndColumns) {
  static_assert(kNodes > kMaxPieceGroups);
  const SamplerSetup setup = sparse_setup();
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs = {{0, kNodes - 1}, {17, 17}, {120, 3}};
  // Joined groups, one of them with a self-loop where the graph has one.
  for (std::int32_t a = 0; a < kNodes && pairs.size() < 6; ++a) {
    const auto& neighbours = setup.adjacency[static_cast<std::size_t>(a)];
    for (const auto& [b, weight] : neighbours) {
      if (b != a && (neighbours.contains(a) || pairs.size() < 4)) {
        pairs.emplace_back(a, b);
        break;
      }
    }
  }
  ASSERT_EQ(pairs.size(), 6u);
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE("groups " + std::to_string(a) + " and " + std::to_string(b));
    MCMC s = setup.build(singletons());
    auto expected = dense_counts(s.edge_counts);
    std::swap(expected[static_cast<std::size_t>(a)], expected[static_cast<std::size_t>(b)]);
    for (auto& row : expected)
      std::swap(row[static_cast<std::size_t>(a)], row[static_cast<std::size_t>(b)]);
    s.swap_groups(a, b);
    EXPECT_EQ(dense_counts(s.edge_counts), expected);
    expect_matches_recount(s, setup);
  }
}

TEST(GroupCounts, CreatingAndDeletingManyGroupsLeavesTheRecount) {
  const SamplerSetup setup = sparse_setup();
  MCMC s = setup.build(singletons());
  std::mt19937 gen(5);
  const auto draw = [&gen](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(gen);
  };
  std::int32_t created = 0;
  std::int32_t deleted = 0;
  for (int step = 1; step <= 600; ++step) {
    const std::int32_t node = draw(0, kNodes - 1);
    const std::int32_t group = s.partition[static_cast<std::size_t>(node)];
    const std::int32_t groups = s.num_groups;
    if (s.node_counts[static_cast<std::size_t>(group)] == 1) {
      s.flip_node(node, draw(0, groups - 2));  // a merge: the group goes
      ++deleted;
    } else {
      const bool creates = draw(0, 2) == 0;
      s.flip_node(node, creates ? groups : draw(0, groups - 1));
      created += creates ? 1 : 0;
    }
    if (step % 100 == 0) {
      SCOPED_TRACE("step " + std::to_string(step));
      ASSERT_EQ(s.edge_counts.size(), static_cast<std::size_t>(s.num_groups));
      expect_matches_recount(s, setup);
    }
  }
  // Both ways, many times: groups went from 300 to far fewer and new ones came.
  EXPECT_GT(deleted, 100);
  EXPECT_GT(created, 10);
}

}  // namespace
}  // namespace vorn::moves_test
