/*
 * Checks that the random number code reproduces the standard library bit for bit: uniform reals
 * and integers, shuffles and normal deviates, all on a 32-bit Mersenne Twister. The usual pattern
 * seeds two engines alike, draws from one with the project's functions and from the other with the
 * library's, and compares every value. It then compares the engines themselves, because a draw
 * that uses a different number of outputs would shift everything after it. Further tests cover
 * reseeding per thread and the exact number of outputs consumed.
 */
#include "numeric/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace vorn {
namespace {

// 0 and 4294967295 are the ends of the seed range, and 5489 is the default seed of std::mt19937.
const std::vector<std::uint32_t> kSeeds = {0u, 1u, 42u, 5489u, 123456789u, 4294967295u};

// Inverse of the engine's output tempering.
std::uint32_t undo_right_shift(std::uint32_t y, int shift) {
  // The top shift bits of y are already right, and each pass settles shift more below them: for
  // 11, the known bits grow from 11 to 22 to all 32.
  std::uint32_t x = y;
  for (int i = 0; i < 32; i += shift) x = y ^ (x >> shift);
  return x;
}

std::uint32_t undo_left_shift(std::uint32_t y, int shift, std::uint32_t mask) {
  // The same idea from the low end upwards; a shift of 7 takes five passes to cover 32 bits.
  std::uint32_t x = y;
  for (int i = 0; i < 32; i += shift) x = y ^ ((x << shift) & mask);
  return x;
}

// Tempering shifts by 11, 7, 15 and 18 in that order, so the steps are undone in reverse.
std::uint32_t untemper(std::uint32_t y) {
  y = undo_right_shift(y, 18);
  y = undo_left_shift(y, 15, 0xefc60000u);
  y = undo_left_shift(y, 7, 0x9d2c5680u);
  return undo_right_shift(y, 11);
}

// An engine whose next two outputs are both 2^32 - 1: with the two words that
// feed the first twists zero, the new words equal words 397 and 398.
Engine engine_with_two_max_outputs() {
  // A regenerated word is the word 397 places on, XORed with a twist of two neighbouring words.
  // Words 0 to 2 are zero, so the first two new words are plain copies.
  std::vector<std::uint32_t> words(624, 0u);
  words[397] = words[398] = untemper(0xffffffffu);
  std::stringstream text;
  for (const std::uint32_t word : words) text << word << ' ';
  text << 624;  // position: the next draw regenerates the state
  Engine engine;
  // The state can only be set through the stream operator, which here reads the 624 words first
  // and the position last.
  text >> engine;
  return engine;
}

TEST(Engine, StandardCheckValue) {
  Engine engine;
  // The C++ standard fixes the 10000th output of a default-seeded engine, hence 9999 are skipped.
  engine.discard(9999);
  EXPECT_EQ(engine(), 4123659995u);
}

TEST(Engine, ReseedRestartsOnlyTheCallingThreadsEngine) {
  reseed_rng(2024);
  Engine reference(2024);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(rng()(), reference());

  reseed_rng(7);
  const Engine* main_engine = &rng();
  std::vector<std::uint32_t> other_outputs;
  const Engine* other_engine = nullptr;
  std::thread([&] {
    other_engine = &rng();
    reseed_rng(7);
    for (int i = 0; i < 5; ++i) other_outputs.push_back(rng()());
  }).join();
  EXPECT_NE(main_engine, other_engine);
  Engine seven(7);
  for (const std::uint32_t output : other_outputs) EXPECT_EQ(output, seven());
  // The other thread's draws left this thread's stream untouched.
  Engine fresh_seven(7);
  // This thread was seeded with 7 and has not drawn since, so its state must still equal a fresh
  // engine.
  EXPECT_EQ(rng(), fresh_seven);
}

TEST(UniformDraw, MatchesTheStandardLibraryDrawForDraw) {
  for (const std::uint32_t seed : kSeeds) {
    Engine ours(seed);
    Engine canonical(seed);
    Engine distribution_engine(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> wide(-3.0, 5.0);
    const UniformReal our_wide{-3.0, 5.0};
    for (int i = 0; i < 100000; ++i) {
      const double u = uniform_random(ours);
      ASSERT_EQ(u, (std::generate_canonical<double, 64>(canonical))) << seed << " " << i;
      ASSERT_EQ(u, unit(distribution_engine)) << seed << " " << i;
      ASSERT_EQ(our_wide(ours), wide(distribution_engine)) << seed << " " << i;
      // Each pass makes two draws from the other engines but only one from this one; skipping two
      // outputs, the cost of one draw, keeps all three in step.
      canonical.discard(2);
    }
    EXPECT_EQ(ours, distribution_engine);
  }
}

TEST(UniformDraw, ConsumesTwoOutputsAndNeverReturnsOne) {
  Engine engine(99);
  Engine reference(99);
  uniform_random(engine);
  reference.discard(2);
  EXPECT_EQ(engine, reference);

  Engine saturated = engine_with_two_max_outputs();
  Engine probe = saturated;
  ASSERT_EQ(probe(), 0xffffffffu);
  ASSERT_EQ(probe(), 0xffffffffu);
  // Two full outputs make (2^64 - 1) / 2^64, which rounds to 1.0 as a double, so the result must
  // be held at the largest double below 1.
  EXPECT_EQ(uniform_random(saturated), 1.0 - 0x1p-53);
}

TEST(UniformInteger, MatchesTheStandardLibraryBelowAtAndAbove32Bits) {
  constexpr std::uint64_t k32 = 0xffffffffull;
  struct Range {
    std::uint64_t lo;
    std::uint64_t hi;
  };
  // The spans cover one value, less than one 32-bit output, exactly one full output (0 to 2^32 -
  // 1), and ranges that need more than one output, up to all 64 bits.
  const std::vector<Range> ranges = {{0, 0},
                                     {0, 1},
                                     {5, 11},
                                     {3, 1000},
                                     {0, 1ull << 31},
                                     {0, k32 - 1},
                                     {0, k32},
                                     {7, 7 + k32},
                                     {0, k32 + 1},
                                     {9, 1ull << 40},
                                     {0, (1ull << 63) + 12345},
                                     {0, ~0ull},
                                     {1ull << 62, ~0ull - 1}};
  for (const std::uint32_t seed : kSeeds) {
    for (const Range& range : ranges) {
      Engine ours(seed);
      Engine theirs(seed);
      std::uniform_int_distribution<std::uint64_t> wide(range.lo, range.hi);
      for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(uniform_uint64(ours, range.lo, range.hi), wide(theirs))
            << range.lo << ".." << range.hi;
      }
      EXPECT_EQ(ours, theirs);
      // The test is on the upper end, not the span: 7 to 7 + k32 spans 32 bits, yet its end does
      // not fit the narrow type. The engines continue from the state they just shared.
      if (range.hi <= k32) {
        const auto lo = static_cast<std::uint32_t>(range.lo);
        const auto hi = static_cast<std::uint32_t>(range.hi);
        std::uniform_int_distribution<std::uint32_t> narrow(lo, hi);
        for (int i = 0; i < 5000; ++i) {
          ASSERT_EQ(uniform_uint32(ours, lo, hi), narrow(theirs)) << lo << ".." << hi;
        }
        EXPECT_EQ(ours, theirs);
      }
    }
  }
}

TEST(UniformInteger, SignedRangesMatchTheStandardLibrary) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // kMin to kMax has a span of 4294967295, which overflows a signed 32-bit subtraction, so the
  // width must be computed unsigned.
  const std::vector<std::pair<std::int32_t, std::int32_t>> ranges = {
      {-5, 5}, {-1000000, 3}, {kMin, kMax}, {kMin, kMin + 1}, {kMax - 2, kMax}, {-7, -7}};
  for (const std::uint32_t seed : kSeeds) {
    for (const auto& [lo, hi] : ranges) {
      Engine ours(seed);
      Engine theirs(seed);
      std::uniform_int_distribution<std::int32_t> distribution(lo, hi);
      for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(uniform_int(ours, lo, hi), distribution(theirs)) << lo << ".." << hi;
      EXPECT_EQ(ours, theirs);
    }
  }
}

