#include "numeric/neg_binom_memo.hpp"

#include <limits>

#include "numeric/log_combinatorics.hpp"
#include "numeric/neg_binom_count_term.hpp"

namespace vorn {

namespace {

constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();

}  // namespace

void NegBinomMemo::Table::start(double new_concentration) {
  concentration = new_concentration;
  scale_term = neg_binom::scale_term(new_concentration);
  if (entries.empty()) {
    entries.resize(kTableSize);
  }
  // A new generation empties the table without touching it; only when the
  // generations run out are the entries cleared.
  if (++generation > kMaxGeneration) {
    entries.assign(kTableSize, Entry{});
    generation = 1;
  }
}

double NegBinomMemo::Table::fill(std::int64_t twice_count, double k) {
  Entry& entry = entries[static_cast<std::size_t>(twice_count) % kTableSize];
  entry.tag = tag(twice_count);
  entry.value = neg_binom::log_count_term(concentration, k);
  return entry.value;
}

NegBinomMemo::Table& NegBinomMemo::switch_table(double concentration) {
  current_ = 1 - current_;
  Table& table = tables_[current_];
  if (table.concentration != concentration) {
    table.start(concentration);
  }
  return table;
}

// ln k! from the factorial table when k is whole: the same double as lgamma(1 + k).
double NegBinomMemo::log_k_factorial(std::int64_t twice_count, double k) {
  return twice_count % 2 == 0 && twice_count / 2 <= kMaxInt
             ? log_factorial(static_cast<int>(twice_count / 2))
             : log_gamma(1 + k);
}

}  // namespace vorn
