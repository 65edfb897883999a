/*
 * Judges how well several chains agree, by a scale reduction factor and an effective sample size
 * for two traces, description length and number of groups. Each trace is cut into half chains, its
 * pooled draws are replaced by normal scores of their ranks, and the scores go to a variance
 * comparison or an autocorrelation sum. Draws must lie chain after chain in equal lengths. NaN
 * stands for a figure that cannot be computed.
 */
#include "results/convergence.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>

#include "numeric/normal_quantile.hpp"

namespace vorn {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The probability (rank - 3/8) / (size + 1/4) stays strictly between 0 and 1, so its quantile is
// finite: of four values the first gets 0.147 and the last 0.853.
constexpr double kRankOffset = 3.0 / 8.0;

// Rows of equal length, row-major.
struct Rows {
  std::vector<double> values;
  std::size_t count = 0;
  std::size_t length = 0;

  double at(std::size_t row, std::size_t i) const { return values[row * length + i]; }
};

// Every chain's first and last half as separate rows (first halves first);
// no rows when the draws are too few or hold a NaN.
Rows split_halves(const std::vector<double>& draws, std::size_t num_chains) {
  Rows halves;
  if (num_chains == 0 || draws.size() % num_chains != 0) return halves;
  const std::size_t length = draws.size() / num_chains;
  const std::size_t half = length / 2;
  // The variances divide by length - 1, so a half needs two draws, and a NaN would break the
  // strict ordering that the sort in normal_scores relies on.
  if (half < 2 || std::any_of(draws.begin(), draws.end(), [](double x) { return std::isnan(x); }))
    return halves;
  halves.count = 2 * num_chains;
  halves.length = half;
  halves.values.reserve(halves.count * half);
  // An odd length loses its middle draw: five draws give the halves 0, 1 and 3, 4.
  for (const std::size_t offset : {std::size_t{0}, length - half}) {
    for (std::size_t chain = 0; chain < num_chains; ++chain) {
      const auto first = draws.begin() + static_cast<std::ptrdiff_t>(chain * length + offset);
      halves.values.insert(halves.values.end(), first, first + static_cast<std::ptrdiff_t>(half));
    }
  }
  return halves;
}

// Ranks run over all rows together, so only the order of the draws counts, not their scale. {5, 7,
// 7, 9} has ranks 1, 2.5, 2.5 and 4, and both sevens score the quantile of 2.125 / 4.25, which is
// 0.
Rows normal_scores(Rows rows) {
  const std::size_t size = rows.values.size();
  std::vector<std::size_t> order(size);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows.values[a] < rows.values[b]; });
  std::vector<double> scores(size);
  const double denominator = static_cast<double>(size) - 2.0 * kRankOffset + 1.0;
  for (std::size_t start = 0; start < size;) {
    std::size_t end = start + 1;
    while (end < size && rows.values[order[end]] == rows.values[order[start]]) ++end;
    // Ranks start + 1 .. end share their mean.
    const double rank = static_cast<double>(start + end + 1) / 2.0;
    const double score = normal_quantile((rank - kRankOffset) / denominator);
    for (std::size_t i = start; i < end; ++i) scores[order[i]] = score;
    start = end;
  }
  rows.values = std::move(scores);
  return rows;
}

// Works on a copy because nth_element reorders it, and needs at least one value. For an even count
// the lower middle is the largest value before the upper one: {4, 1, 3, 2} gives 3 and 2, so 2.5.
double median(std::vector<double> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

// Means are taken around the first value, so that equal values have exactly
// their value as mean and exactly no spread: a constant chain must not show a
// rounding error's variance.
double row_mean(const Rows& rows, std::size_t row) {
  const double first = rows.at(row, 0);
  double sum = 0.0;
  for (std::size_t i = 0; i < rows.length; ++i) sum += rows.at(row, i) - first;
  return first + sum / static_cast<double>(rows.length);
}

// The variance (divided by count - 1) of values.
double sample_variance(const std::vector<double>& values) {
  const double first = values.front();
  double shifted = 0.0;
  for (const double x : values) shifted += x - first;
  const double mean = first + shifted / static_cast<double>(values.size());
  double sum = 0.0;
  for (const double x : values) sum += (x - mean) * (x - mean);
  // Needs two or more values; the split gives two rows per chain, so even a single chain supplies
  // enough means.
  return sum / static_cast<double>(values.size() - 1);
}

// Square root of the pooled variance over the mean variance within rows. Rows {0, 2} and {4, 6}
// have within = 2 and means 1 and 5, so pooled = 1 + 8 = 9 and the result is sqrt(4.5) = 2.12.
double plain_rhat(const Rows& rows) {
  const auto length = static_cast<double>(rows.length);
  std::vector<double> means(rows.count);
  double within = 0.0;
  for (std::size_t row = 0; row < rows.count; ++row) {
    means[row] = row_mean(rows, row);
    double sum = 0.0;
    for (std::size_t i = 0; i < rows.length; ++i) {
      sum += (rows.at(row, i) - means[row]) * (rows.at(row, i) - means[row]);
    }
    within += sum / (length - 1.0);
  }
  within /= static_cast<double>(rows.count);
  const double pooled = (length - 1.0) / length * within + sample_variance(means);
  // With no spread inside the rows the ratio is undefined if the means agree too, and unbounded if
  // they differ.
  if (within == 0.0) return pooled == 0.0 ? kNaN : std::numeric_limits<double>::infinity();
  return std::sqrt(pooled / within);
}

// In-place radix-2 transform of a power-of-two length; the inverse is left
// unscaled. Twiddles are computed directly, so the error stays at rounding
// however long the chains.
void fourier_transform(std::vector<std::complex<double>>& values, bool inverse) {
  const std::size_t n = values.size();
  // Bit-reversal order: j counts along with i but carries from the top bit down, so for n = 8, i =
  // 1, 2, 3 meets j = 4, 2, 6. The test i < j swaps each pair once, since a second swap would undo
  // the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(length);
    for (std::size_t k = 0; k < length / 2; ++k) {
      const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
      for (std::size_t i = k; i < n; i += length) {
        const std::complex<double> even = values[i];
        const std::complex<double> odd = values[i + length / 2] * twiddle;
        values[i] = even + odd;
        values[i + length / 2] = even - odd;
      }
    }
  }
}