TEST(UniformInteger, SingleValueRangeConsumesOneOutput) {
  Engine engine(3);
  Engine reference(3);
  EXPECT_EQ(uniform_uint32(engine, 17, 17), 17u);
  EXPECT_EQ(uniform_uint64(engine, 1ull << 50, 1ull << 50), 1ull << 50);
  EXPECT_EQ(uniform_int(engine, -4, -4), -4);
  // One output for each of the three calls: a range with a single value still advances the engine,
  // in the 64-bit version too.
  reference.discard(3);
  EXPECT_EQ(engine, reference);
}

// Paired draws take two swap positions from one output, which needs length squared to fit in 32
// bits: 65535^2 = 4294836225 does, 65536^2 = 2^32 does not.
TEST(Shuffle, MatchesTheStandardLibrary) {
  // 65535 is the longest sequence shuffled with paired draws.
  for (const std::size_t length : {0u, 1u, 2u, 3u, 10u, 11u, 1000u, 65535u, 65536u, 100001u}) {
    for (const std::uint32_t seed : kSeeds) {
      std::vector<std::int32_t> ours(length);
      std::iota(ours.begin(), ours.end(), 0);
      std::vector<std::int32_t> theirs = ours;
      Engine our_engine(seed);
      Engine their_engine(seed);
      // Later rounds start from shuffled data and an advanced engine, so a slip in the number of
      // outputs used would surface in the next round.
      for (int round = 0; round < 3; ++round) {
        shuffle(ours, our_engine);
        std::shuffle(theirs.begin(), theirs.end(), their_engine);
        ASSERT_EQ(ours, theirs) << "length " << length << " seed " << seed;
      }
      EXPECT_EQ(our_engine, their_engine);
    }
  }
}

