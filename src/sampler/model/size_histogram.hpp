#pragma once
// How many groups have each size, and the sizes present. A term that depends
// on two groups' sizes alone (the H_M term of a group pair without edges) is
// summed per pair of distinct sizes with multiplicities instead of per pair of
// groups: groups are many when the sizes present are few.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class SizeHistogram {
 public:
  // No groups, and room for sizes up to max_size.
  void reset(std::int32_t max_size) {
    distinct_.clear();
    multiplicity_.assign(slot(max_size) + 1, 0);
    position_.assign(slot(max_size) + 1, -1);
  }
  // No groups, in the time of the sizes present; room kept, and made for
  // sizes up to max_size.
  void clear(std::int32_t max_size) {
    for (const std::int32_t size : distinct_) {
      multiplicity_[slot(size)] = 0;
      position_[slot(size)] = -1;
    }
    distinct_.clear();
    if (multiplicity_.size() <= slot(max_size)) {
      multiplicity_.resize(slot(max_size) + 1, 0);
      position_.resize(slot(max_size) + 1, -1);
    }
  }

  // `multiplicity` more (or, negative, fewer) groups of `size`; size 0 is not counted.
  void add(std::int32_t size, std::int32_t multiplicity) {
    if (size == 0) return;
    std::int32_t& count = multiplicity_[slot(size)];
    if (count == 0) {
      position_[slot(size)] = static_cast<std::int32_t>(distinct_.size());
      distinct_.push_back(size);
    }
    count += multiplicity;
    if (count == 0) {
      const std::int32_t where = position_[slot(size)];
      distinct_[slot(where)] = distinct_.back();
      position_[slot(distinct_.back())] = where;
      distinct_.pop_back();
      position_[slot(size)] = -1;
    }
  }

  std::int32_t multiplicity(std::int32_t size) const { return multiplicity_[slot(size)]; }
  // The sizes present, each once, in no particular order.
  const std::vector<std::int32_t>& distinct() const { return distinct_; }

  // The sum of term(m, l) over all unordered pairs of two different groups,
  // m and l their sizes (m == l for two groups of one size), leaving out
  // left_out(i, j) of the pairs of the sizes distinct()[i] and distinct()[j], i <= j.
  template <class Term, class LeftOut>
  double sum_over_pairs(Term term, LeftOut left_out) const {
    double total = 0.0;
    for (std::size_t a = 0; a < distinct_.size(); ++a) {
      const std::int32_t m = distinct_[a];
      const double count = multiplicity_[slot(m)];
      add_pairs(total, 0.5 * count * (count - 1.0) - left_out(a, a), term, m, m);
      for (std::size_t b = a + 1; b < distinct_.size(); ++b) {
        const std::int32_t l = distinct_[b];
        add_pairs(total, count * multiplicity_[slot(l)] - left_out(a, b), term, m, l);
      }
    }
    return total;
  }
  template <class Term>
  double sum_over_pairs(Term term) const {
    return sum_over_pairs(term, [](std::size_t, std::size_t) { return 0.0; });
  }
  // Where `size`, which is present, stands in distinct().
  std::size_t index_of(std::int32_t size) const { return slot(position_[slot(size)]); }

 private:
  static std::size_t slot(std::int32_t size) { return static_cast<std::size_t>(size); }
  // No pair of the two sizes adds nothing, even where the term itself is not
  // a number (a density that is not set).
  template <class Term>
  static void add_pairs(double& total, double pairs, Term& term, std::int32_t m, std::int32_t l) {
    if (pairs != 0) total += pairs * term(m, l);
  }

  std::vector<std::int32_t> multiplicity_;  // by size
  std::vector<std::int32_t> position_;      // by size: where it is in distinct_, -1 when absent
  std::vector<std::int32_t> distinct_;
};

}  // namespace vorn
