/*
 * Turns 32-bit engine outputs into uniform reals, bounded integers, shuffles and normal deviates.
 * Each thread owns one engine, and a draw depends on how many outputs earlier draws took from it.
 * The number and order of engine calls is therefore part of the result: adding, dropping or
 * swapping one shifts the draws that follow under the same seed.
 */
#include "numeric/random.hpp"

#include <cmath>
#include <limits>
#include <mutex>

namespace vorn {

namespace {

constexpr std::uint32_t kMaxOutput = std::numeric_limits<std::uint32_t>::max();
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoToMinus64 = 0x1p-64;
constexpr double kBelowOne = 0x1.fffffffffffffp-1;  // 1 - 2^-53

// The device is opened once and read once per thread; reads are serialised.
std::uint32_t seed_from_device() {
  static std::mutex device_mutex;
  const std::lock_guard<std::mutex> lock(device_mutex);
  static std::random_device device("default");
  return device();
}

}  // namespace

Engine& rng() {
  thread_local Engine engine(seed_from_device());
  return engine;
}

// Other threads keep their state. On a thread's first use the device is still read once before the
// seed replaces its value.
void reseed_rng(std::uint32_t seed) { rng().seed(seed); }

double UniformReal::operator()(Engine& engine) const {
  const double low = static_cast<double>(engine());
  const double high = static_cast<double>(engine());
  // The sum can round up to 2^64 and give u = 1.0; the clamp below keeps the upper end open.
  double u = (low + high * kTwoTo32) * kTwoToMinus64;
  if (u >= 1.0) {
    u = kBelowOne;
  }
  return a + (b - a) * u;
}

std::uint32_t uniform_uint32(Engine& engine, std::uint32_t lo, std::uint32_t hi) {
  const std::uint32_t range = hi - lo;
  // For the full range, count would wrap to 0, so one raw output is used as it is.
  if (range == kMaxOutput) {
    return lo + static_cast<std::uint32_t>(engine());
  }
  // Multiply-and-shift with rejection of the biased low products.
  const std::uint32_t count = range + 1;
  std::uint64_t product = static_cast<std::uint64_t>(engine()) * count;
  // The threshold, 2^32 mod count, is below count, so the division is needed only for a low word
  // under count. For count = 6 the threshold is 4.
  if (static_cast<std::uint32_t>(product) < count) {
    const std::uint32_t threshold = (0u - count) % count;
    while (static_cast<std::uint32_t>(product) < threshold) {
      product = static_cast<std::uint64_t>(engine()) * count;
    }
  }
  return lo + static_cast<std::uint32_t>(product >> 32);
}

std::uint64_t uniform_uint64(Engine& engine, std::uint64_t lo, std::uint64_t hi) {
  const std::uint64_t range = hi - lo;
  if (range <= kMaxOutput) {
    return lo + uniform_uint32(engine, 0, static_cast<std::uint32_t>(range));
  }
  // Compose a high word and one engine output, rejecting values past the range.
  std::uint64_t candidate = 0;
  do {
    const std::uint64_t high = uniform_uint32(engine, 0, static_cast<std::uint32_t>(range >> 32));
    candidate = (high << 32) + static_cast<std::uint64_t>(engine());
  } while (candidate > range);
  return lo + candidate;
}

std::int32_t uniform_int(Engine& engine, std::int32_t lo, std::int32_t hi) {
  // Unsigned arithmetic avoids signed overflow: lo = -2 and hi = 3 give range 5, and adding the
  // draw wraps back to the signed value.
  const auto range = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) +
                                   uniform_uint32(engine, 0, range));
}

void shuffle(std::vector<std::int32_t>& values, Engine& engine) {
  const std::uint64_t length = values.size();
  if (length == 0) {
    return;
  }
  // True from length 65536 on; below that the product of two bounds fits one 32-bit draw.
  if (kMaxOutput / length < length) {
    for (std::uint64_t i = 1; i < length; ++i) {
      std::swap(values[i], values[uniform_uint64(engine, 0, i)]);
    }
    return;
  }
  // Short enough that one draw can pick two swap positions at once.
  std::uint64_t i = 1;
  // An even length leaves an odd number of positions to swap, so position 1 goes alone and the
  // rest pair up.
  if (length % 2 == 0) {
    std::swap(values[1], values[uniform_uint64(engine, 0, 1)]);
    i = 2;
  }
  for (; i < length; i += 2) {
    const std::uint64_t first_bound = i + 1;
    const std::uint64_t second_bound = i + 2;
    // Quotient and remainder of x are independent uniform indices in [0, i] and [0, i + 1]: at i =
    // 1, x = 4 out of 0 .. 5 gives 1 and 1.
    const std::uint64_t x = uniform_uint64(engine, 0, first_bound * second_bound - 1);
    std::swap(values[i], values[x / second_bound]);
    std::swap(values[i + 1], values[x % second_bound]);
  }
}

double normal_deviate(Engine& engine, double sigma) {
  double x = 0.0;
  double y = 0.0;
  double r2 = 0.0;
  // Points outside the unit circle are redrawn so that the direction is uniform; r2 == 0 would
  // divide by zero below.
  do {
    x = 2.0 * uniform_random(engine) - 1.0;
    y = 2.0 * uniform_random(engine) - 1.0;
    r2 = x * x + y * y;
  } while (r2 > 1.0 || r2 == 0.0);
  return y * std::sqrt(-2.0 * std::log(r2) / r2) * sigma;
}

}  // namespace vorn