TEST(Shuffle, ShortSequencesConsumeWhatTheyNeed) {
  Engine engine(11);
  Engine reference(11);
  std::vector<std::int32_t> one = {5};
  shuffle(one, engine);
  EXPECT_EQ(one, std::vector<std::int32_t>{5});
  EXPECT_EQ(engine, reference);

  std::vector<std::int32_t> two = {1, 2};
  shuffle(two, engine);
  reference.discard(1);
  EXPECT_EQ(engine, reference);
  // Which order comes out depends on the seed, so both are accepted; only the cost of one output
  // is fixed.
  EXPECT_TRUE(two == (std::vector<std::int32_t>{1, 2}) || two == (std::vector<std::int32_t>{2, 1}));
}

TEST(NormalDeviate, MatchesAFreshStandardNormalPerDraw) {
  for (const double sigma : {1.0, 0.05, 3.7}) {
    for (const std::uint32_t seed : kSeeds) {
      Engine ours(seed);
      Engine theirs(seed);
      for (int i = 0; i < 50000; ++i) {
        // A new distribution for every draw is essential: deviates are made in pairs, and a kept
        // object would return its stored second one without touching the engine.
        std::normal_distribution<double> normal(0.0, sigma);
        ASSERT_EQ(normal_deviate(ours, sigma), normal(theirs)) << sigma << " " << seed << " " << i;
      }
      EXPECT_EQ(ours, theirs);
    }
  }
}

TEST(NormalDeviate, ConsumesAMultipleOfFourOutputs) {
  Engine engine(77);
  Engine follower(77);
  for (int i = 0; i < 1000; ++i) {
    normal_deviate(engine, 1.0);
    int groups = 0;
    // One attempt uses two uniforms, or four outputs, and rejected attempts repeat. The follower
    // catches up four at a time, and the cap of 64 ends the loop should the states never meet.
    while (follower != engine && groups < 64) {
      follower.discard(4);
      ++groups;
    }
    ASSERT_EQ(follower, engine) << i;
    // At least one group per call shows that no deviate is carried over from the call before.
    ASSERT_GE(groups, 1);
  }
}

}  // namespace
}  // namespace vorn
