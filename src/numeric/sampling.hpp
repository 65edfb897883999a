#pragma once
// Drawing an index from weights or log-weights, ordering and Monte-Carlo
// statistics. Draws come from the calling thread's engine.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn {

// (chosen index, -ln of its normalised weight); throws std::invalid_argument
// on an empty input.
std::pair<int, double> sample_weights(std::vector<double> weights);
std::pair<int, double> sample_log_weights(std::vector<double> log_weights);

template <typename Key>
std::pair<Key, double> sample_log_weights_map(const std::unordered_map<Key, double>& log_weights) {
  std::vector<double> values;
  std::vector<Key> keys;
  values.reserve(log_weights.size());
  keys.reserve(log_weights.size());
  for (const auto& [key, value] : log_weights) {
    keys.push_back(key);
    values.push_back(value);
  }
  const auto [index, neg_log_p] = sample_log_weights(std::move(values));
  return {keys[static_cast<std::size_t>(index)], neg_log_p};
}

// Indices ordered by decreasing value (unstable).
template <typename Value>
std::vector<int> argsort(const std::vector<Value>& values) {
  std::vector<int> indices(values.size());
  std::iota(indices.begin(), indices.end(), 0);
  std::sort(indices.begin(), indices.end(), [&values](int a, int b) {
    return values[static_cast<std::size_t>(a)] > values[static_cast<std::size_t>(b)];
  });
  return indices;
}

// (log of the mean of exp(x), standard error of that log-mean)
std::pair<double, double> log_mean_and_se(std::vector<double> log_values);

// ln(mean of exp(x)) = ln(sum exp(x - max) / n) + max, for a non-empty x.
double log_mean_exp(const std::vector<double>& values);

// The nodes of a labelling listed group by group, each group in node order (a
// counting sort): group g holds members[offsets[g]] ... members[offsets[g + 1] - 1].
struct GroupedNodes {
  std::vector<std::size_t> offsets;
  std::vector<std::int32_t> members;
  std::vector<std::size_t> next_slot;  // working space, kept for reuse

  std::size_t size_of(std::size_t group) const { return offsets[group + 1] - offsets[group]; }
  std::span<const std::int32_t> of(std::size_t group) const {
    return {members.data() + offsets[group], size_of(group)};
  }
};

// Fills `grouped` for labels in [0, num_groups), reusing its memory.
void group_by_label(std::span<const std::int32_t> labels, std::size_t num_groups,
                    GroupedNodes& grouped);

}  // namespace vorn
