#include "sampler/model/group_row.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace vorn {
namespace {

std::map<std::int32_t, std::int32_t> entries_of(const GroupRow& row) {
  std::map<std::int32_t, std::int32_t> entries;
  row.for_each([&](std::int32_t group, std::int32_t count) { entries[group] += count; });
  return entries;
}

// Random additions and removals, in phases that fill the row with thousands
// of groups and empty it again, so that its table grows, shrinks in place and
// grows back; after every phase the row holds what a map holds.
TEST(GroupRow, FollowsAMapThroughGrowingAndShrinking) {
  std::mt19937 engine(3);
  GroupRow row;
  std::map<std::int32_t, std::int32_t> expected;
  const auto add = [&](std::int32_t group, std::int32_t delta) {
    row.add(group, delta);
    if ((expected[group] += delta) == 0) expected.erase(group);
  };
  for (const std::int32_t groups : {5000, 3, 700, 1, 5000, 0}) {
    for (int step = 0; step < 40000; ++step) {
      const auto group = static_cast<std::int32_t>(engine() % 6000);
      const bool keep = group < groups;
      const auto it = expected.find(group);
      if (keep) {
        add(group, 1 + static_cast<std::int32_t>(engine() % 3));
      } else if (it != expected.end()) {
        add(group, -it->second);
      }
    }
    for (auto it = expected.begin(); it != expected.end();) {
      const auto [group, count] = *it++;
      if (group >= groups) add(group, -count);
    }
    ASSERT_EQ(row.size(), expected.size()) << groups;
    EXPECT_EQ(entries_of(row), expected) << groups;
    for (const auto& [group, count] : expected) ASSERT_EQ(row.get(group), count);
    EXPECT_EQ(row.get(5999), 0);
  }
}

// A walk over the row reads every slot of its table, so a row that faced
// thousands of groups and faces a few now must not keep a table for thousands.
TEST(GroupRow, ATableEmptiedOfMostEntriesShrinks) {
  GroupRow row;
  for (std::int32_t group = 0; group < 20000; ++group) row.add(group, 2);
  const std::size_t full = row.capacity();
  for (std::int32_t group = 3; group < 20000; ++group) row.add(group, -2);
  EXPECT_EQ(row.size(), 3u);
  EXPECT_LE(row.capacity(), 64u);
  EXPECT_EQ(entries_of(row), (std::map<std::int32_t, std::int32_t>{{0, 2}, {1, 2}, {2, 2}}));
  for (std::int32_t group = 3; group < 20000; ++group) row.add(group, 1);
  EXPECT_EQ(row.capacity(), full);
  EXPECT_EQ(row.get(19999), 1);

  row.clear();
  EXPECT_EQ(row.size(), 0u);
  EXPECT_LE(row.capacity(), 8u);
  row.add(7, 5);
  EXPECT_EQ(row.get(7), 5);
}

}  // namespace
}  // namespace vorn
