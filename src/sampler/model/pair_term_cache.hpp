#pragma once
// The H_M terms of between-group pairs, by (edge count, product of the two
// group sizes), for one density and concentration at a time. Single-node
// moves rescore every pair of the groups they touch, and the same few
// (count, size product) values come back again and again, so the logarithms
// behind each term are computed once. Direct-mapped: a clash replaces the
// entry. Every value is the double its computation gives, so results do not
// depend on what the cache held.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class PairTermCache {
 public:
  // Forgets every value (the density or concentration changed).
  void clear() { ++generation_; }

  template <typename Compute>
  double get(std::int32_t count, std::int64_t size_product, Compute&& compute) {
    if (entries_.empty()) entries_.resize(kSize);
    const auto key =
        static_cast<std::uint64_t>(size_product) * 0x9E3779B97F4A7C15ull ^
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * 0xC2B2AE3D27D4EB4Full;
    Entry& entry = entries_[static_cast<std::size_t>(key >> (64 - kBits))];
    if (entry.generation != generation_ || entry.count != count ||
        entry.size_product != size_product) {
      entry.generation = generation_;
      entry.count = count;
      entry.size_product = size_product;
      entry.value = compute();
    }
    return entry.value;
  }

 private:
  static constexpr int kBits = 15;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  struct Entry {
    std::int64_t size_product = -1;
    std::int32_t count = -1;
    std::uint32_t generation = 0;
    double value = 0.0;
  };
  std::vector<Entry> entries_;
  std::uint32_t generation_ = 1;
};

}  // namespace vorn
