/*
 * Holds the pieces of the description-length terms in step with an MCMC state. bring_up_to_date
 * compares the stored group count and parameters with the sampler's and recomputes only what
 * differs, or copies offered H_M pieces computed under the same parameters. Pair pieces are
 * written in both orders, which keeps the matrix symmetric. A change of counts alone is not
 * detected here: the caller has to set the affected pieces or invalidate.
 */
#include "sampler/state_pieces.hpp"

#include <algorithm>
#include <utility>

#include "sampler/mcmc.hpp"
#include "sampler/term_pieces.hpp"

namespace vorn {
namespace {

std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

constexpr std::size_t kMinStride = 16;

}  // namespace

double h_m_piece(const MCMC& s, std::int32_t r, std::int32_t g) {
  const std::int32_t count = s.edge_counts[at(r)][at(g)];
  if (r == g) {
    return pieces::h_m_diagonal(count, s.node_counts[at(r)], s.density_in, s.concentration_in, s.term_cache.within);
  }
  // The mean is the product n_lo * density_out * n_hi, whose rounding can depend on the order of
  // the factors; sorting the indices gives (2, 5) and (5, 2) the same bits.
  const auto [lo, hi] = std::minmax(r, g);
  return pieces::h_m_pair(count, s.node_counts[at(lo)], s.node_counts[at(hi)], s.density_out, s.concentration_out,
                          s.term_cache.between);
}

double h_a_piece(const MCMC& s, std::int32_t r, std::int32_t g) {
  const std::int32_t count = s.edge_counts[at(r)][at(g)];
  return r == g ? pieces::h_a_diagonal(count) : pieces::h_a_pair(count);
}

double h_k_piece(const MCMC& s, std::int32_t r) {
  return pieces::h_k_group(s.edge_counts_sum[at(r)], s.node_counts[at(r)], s.degree_correction_concentration);
}

void StatePieces::bring_up_to_date(const MCMC& s) {
  if (!valid_ || groups_ != s.num_groups) {
    // Set first, because the rebuilds loop up to groups_.
    groups_ = s.num_groups;
    reserve(at(groups_));
    rebuild_h_m(s);
    rebuild_h_a(s);
    rebuild_h_k(s);
    valid_ = true;
    return;
  }
  if (!h_m_current(s)) {
    // Exact equality is intended: after a rejected step the old parameters are back, h_m_current
    // holds and this is not reached.
    const bool offered = offer_open_ && offered_density_in_ == s.density_in &&
                         offered_density_out_ == s.density_out && offered_concentration_in_ == s.concentration_in &&
                         offered_concentration_out_ == s.concentration_out;
    if (offered) {
      take_h_m(s);
    } else {
      rebuild_h_m(s);
    }
  }
  // The H_A_G_k_M_b pieces depend on counts alone, so no parameter change makes them stale.
  if (degree_correction_concentration_ != s.degree_correction_concentration) rebuild_h_k(s);
}

void StatePieces::release() {
  invalidate();
  if (stride_ == 0) return;
  pairs_ = {};
  offered_ = {};
  h_k_ = {};
  stride_ = 0;
}

void StatePieces::append_group() {
  // The new slots hold zeros or leftovers of a dropped group until the caller sets them.
  reserve(at(groups_) + 1);
  ++groups_;
  offer_open_ = false;
}

bool StatePieces::open_offer(const MCMC& s) {
  // Offered pieces are indexed with stride_, so they are taken only while the matrix matches the
  // sampler's groups.
  offer_open_ = valid_ && groups_ == s.num_groups;
  offered_density_in_ = s.density_in;
  offered_density_out_ = s.density_out;
  offered_concentration_in_ = s.concentration_in;
  offered_concentration_out_ = s.concentration_out;
  return offer_open_;
}

bool StatePieces::h_m_current(const MCMC& s) const {
  return density_in_ == s.density_in && density_out_ == s.density_out && concentration_in_ == s.concentration_in &&
         concentration_out_ == s.concentration_out;
}

void StatePieces::take_h_m(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) {
    // Only the upper triangle is offered, so each value is mirrored; every pair r <= g must have
    // been offered by now.
    for (std::int32_t g = r; g < groups_; ++g) pairs_[index(r, g)].h_m = pairs_[index(g, r)].h_m = offered_[index(r, g)];
  }
  density_in_ = s.density_in;
  density_out_ = s.density_out;
  concentration_in_ = s.concentration_in;
  concentration_out_ = s.concentration_out;
}

