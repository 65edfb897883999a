#pragma once
// The per-thread random source and the exact draw constructions built on it.
// Every construction is written out here (not taken from <random>'s
// distributions) so that a seed yields the same draws with any standard library.

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace vorn {

using Engine = std::mt19937;

// The calling thread's engine, created on the thread's first use and seeded
// with one value read from the system random device.
Engine& rng();

// Restarts the calling thread's engine with the standard single-value seeding.
void reseed_rng(std::uint32_t seed);

// Uniform real in [a, b) from two engine outputs.
struct UniformReal {
  double a = 0.0;
  double b = 1.0;
  double operator()(Engine& engine) const;
};
inline constexpr UniformReal uniform_random{0.0, 1.0};

// Uniform integer in the closed range [lo, hi] (range taken as unsigned).
std::uint32_t uniform_uint32(Engine& engine, std::uint32_t lo, std::uint32_t hi);
std::uint64_t uniform_uint64(Engine& engine, std::uint64_t lo, std::uint64_t hi);
// Signed convenience form over the 32-bit construction; requires lo <= hi.
std::int32_t uniform_int(Engine& engine, std::int32_t lo, std::int32_t hi);

// Fisher-Yates shuffle with paired draws.
void shuffle(std::vector<std::int32_t>& values, Engine& engine);

// Polar normal deviate with mean 0 and standard deviation sigma; the method's
// second deviate is discarded.
double normal_deviate(Engine& engine, double sigma);

}  // namespace vorn
