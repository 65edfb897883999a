/*
 * Keeps the pieces of the entropy terms between moves and recomputes only those gone stale.
 * Staleness shows in a validity flag, the group count and the parameters saved at the last
 * rebuild, while append_group and swap_groups edit the stored pieces in place, in step with the
 * sampler's own group changes. The group-size histogram and the buffers a move is scored in are
 * prepared here too.
 */
#include "sampler/caches.hpp"

#include <algorithm>
#include <utility>

#include "sampler/mcmc.hpp"
#include "sampler/model/index.hpp"
#include "sampler/terms.hpp"

namespace vorn {
namespace {

constexpr std::size_t kMinStride = 16;

template <class Value>
void fit(std::vector<Value>& values, std::size_t size) {
  // Never shrinks and leaves existing entries alone, so a buffer that is zero between uses is
  // still zero after growing.
  if (values.size() < size) values.resize(size, Value{});
}

}  // namespace

void StatePieces::bring_up_to_date(const MCMC& s) {
  // Only the group count and the parameters are compared, so a change of edge counts or sizes goes
  // unnoticed here: whoever makes it must set the affected pieces or call invalidate.
  if (!valid_ || groups_ != s.num_groups) {
    groups_ = s.num_groups;
    reserve(at(groups_));
    rebuild_h_m(s);
    rebuild_h_a(s);
    rebuild_h_k(s);
    valid_ = true;
    return;
  }
  if (!h_m_current(s)) rebuild_h_m(s);
  if (degree_correction_concentration_ != s.degree_correction_concentration) rebuild_h_k(s);
}

const SizeHistogram& KeptGroupSizes::recount(const MCMC& s) {
  histogram_.clear(s.num_nodes);
  for (std::int32_t r = 0; r < s.num_groups; ++r) histogram_.add(s.node_counts[at(r)], 1);
  kept_ = true;
  return histogram_;
}

void StatePieces::release() {
  invalidate();
  if (stride_ == 0) return;
  pairs_ = {};
  h_k_ = {};
  stride_ = 0;
}

void StatePieces::append_group() {
  if (!valid_) return;
  reserve(at(groups_) + 1);
  ++groups_;
}

bool StatePieces::h_m_current(const MCMC& s) const {
  return density_in_ == s.density_in && density_out_ == s.density_out &&
         concentration_in_ == s.concentration_in && concentration_out_ == s.concentration_out;
}

void StatePieces::swap_groups(const MCMC& s, std::int32_t a, std::int32_t b) {
  if (!valid_ || a == b) return;
  for (std::int32_t r = 0; r < groups_; ++r) std::swap(pairs_[index(a, r)], pairs_[index(b, r)]);
  // Swapping columns after rows carries the diagonal along: the piece at (a, a) ends at (b, b).
  for (std::int32_t r = 0; r < groups_; ++r) std::swap(pairs_[index(r, a)], pairs_[index(r, b)]);
  std::swap(h_k_[at(a)], h_k_[at(b)]);
  // With changed parameters this is left out, as the next bring_up_to_date rebuilds every H_M
  // piece anyway.
  if (h_m_current(s)) {
    rebuild_h_m_row(s, a);
    rebuild_h_m_row(s, b);
  }
}

// Grows the pair matrices to hold `groups` groups, keeping what they hold.
void StatePieces::reserve(std::size_t groups) {
  if (groups <= stride_) return;
  // Doubling up to the cap of 256 spares a reallocation per added group: a 17th group takes the
  // stride from 16 to 32, while asking for 257 at stride 256 gives exactly 257.
  const std::size_t stride = std::max(groups, std::min(std::max(2 * stride_, kMinStride),
                                                       static_cast<std::size_t>(kMaxPieceGroups)));
  std::vector<Pair> grown(stride * stride, Pair{0.0, 0.0});
  // The row length changes, so rows are copied one by one: at strides 16 and 32, row 1 moves from
  // offset 16 to 32.
  for (std::size_t r = 0; r < stride_; ++r) {
    std::copy_n(pairs_.begin() + static_cast<std::ptrdiff_t>(r * stride_), stride_,
                grown.begin() + static_cast<std::ptrdiff_t>(r * stride));
  }
  pairs_ = std::move(grown);
  h_k_.resize(stride, 0.0);
  stride_ = stride;
}

const std::int32_t* StatePieces::spread_row(const MCMC& s, std::int32_t r) {
  fit(counts_, at(groups_) + 1);
  std::fill_n(counts_.begin(), groups_ + 1, 0);
  s.edge_counts[at(r)].spread(counts_.data(), 0, groups_);
  return counts_.data();
}

void StatePieces::rebuild_h_m(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) {
    const std::int32_t* const counts = spread_row(s, r);
    const std::int32_t n_r = s.node_counts[at(r)];
    for (std::int32_t g = r; g < groups_; ++g)
      pairs_[index(r, g)].h_m = pairs_[index(g, r)].h_m =
          h_m_pair_piece(s, counts[g], r, n_r, g, s.node_counts[at(g)]);
  }
  density_in_ = s.density_in;
  density_out_ = s.density_out;
  concentration_in_ = s.concentration_in;
  concentration_out_ = s.concentration_out;
}

void StatePieces::rebuild_h_m_row(const MCMC& s, std::int32_t g) {
  // The counts are symmetric: row g holds the count of every pair (r, g).
  const std::int32_t* const counts = spread_row(s, g);
  const std::int32_t n_g = s.node_counts[at(g)];
  for (std::int32_t r = 0; r < groups_; ++r)
    pairs_[index(r, g)].h_m = pairs_[index(g, r)].h_m =
        h_m_pair_piece(s, counts[r], r, s.node_counts[at(r)], g, n_g);
}

// No density or concentration enters these pieces, so none is recorded and a parameter change
// leaves them valid.
void StatePieces::rebuild_h_a(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) {
    const std::int32_t* const counts = spread_row(s, r);
    for (std::int32_t g = r; g < groups_; ++g)
      pairs_[index(r, g)].h_a = pairs_[index(g, r)].h_a = h_a_pair_piece(counts[g], r, g);
  }
}

void StatePieces::rebuild_h_k(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) h_k_[at(r)] = h_k_piece(s, r);
  degree_correction_concentration_ = s.degree_correction_concentration;
}

void NodeMoveScratch::make_room(std::size_t groups) {
  fit(neighbour_counts, groups);
  fit(from_counts, groups);
  fit(to_counts, groups);
  fit(row_a, groups);
  fit(row_t, groups);
  fit(listed, groups);
  fit(touched, groups);
  for (auto* row : {&from_h_m, &to_h_m, &from_h_a, &to_h_a}) fit(*row, groups);
}

}  // namespace vorn
