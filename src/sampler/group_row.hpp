#pragma once
// The edge counts of one group towards the other groups: an open-addressing
// hash map group -> count with linear probing and backward-shift deletion.
// Only non-zero counts are held. Its storage is kept when entries go, so a
// chain that has reached its working size moves nodes without allocating.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class GroupRow {
 public:
  struct Slot {
    std::int32_t group = kEmpty;
    std::int32_t count = 0;
  };
  static constexpr std::int32_t kEmpty = -1;

  std::int32_t get(std::int32_t group) const {
    if (slots_.empty()) return 0;
    for (std::size_t i = home(group);; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.group == group) return slot.count;
      if (slot.group == kEmpty) return 0;
    }
  }

  // Adds `delta` to the count of `group`; a count that reaches 0 is removed.
  void add(std::int32_t group, std::int32_t delta) {
    if (delta == 0) return;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    std::size_t i = home(group);
    for (;; i = next(i)) {
      Slot& slot = slots_[i];
      if (slot.group == group) {
        slot.count += delta;
        if (slot.count == 0) erase_at(i);
        return;
      }
      if (slot.group == kEmpty) {
        slot = Slot{group, delta};
        ++size_;
        return;
      }
    }
  }

  std::size_t size() const { return size_; }
  void clear() {
    for (Slot& slot : slots_) slot = Slot{};
    size_ = 0;
  }

  // Calls f(group, count) for every entry. `f` must not change the row.
  template <typename F>
  void for_each(F&& f) const {
    if (size_ == 0) return;
    for (const Slot& slot : slots_) {
      if (slot.group != kEmpty) f(slot.group, slot.count);
    }
  }

 private:
  std::size_t home(std::int32_t group) const {
    // Fibonacci hashing: consecutive group numbers spread over the table.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(group)) * 0x9E3779B97F4A7C15ull) >>
        shift_);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void erase_at(std::size_t hole) {
    --size_;
    // Backward shift: later entries of the probe run move up into the hole,
    // so lookups never need tombstones.
    for (std::size_t i = next(hole);; i = next(i)) {
      const Slot slot = slots_[i];
      if (slot.group == kEmpty) break;
      const std::size_t want = home(slot.group);
      const bool movable = hole <= i ? (want <= hole || want > i) : (want <= hole && want > i);
      if (movable) {
        slots_[hole] = slot;
        hole = i;
      }
    }
    slots_[hole] = Slot{};
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 4 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.group != kEmpty) add(slot.group, slot.count);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace vorn
