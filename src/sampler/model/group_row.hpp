#pragma once
// The edge counts of one group towards the other groups: an open-addressing
// hash map group -> count with linear probing and backward-shift deletion.
// Only non-zero counts are held. The table shrinks when most of its entries
// have gone, since a walk over the row reads every slot of the table: a
// group that once faced thousands of groups (a hub's, early in a chain) would
// otherwise cost as much to read as then. Its storage is kept all the same,
// tables shrinking and growing again inside it, so a chain that has reached
// its working size moves nodes without allocating.

#include <algorithm>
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
    if (capacity_ == 0) return 0;
    for (std::size_t i = home(group);; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.group == group) return slot.count;
      if (slot.group == kEmpty) return 0;
    }
  }

  // Adds `delta` to the count of `group`; a count that reaches 0 is removed.
  void add(std::int32_t group, std::int32_t delta) {
    if (delta == 0) return;
    if ((size_ + 1) * 4 > capacity_ * 3) grow();
    std::size_t i = home(group);
    for (;; i = next(i)) {
      Slot& slot = slots_[i];
      if (slot.group == group) {
        slot.count += delta;
        if (slot.count == 0) {
          erase_at(i);
          if (capacity_ > kSmallestTable * 4 && size_ * 16 < capacity_) rehash(capacity_ / 4);
        }
        return;
      }
      if (slot.group == kEmpty) {
        slot = Slot{group, delta};
        ++size_;
        return;
      }
    }
  }

  // Slots in the table: a walk over the row reads this many.
  std::size_t capacity() const { return capacity_; }

  // Exchanges the counts of groups `a` and `b`.
  void swap_counts(std::int32_t a, std::int32_t b) {
    const std::int32_t count_a = get(a);
    const std::int32_t count_b = get(b);
    // An entry that goes is taken out before one comes in, so the table
    // never needs room for both.
    if (count_b == 0) {
      add(a, -count_a);
      add(b, count_a);
    } else {
      add(b, count_a - count_b);
      add(a, count_b - count_a);
    }
  }

  std::size_t size() const { return size_; }
  // Room for `entries` without growing. Another row's entries come in the
  // order of their slots, which is the order of their homes: added one by one
  // to a table still growing, they would pile into one run at its start and
  // each addition would probe the whole run.
  void reserve(std::size_t entries) {
    std::size_t capacity = capacity_ == 0 ? kSmallestTable : capacity_;
    while ((entries + 1) * 4 > capacity * 3) capacity *= 2;
    if (capacity != capacity_) rehash(capacity);
  }
  void clear() {
    std::fill_n(slots_.begin(), capacity_, Slot{});
    size_ = 0;
    if (capacity_ > kSmallestTable) use_table(kSmallestTable);
  }

  // Calls f(group, count) for every entry. `f` must not change the row.
  template <typename F>
  void for_each(F&& f) const {
    if (size_ == 0) return;
    for (std::size_t i = 0; i < capacity_; ++i) {
      const Slot& slot = slots_[i];
      if (slot.group != kEmpty) f(slot.group, slot.count);
    }
  }

  // Writes the count of every entry with from <= group < sink into
  // dense[group], and everything else, the empty slots too, into dense[sink]:
  // without a branch per slot, as reading a row in column order needs.
  void spread(std::int32_t* dense, std::int32_t from, std::int32_t sink) const {
    // One unsigned comparison tells both bounds (an empty slot's -1 included).
    const auto width = static_cast<std::uint32_t>(sink - from);
    for (std::size_t i = 0; i < capacity_; ++i) {
      const Slot& slot = slots_[i];
      const auto offset = static_cast<std::uint32_t>(slot.group - from);
      dense[from + static_cast<std::int32_t>(offset < width ? offset : width)] = slot.count;
    }
  }

  // Equal entries, whatever the table's size and layout.
  friend bool operator==(const GroupRow& x, const GroupRow& y) {
    if (x.size_ != y.size_) return false;
    bool equal = true;
    x.for_each(
        [&](std::int32_t group, std::int32_t count) { equal = equal && y.get(group) == count; });
    return equal;
  }

 private:
  std::size_t home(std::int32_t group) const {
    // Fibonacci hashing: consecutive group numbers spread over the table.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(group)) * 0x9E3779B97F4A7C15ull) >>
        shift_);
  }
  std::size_t next(std::size_t i) const { return (i + 1) & (capacity_ - 1); }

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

  void grow() { rehash(capacity_ == 0 ? kSmallestTable : capacity_ * 2); }

  // A table of `capacity` slots (a power of two with room for every entry).
  // The entries wait at the end of the storage while the table is rebuilt at
  // its start, when the storage holds both; otherwise it is reallocated.
  void rehash(std::size_t capacity) {
    std::size_t live = 0;
    for (std::size_t i = 0; i < capacity_; ++i) {
      if (slots_[i].group != kEmpty) slots_[live++] = slots_[i];
    }
    std::vector<Slot> fresh;
    const Slot* waiting = nullptr;
    if (slots_.size() >= capacity + live) {
      std::copy_backward(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(live),
                         slots_.end());
      waiting = slots_.data() + (slots_.size() - live);
      std::fill_n(slots_.begin(), capacity, Slot{});
    } else {
      fresh.assign(capacity, Slot{});
      fresh.swap(slots_);
      waiting = fresh.data();
    }
    use_table(capacity);
    size_ = live;
    for (std::size_t j = 0; j < live; ++j) {
      std::size_t i = home(waiting[j].group);
      while (slots_[i].group != kEmpty) i = next(i);
      slots_[i] = waiting[j];
    }
  }

  // Takes slots_[0, capacity) as the table, for `home` and `next`.
  void use_table(std::size_t capacity) {
    capacity_ = capacity;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
  }

  // The smallest table, which a clear leaves.
  static constexpr std::size_t kSmallestTable = 4;

  std::vector<Slot> slots_;  // the table is slots_[0, capacity_)
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  int shift_ = 64;
};

