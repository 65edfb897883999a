#pragma once
// log_neg_binom for the many counts that one sampler scores under the same
// concentration. The parts that depend only on the concentration (c ln c) and
// on it and the count (ln C(c + k - 1, k), three lgamma calls) are kept, each
// the very double log_neg_binom computes, so every result is bit-identical to
// log_neg_binom's. The memo follows the concentration it is asked about: a
// change of concentration starts a fresh table without clearing the old one,
// and the previous concentration's table is kept, since a rejected parameter
// move comes straight back to it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric/neg_binom_form.hpp"

namespace vorn {

class NegBinomMemo {
 public:
  // log_neg_binom(k, mean, concentration) with k = twice_count / 2, an integer
  // or a half-integer (diagonal counts hold every edge twice).
  double log_probability(std::int64_t twice_count, double mean, double concentration) {
    const double k = static_cast<double>(twice_count) * 0.5;
    Table* table = nullptr;
    const auto table_of = [&](double clamped) -> Table& {
      if (table == nullptr) table = &table_for(clamped);
      return *table;
    };
    return neg_binom::log_probability(
        k, mean, concentration, [&](double c) { return table_of(c).count_term(twice_count, k); },
        [&](double c) { return table_of(c).scale_term; },
        [&] { return log_k_factorial(twice_count, k); });
  }

  // log_probability(twice_count, ...) - log_probability(0, ...), computed
  // directly (see neg_binom::log_ratio_to_zero).
  double log_ratio_to_zero(std::int64_t twice_count, double mean, double concentration) {
    const double k = static_cast<double>(twice_count) * 0.5;
    return neg_binom::log_ratio_to_zero(
        k, mean, concentration, [&](double c) { return table_for(c).count_term(twice_count, k); },
        [&] { return log_k_factorial(twice_count, k); });
  }

 private:
  static constexpr std::size_t kTableSize = 4096;
  static constexpr int kCountBits = 34;
  static constexpr std::uint64_t kMaxGeneration = (std::uint64_t{1} << (64 - kCountBits)) - 1;

  struct Entry {
    std::uint64_t tag = 0;  // generation and count of the value held; 0: empty
    double value = 0.0;
  };
  // Count terms of one concentration, direct-mapped by count: the counts of a
  // sampler's group pairs drift by small steps, so neighbouring counts rarely
  // collide.
  struct Table {
    double concentration = -1.0;  // below every valid concentration: unused
    double scale_term = 0.0;
    std::uint64_t generation = 0;
    std::vector<Entry> entries;

    void start(double new_concentration);
    double count_term(std::int64_t twice_count, double k) {
      const Entry& entry = entries[static_cast<std::size_t>(twice_count) % kTableSize];
      return entry.tag == tag(twice_count) ? entry.value : fill(twice_count, k);
    }
    // Counts below 2^33 (twice a 32-bit count) leave the bits above for the generation.
    std::uint64_t tag(std::int64_t twice_count) const {
      return (generation << kCountBits) | static_cast<std::uint64_t>(twice_count);
    }
    double fill(std::int64_t twice_count, double k);
  };

  Table& table_for(double concentration) {
    return tables_[current_].concentration == concentration ? tables_[current_]
                                                            : switch_table(concentration);
  }
  Table& switch_table(double concentration);
  static double log_k_factorial(std::int64_t twice_count, double k);

  std::array<Table, 2> tables_;
  std::size_t current_ = 0;
};

}  // namespace vorn