// The rows' autocovariances at every lag (each divided by the length),
// averaged over the rows: by transform, so that long chains cost n log n.
std::vector<double> mean_autocovariances(const Rows& rows, const std::vector<double>& means) {
  // Zero padding to at least twice the length keeps the circular product from wrapping a row's end
  // onto its start; length 3 uses size 8.
  std::size_t size = 1;
  while (size < 2 * rows.length) size <<= 1;
  std::vector<double> mean(rows.length, 0.0);
  std::vector<std::complex<double>> spectrum(size);
  for (std::size_t row = 0; row < rows.count; ++row) {
    std::fill(spectrum.begin(), spectrum.end(), std::complex<double>{});
    for (std::size_t i = 0; i < rows.length; ++i) spectrum[i] = rows.at(row, i) - means[row];
    fourier_transform(spectrum, false);
    // Squared magnitudes make the inverse transform return the sums of x[i] * x[i + lag].
    for (std::complex<double>& x : spectrum) x = std::norm(x);
    fourier_transform(spectrum, true);
    // The three factors undo the unscaled inverse, divide by the length at every lag and average
    // over the rows.
    const double scale = static_cast<double>(size) * static_cast<double>(rows.length) *
                         static_cast<double>(rows.count);
    for (std::size_t lag = 0; lag < rows.length; ++lag) mean[lag] += spectrum[lag].real() / scale;
  }
  return mean;
}

double effective_size(const Rows& rows) {
  const auto length = static_cast<double>(rows.length);
  std::vector<double> means(rows.count);
  for (std::size_t row = 0; row < rows.count; ++row) means[row] = row_mean(rows, row);
  const std::vector<double> covariances = mean_autocovariances(rows, means);
  // The covariance at lag 0 was divided by the length; this restores the divisor length - 1, so
  // that within and pooled mean the same as in plain_rhat.
  const double within = covariances[0] * length / (length - 1.0);
  double pooled = within * (length - 1.0) / length;
  if (rows.count > 1) pooled += sample_variance(means);
  if (pooled == 0.0) return kNaN;
  const auto correlation = [&](std::size_t lag) {
    return lag == 0 ? 1.0 : 1.0 - (within - covariances[lag]) / pooled;
  };
  double paired_sum = 0.0;
  double previous = std::numeric_limits<double>::infinity();
  for (std::size_t lag = 0; lag + 1 < rows.length; lag += 2) {
    const double pair = correlation(lag) + correlation(lag + 1);
    // The sum ends at the first pair that is not positive, and the running minimum keeps later
    // pairs from rising. Pairs 1.5, 0.3, 0.4, -0.1 add up as 1.5 + 0.3 + 0.3 = 2.1, which makes
    // time 3.2.
    if (pair <= 0.0) break;
    previous = std::min(previous, pair);
    paired_sum += previous;
  }
  // The split leaves at least two rows of two draws, so total is 4 or more and its logarithm
  // positive. With 1000 draws the bound caps the result at 3000.
  const double total = static_cast<double>(rows.count) * length;
  // tau stays at least 1/log10(total), as the usual estimator bounds it.
  const double time = std::max(-1.0 + 2.0 * paired_sum, 1.0 / std::log10(total));
  return total / time;
}

// The larger of two values, a NaN one left out.
double larger(double a, double b) {
  // std::max with a NaN returns its first argument, hence the explicit tests; two NaNs still give
  // NaN.
  return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b));
}
double smaller(double a, double b) {
  return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
}

}  // namespace

// Takes the worse of two views: scores of the draws show chains that sit at different places, and
// scores of the distances from the common median show chains that share a centre but differ in
// spread.
double split_rhat(const std::vector<double>& draws, std::size_t num_chains) {
  const Rows halves = split_halves(draws, num_chains);
  if (halves.count == 0) return kNaN;
  const double location = plain_rhat(normal_scores(halves));
  const double centre = median(halves.values);
  Rows distances = halves;
  for (double& x : distances.values) x = std::fabs(x - centre);
  return larger(location, plain_rhat(normal_scores(std::move(distances))));
}

double bulk_ess(const std::vector<double>& draws, std::size_t num_chains) {
  const Rows halves = split_halves(draws, num_chains);
  if (halves.count == 0) return kNaN;
  return effective_size(normal_scores(halves));
}

// A trace that never changes has a NaN figure, which must not hide the other trace's value.
double Agreement::worst_rhat() const { return larger(rhat_description_length, rhat_num_groups); }
double Agreement::least_ess() const { return smaller(ess_description_length, ess_num_groups); }

// All four figures are NaN if num_chains does not divide the number of samples or a chain has
// fewer than four.
Agreement agreement_of(const std::vector<SampleState>& samples, std::size_t num_chains) {
  std::vector<double> lengths;
  std::vector<double> groups;
  lengths.reserve(samples.size());
  groups.reserve(samples.size());
  for (const SampleState& sample : samples) {
    lengths.push_back(sample.description_length);
    groups.push_back(sample.num_groups);
  }
  return {split_rhat(lengths, num_chains), split_rhat(groups, num_chains),
          bulk_ess(lengths, num_chains), bulk_ess(groups, num_chains)};
}

}  // namespace vorn