// Sorting a row's entry costs about as much as reading this many slots of a
// dense row: a row is sorted into column order only when it is this much
// shorter than the dense row.
inline constexpr std::size_t kSortCostInSlots = 16;

// Visits the entries of rows in increasing group order, as a pass along a
// dense row finds them, so that sums over a row add in that order. A row
// with few entries for its length is sorted; otherwise it is spread over a
// dense scratch row and read along it.
class ColumnOrder {
 public:
  // Calls visit(group, count) for the entries of `row` with from <= group < end.
  template <typename Visit>
  void visit(const GroupRow& row, std::int32_t from, std::int32_t end, Visit&& visit) {
    if (from >= end) return;
    const auto length = static_cast<std::size_t>(end - from);
    if (row.size() * kSortCostInSlots < length) {
      sorted_.clear();
      row.for_each([&](std::int32_t group, std::int32_t count) {
        if (group >= from && group < end) sorted_.push_back({group, count});
      });
      std::sort(sorted_.begin(), sorted_.end(),
                [](const GroupRow::Slot& x, const GroupRow::Slot& y) { return x.group < y.group; });
      for (const GroupRow::Slot& entry : sorted_) visit(entry.group, entry.count);
      return;
    }
    if (dense_.size() <= static_cast<std::size_t>(end)) {
      dense_.resize(static_cast<std::size_t>(end) + 1, 0);
    }
    row.spread(dense_.data(), from, end);
    dense_[static_cast<std::size_t>(end)] = 0;
    for (std::int32_t group = from; group < end; ++group) {
      std::int32_t& count = dense_[static_cast<std::size_t>(group)];
      if (count != 0) {
        visit(group, count);
        count = 0;
      }
    }
  }

 private:
  std::vector<std::int32_t> dense_;  // zero between visits; one slot past the row takes the rest
  std::vector<GroupRow::Slot> sorted_;
};

// Rows 0 .. n - 1 of a symmetric group-pair count matrix held as rows, as the
// dense n x n matrix; entries outside it are left out.
inline std::vector<std::vector<std::int32_t>> dense_counts(const std::vector<GroupRow>& rows) {
  const std::size_t n = rows.size();
  std::vector<std::vector<std::int32_t>> dense(n, std::vector<std::int32_t>(n, 0));
  for (std::size_t r = 0; r < n; ++r) {
    rows[r].for_each([&](std::int32_t group, std::int32_t count) {
      if (group >= 0 && static_cast<std::size_t>(group) < n)
        dense[r][static_cast<std::size_t>(group)] = count;
    });
  }
  return dense;
}

}  // namespace vorn
