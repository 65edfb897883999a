#pragma once
// The weight sums of every pair of groups that has edges, the diagonal pair
// (r, r) included, with the pair's term under the weight model, so that a
// move scores only the terms it would change to: an open-addressing hash map
// keyed by the unordered pair,
// with linear probing and backward-shift deletion. A pair whose edge count
// reaches 0 is removed, so the map holds as many entries as the block graph
// has non-zero cells. It never shrinks: it is only looked up, never walked,
// and a chain that has reached its working size adds and removes pairs
// without allocating.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sampler/model/weight_model.hpp"

namespace vorn {

class PairWeightTable {
 public:
  // A pair's sums and its term (0 for a pair without edges).
  struct Entry {
    WeightSums sums;
    double term = 0.0;
  };

  WeightSums get(std::int32_t r, std::int32_t s) const { return entry(r, s).sums; }
  Entry entry(std::int32_t r, std::int32_t s) const {
    if (slots_.empty()) return {};
    const std::uint64_t key = key_of(r, s);
    for (std::size_t i = home(key);; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.key == key) return slot.entry;
      if (slot.key == kEmpty) return {};
    }
  }

  // Adds `delta` to the sums of pair (r, s) and scores them under `model`; a
  // pair left without edges goes.
  void add(std::int32_t r, std::int32_t s, const WeightSums& delta, const WeightModel& model) {
    Entry* entry = add(r, s, delta);
    if (entry != nullptr) entry->term = model.pair_term(entry->sums);
  }

  // Scores every pair under `model`, after a run of unscored additions.
  void score(const WeightModel& model) {
    for (Slot& slot : slots_) {
      if (slot.key != kEmpty) slot.entry.term = model.pair_term(slot.entry.sums);
    }
  }

  // Adds `delta` to the sums of pair (r, s), leaving its term as it was; a
  // pair left without edges goes. Returns the pair's entry, nullptr when it
  // went (or nothing was added).
  Entry* add(std::int32_t r, std::int32_t s, const WeightSums& delta) {
    if (delta.edges == 0 && delta.sum == 0.0 && delta.sum_squares == 0.0) return nullptr;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::uint64_t key = key_of(r, s);
    for (std::size_t i = home(key);; i = next(i)) {
      Slot& slot = slots_[i];
      if (slot.key == key) {
        slot.entry.sums += delta;
        if (slot.entry.sums.edges != 0) return &slot.entry;
        erase_at(i);
        return nullptr;
      }
      if (slot.key == kEmpty) {
        slot.key = key;
        slot.entry = Entry{delta, 0.0};
        ++size_;
        return &slot.entry;
      }
    }
  }

  // Removes every pair, keeping the storage.
  void clear() {
    for (Slot& slot : slots_) slot = Slot{};
    size_ = 0;
  }

  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Slot {
    std::uint64_t key = kEmpty;
    Entry entry;
  };

  static std::uint64_t key_of(std::int32_t r, std::int32_t s) {
    const auto a = static_cast<std::uint32_t>(r < s ? r : s);
    const auto b = static_cast<std::uint32_t>(r < s ? s : r);
    return (std::uint64_t{a} << 32) | b;
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.key == kEmpty) continue;
      std::size_t i = home(slot.key);
      while (slots_[i].key != kEmpty) i = next(i);
      slots_[i] = slot;
      ++size_;
    }
  }

  // Backward-shift deletion: later entries of the run move up into the hole
  // unless their home lies cyclically after it.
  void erase_at(std::size_t hole) {
    --size_;
    for (std::size_t i = next(hole);; i = next(i)) {
      Slot& slot = slots_[i];
      if (slot.key == kEmpty) break;
      const std::size_t h = home(slot.key);
      const bool stays = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
      if (stays) continue;
      slots_[hole] = slot;
      hole = i;
    }
    slots_[hole] = Slot{};
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace vorn
