#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "numeric/sampling.hpp"
#include "results/fit_result.hpp"
#include "results/sample_checks.hpp"

namespace vorn {

std::size_t FitResult::best_index() const {
  std::size_t best = 0;
  if (samples.empty()) {
    return best;
  }
  double minimum = samples[0].description_length;
  for (std::size_t k = 1; k < samples.size(); ++k) {
    // A NaN never compares below the minimum, so it is never chosen.
    if (minimum > samples[k].description_length) {
      best = k;
      minimum = samples[k].description_length;
    }
  }
  return best;
}

double FitResult::mdl_value() const {
  if (samples.empty()) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return samples[best_index()].description_length;
}

std::vector<std::int32_t> FitResult::mdl_partition() const {
  if (samples.empty()) {
    return {};
  }
  return samples[best_index()].partition;
}

std::vector<double> FitResult::coincidence_matrix() const {
  if (num_nodes <= 0) {
    return {};
  }
  const auto n = static_cast<std::size_t>(num_nodes);
  std::vector<double> matrix(n * n, 0.0);
  if (samples.empty()) {
    return matrix;
  }
  const double share = 1.0 / static_cast<double>(samples.size());
  for (const SampleState& sample : samples) {
    check_sample_partition(sample, num_nodes);
    const std::vector<std::int32_t>& labels = sample.partition;
    matrix[0] += share;
    for (std::size_t i = 1; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        if (labels[i - 1] == labels[j]) {
          matrix[(i - 1) * n + j] += share;
          matrix[j * n + (i - 1)] += share;
        }
      }
      matrix[i * n + i] += share;
    }
  }
  return matrix;
}

namespace {

// Number of node pairs that both partitions put in the same group: the sum of
// C(n_ab, 2) over the cells of their contingency table, counted one group of
// the first partition at a time. `cell_sizes` is all zeros on entry and exit.
std::int64_t pairs_together(const GroupedNodes& first, const std::vector<std::int32_t>& second,
                            std::vector<std::int64_t>& cell_sizes) {
  std::int64_t pairs = 0;
  for (std::size_t g = 0; g + 1 < first.offsets.size(); ++g) {
    const std::span<const std::int32_t> members = first.of(g);
    for (const std::int32_t node : members) {
      pairs += cell_sizes[static_cast<std::size_t>(second[static_cast<std::size_t>(node)])]++;
    }
    for (const std::int32_t node : members) {
      cell_sizes[static_cast<std::size_t>(second[static_cast<std::size_t>(node)])] = 0;
    }
  }
  return pairs;
}

// Loss of each sample as the consensus candidate, times the number of samples
// S: the sum of S - 2 S P_ij over the pairs it puts together, S P_ij being the
// number of samples that put i and j together. The pair sums come from
// contingency counts of every pair of samples, so no node-by-node matrix is
// needed. Kept in integers, the losses compare exactly, so exact ties keep the
// earliest sample instead of being decided by rounding; a 128-bit total holds
// S times the pairs of any node count.
std::vector<__int128> scaled_consensus_losses(const std::vector<SampleState>& samples) {
  std::int32_t label_bound = 0;
  for (const SampleState& sample : samples) {
    for (const std::int32_t label : sample.partition) {
      label_bound = std::max(label_bound, label + 1);
    }
  }
  const std::size_t count = samples.size();
  std::vector<std::int64_t> own_pairs(count, 0);
  std::vector<__int128> shared_pairs(count, 0);
  GroupedNodes grouped;
  std::vector<std::int64_t> cell_sizes(static_cast<std::size_t>(label_bound), 0);
  for (std::size_t k = 0; k < count; ++k) {
    group_by_label(samples[k].partition, static_cast<std::size_t>(label_bound), grouped);
    for (std::size_t l = k; l < count; ++l) {
      const std::int64_t together = pairs_together(grouped, samples[l].partition, cell_sizes);
      shared_pairs[k] += together;
      if (l == k) {
        own_pairs[k] = together;
      } else {
        shared_pairs[l] += together;
      }
    }
  }
  std::vector<__int128> losses(count);
  for (std::size_t k = 0; k < count; ++k) {
    losses[k] = static_cast<__int128>(count) * own_pairs[k] - 2 * shared_pairs[k];
  }
  return losses;
}

}  // namespace

std::vector<std::int32_t> FitResult::consensus_partition() const {
  if (samples.empty()) {
    return {};
  }
  for (const SampleState& sample : samples) {
    check_sample_partition(sample, num_nodes);
  }
  const std::vector<__int128> losses = scaled_consensus_losses(samples);
  __int128 best_loss = losses[0];
  std::size_t best = 0;
  for (std::size_t k = 1; k < losses.size(); ++k) {
    if (best_loss > losses[k]) {
      best = k;
      best_loss = losses[k];
    }
  }
  return samples[best].partition;
}

}  // namespace vorn