void StatePieces::swap_groups(const MCMC& s, std::int32_t a, std::int32_t b) {
  if (!valid_ || a == b) return;
  for (std::int32_t r = 0; r < groups_; ++r) std::swap(pairs_[index(a, r)], pairs_[index(b, r)]);
  // Swapping columns after rows brings the diagonal along: the old (b, b) ends at (a, a).
  for (std::int32_t r = 0; r < groups_; ++r) std::swap(pairs_[index(r, a)], pairs_[index(r, b)]);
  std::swap(h_k_[at(a)], h_k_[at(b)]);
  offer_open_ = false;
  // With stale parameters, two fresh rows would be mixed with old ones; bring_up_to_date then
  // rebuilds the whole matrix anyway.
  if (h_m_current(s)) {
    rebuild_h_m_row(s, a);
    rebuild_h_m_row(s, b);
  }
}

// Grows the pair matrices to hold `groups` groups, keeping what they hold.
void StatePieces::reserve(std::size_t groups) {
  if (groups <= stride_) return;
  // Doubling keeps repeated appends cheap: 5 groups get a stride of 16, a 17th raises it to 32.
  // The cap limits only the doubling, so 1025 groups still get 1025.
  const std::size_t stride =
      std::max(groups, std::min(std::max(2 * stride_, kMinStride), static_cast<std::size_t>(kMaxPieceGroups)));
  std::vector<Pair> grown(stride * stride, Pair{0.0, 0.0});
  // Copied row by row, since a wider stride moves each row's start: going from 16 to 32, pair (1,
  // 0) moves from slot 16 to 32.
  for (std::size_t r = 0; r < stride_; ++r) {
    std::copy_n(pairs_.begin() + static_cast<std::ptrdiff_t>(r * stride_), stride_,
                grown.begin() + static_cast<std::ptrdiff_t>(r * stride));
  }
  pairs_ = std::move(grown);
  h_k_.resize(stride, 0.0);
  offered_.assign(stride * stride, 0.0);
  offer_open_ = false;
  stride_ = stride;
}

void StatePieces::rebuild_h_m(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) {
    for (std::int32_t g = r; g < groups_; ++g) pairs_[index(r, g)].h_m = pairs_[index(g, r)].h_m = h_m_piece(s, r, g);
  }
  density_in_ = s.density_in;
  density_out_ = s.density_out;
  concentration_in_ = s.concentration_in;
  concentration_out_ = s.concentration_out;
}

// Leaves the recorded parameters alone, so it may run only while h_m_current holds.
void StatePieces::rebuild_h_m_row(const MCMC& s, std::int32_t g) {
  for (std::int32_t r = 0; r < groups_; ++r) pairs_[index(r, g)].h_m = pairs_[index(g, r)].h_m = h_m_piece(s, r, g);
}

void StatePieces::rebuild_h_a(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) {
    for (std::int32_t g = r; g < groups_; ++g) pairs_[index(r, g)].h_a = pairs_[index(g, r)].h_a = h_a_piece(s, r, g);
  }
}

void StatePieces::rebuild_h_k(const MCMC& s) {
  for (std::int32_t r = 0; r < groups_; ++r) h_k_[at(r)] = h_k_piece(s, r);
  degree_correction_concentration_ = s.degree_correction_concentration;
}

}  // namespace vorn
