// A FitResult as plain NumPy arrays and back: `fit_result_arrays(result)`
// takes one apart and `restore_fit_result(num_nodes, arrays)` rebuilds it, so a
// fit saved to a file is scored and summarised by the same native code as the
// original. The arrays come from files, so every shape, length, range and
// count is checked before a sample is built: bad data raises ValueError.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/engine/engine_registration.hpp"
#include "bindings/fit_result_native.hpp"
#include "results/sample_fields.hpp"
#include "sampler/model/parameter_proposals.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

using Int64Array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Being noreturn, it lets a check end in refuse() without a return or else branch after it.
[[noreturn]] void refuse(const std::string& message) { throw py::value_error(message); }

// A missing key is refused here, but a value NumPy cannot convert comes back as an empty handle.
// Callers must test for that before using the array, as check_shape and length_of do.
py::array array_item(const py::dict& arrays, const char* name) {
  if (!arrays.contains(name)) {
    refuse(std::string("missing array '") + name + "'");
  }
  return py::array::ensure(arrays[name]);
}

void check_shape(const py::array& array, const char* name, std::vector<std::size_t> shape) {
  // The empty handle is ruled out first, since it has no ndim to ask for. The loop then runs only
  // if the number of axes matches, so no axis is read that the array lacks. cmp_equal compares
  // NumPy's signed extents with the unsigned ones without conversion surprises.
  bool same = array && std::cmp_equal(array.ndim(), shape.size());
  for (std::size_t axis = 0; same && axis < shape.size(); ++axis) {
    same = std::cmp_equal(array.shape(static_cast<py::ssize_t>(axis)), shape[axis]);
  }
  if (!same) {
    std::string wanted;
    for (const std::size_t extent : shape) {
      if (!wanted.empty()) {
        wanted += ", ";
      }
      wanted.append(std::to_string(extent));
    }
    refuse(std::string("array '") + name + "' must have shape (" + wanted + ")");
  }
}

// Whole numbers in [low, high] as 64-bit values, in row-major order.
std::vector<std::int64_t> integers(const py::dict& arrays, const char* name,
                                   std::vector<std::size_t> shape, std::int64_t low,
                                   std::int64_t high) {
  const py::array array = array_item(arrays, name);
  check_shape(array, name, std::move(shape));
  // The kind has to be tested before the conversion below, because forcecast would quietly turn
  // 1.7 into 1. Booleans have a kind of their own and are refused as well.
  const char kind = array.dtype().kind();
  if (kind != 'i' && kind != 'u') {
    refuse(std::string("array '") + name + "' must hold integers");
  }
  const auto converted = Int64Array::ensure(array);
  const std::int64_t* data = converted.data();
  // The converted array is contiguous in row-major order whatever the strides of the input, so a
  // plain pointer range copies it. The callers pass limits that fit in 32 bits, which is what
  // makes their later casts to int32 lossless.
  std::vector<std::int64_t> values(data, data + converted.size());
  for (const std::int64_t value : values) {
    if (value < low || value > high) {
      refuse(std::string("array '") + name + "' holds " + std::to_string(value) + ", outside [" +
             std::to_string(low) + ", " + std::to_string(high) + "]");
    }
  }
  return values;
}

// Integer arrays are accepted too and widened to double. Finiteness is not tested here; the caller
// that needs it, for the training degrees, tests it itself.
std::vector<double> reals(const py::dict& arrays, const char* name, std::size_t length) {
  const py::array array = array_item(arrays, name);
  check_shape(array, name, {length});
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    refuse(std::string("array '") + name + "' must hold real numbers");
  }
  const auto converted = DoubleArray::ensure(array);
  return {converted.data(), converted.data() + converted.size()};
}

// Used where the length is not known beforehand: num_groups decides the number of samples, and
// training_degrees may be empty.
std::size_t length_of(const py::dict& arrays, const char* name) {
  const py::array array = array_item(arrays, name);
  if (!array || array.ndim() != 1) {
    refuse(std::string("array '") + name + "' must be one-dimensional");
  }
  return static_cast<std::size_t>(array.shape(0));
}

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Fills node_counts and edge_counts of every sample from the flat arrays,
// checking them against the partitions.
void restore_block_counts(std::vector<SampleState>& samples, const py::dict& arrays) {
  // A first pass adds up the lengths that the flat arrays must have. Samples with 2 and 3 groups
  // need 5 node counts and 4 + 9 = 13 edge counts. Once those shapes are checked, the offsets of
  // the second pass stay in range.
  std::size_t node_total = 0;
  std::size_t pair_total = 0;
  for (const SampleState& sample : samples) {
    const auto groups = static_cast<std::size_t>(sample.num_groups);
    node_total += groups;
    pair_total += groups * groups;  // groups <= num_nodes < 2^31: no overflow per sample
    if (pair_total > static_cast<std::size_t>(std::numeric_limits<py::ssize_t>::max())) {
      refuse("the samples' block counts are too large");
    }
  }
  const auto node_counts = integers(arrays, "node_counts", {node_total}, 0, kInt32Max);
  const auto edge_counts = integers(arrays, "edge_counts", {pair_total}, 0, kInt32Max);
  std::size_t node_at = 0;
  std::size_t pair_at = 0;
  for (SampleState& sample : samples) {
    const auto groups = static_cast<std::size_t>(sample.num_groups);
    // Indexing by label relies on restore_fit_result having already refused labels outside [0,
    // num_groups). Labels 0, 0, 1 with two groups give {2, 1}, which the stored counts must equal.
    std::vector<std::int32_t> members(groups, 0);
    for (const std::int32_t label : sample.partition) {
      ++members[static_cast<std::size_t>(label)];
    }
    sample.node_counts.assign(node_counts.begin() + static_cast<std::ptrdiff_t>(node_at),
                              node_counts.begin() + static_cast<std::ptrdiff_t>(node_at + groups));
    if (sample.node_counts != members) {
      refuse("array 'node_counts' does not match the group sizes of the partitions");
    }
    sample.edge_counts.assign(groups, std::vector<std::int32_t>(groups, 0));
    for (std::size_t r = 0; r < groups; ++r) {
      for (std::size_t s = 0; s < groups; ++s) {
        // Each matrix is stored row by row after those of the earlier samples. With a first sample
        // of 2 groups and a second of 3, entry (1, 2) of the second is at 4 + 1 * 3 + 2 = 9.
        sample.edge_counts[r][s] = static_cast<std::int32_t>(edge_counts[pair_at + r * groups + s]);
      }
    }
    // Each pair above the diagonal is compared once with its mirror image. The counts cannot be
    // checked against the edges, because the arrays do not hold the graph.
    for (std::size_t r = 0; r < groups; ++r) {
      for (std::size_t s = r + 1; s < groups; ++s) {
        if (sample.edge_counts[r][s] != sample.edge_counts[s][r]) {
          refuse("array 'edge_counts' holds a block count matrix that is not symmetric");
        }
      }
    }
    node_at += groups;
    pair_at += groups * groups;
  }
}

std::unique_ptr<FitResultNative> restore_fit_result(std::int32_t num_nodes,
                                                    const py::dict& arrays) {
  // Must come before the cast below, which would turn a negative number into a huge size.
  if (num_nodes < 0) {
    refuse("num_nodes must be non-negative");
  }
  const auto nodes = static_cast<std::size_t>(num_nodes);
  // The length of num_groups sets the number of samples, and the other per-sample arrays must
  // agree with it. Zero samples are accepted.
  const std::size_t count = length_of(arrays, "num_groups");
  const auto chain_ids = integers(arrays, "chain_id", {count}, kInt32Min, kInt32Max);
  // A sample has at least one group when there are nodes, and never more groups than nodes.
  const auto num_groups = integers(arrays, "num_groups", {count}, num_nodes > 0 ? 1 : 0, num_nodes);
  const auto labels = integers(arrays, "partition", {count, nodes}, 0, kInt32Max);

  std::vector<SampleState> samples(count);
  for (std::size_t k = 0; k < count; ++k) {
    SampleState& sample = samples[k];
    sample.chain_id = static_cast<std::int32_t>(chain_ids[k]);
    sample.num_groups = static_cast<std::int32_t>(num_groups[k]);
    sample.partition.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
      // The range check on reading gave only a common limit; the real bound differs by sample, so
      // it is applied here. With num_groups 3, labels 0 to 2 pass and 3 is refused.
      const std::int64_t label = labels[k * nodes + i];
      if (label >= num_groups[k]) {
        refuse("array 'partition' has a label outside [0, num_groups) in sample " +
               std::to_string(k));
      }
      sample.partition.push_back(static_cast<std::int32_t>(label));
    }
  }
  // The integer fields (chain_id, num_groups) are read above, with their ranges.
  for (const SampleField& field : kSampleFields) {
    // `real` is a pointer to a member of SampleState and is null for fields that are not doubles.
    // An optional field missing from the arrays keeps the value that a new SampleState has.
    if (field.real == nullptr) continue;
    const std::string name(field.name);
    if (field.optional && !arrays.contains(name)) continue;
    const auto values = reals(arrays, name.c_str(), count);
    for (std::size_t k = 0; k < count; ++k) {
      samples[k].*field.real = values[k];
    }
  }

  // Scoring needs one training degree per node; a result without block counts may have none.
  const bool has_counts = arrays.contains("node_counts") || arrays.contains("edge_counts");
  // The array must be present even when it is empty, because length_of refuses a missing one. Its
  // length must then be the node count, or zero if there are no block counts.
  const std::size_t degree_count = length_of(arrays, "training_degrees");
  if (degree_count != nodes && (has_counts || degree_count != 0)) {
    refuse("array 'training_degrees' must hold one degree per node");
  }
  const auto degrees = reals(arrays, "training_degrees", degree_count);
  for (const double degree : degrees) {
    // The isfinite test is needed besides the sign test, since NaN compares false with everything
    // and would pass `degree < 0.0`.
    if (!std::isfinite(degree) || degree < 0.0) {
      refuse("array 'training_degrees' must hold finite, non-negative degrees");
    }
  }
  // Either of the two count arrays is enough to get here, and restore_block_counts reads both, so
  // a file with just one of them is refused as incomplete.
  if (has_counts) {
    restore_block_counts(samples, arrays);
  }
  FitResult result(num_nodes, std::move(samples));
  result.set_training_degrees(degrees);
  return std::make_unique<FitResultNative>(std::move(result));
}

// The values are copied into an array that owns its memory, so the result stays valid after the
// FitResult is gone.
template <typename Value>
py::array_t<Value> array_of(const std::vector<Value>& values) {
  py::array_t<Value> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

py::dict fit_result_arrays(const FitResultNative& result, bool block_counts) {
  const std::size_t count = result.samples.size();
  const auto nodes = static_cast<std::size_t>(result.num_nodes);
  std::size_t with_counts = 0;
  for (const SampleState& sample : result.samples) {
    with_counts += (block_counts && !sample.edge_counts.empty()) ? 1 : 0;
  }
  // The flat arrays have no marker for a sample without counts, so it is all or none. With
  // block_counts false the tally stays 0 and this check passes.
  if (with_counts != 0 && with_counts != count) {
    refuse("only some samples of this result hold block counts");
  }
  std::vector<std::int32_t> chain_ids, num_groups, partitions, node_counts, edge_counts;
  partitions.reserve(count * nodes);
  for (const SampleState& sample : result.samples) {
    chain_ids.push_back(sample.chain_id);
    num_groups.push_back(sample.num_groups);
    partitions.insert(partitions.end(), sample.partition.begin(), sample.partition.end());
    if (with_counts != 0) {
      node_counts.insert(node_counts.end(), sample.node_counts.begin(), sample.node_counts.end());
      // Appending whole rows gives the row-major order that restore_block_counts indexes.
      for (const auto& row : sample.edge_counts) {
        edge_counts.insert(edge_counts.end(), row.begin(), row.end());
      }
    }
  }
  // The reshape below needs exactly count * nodes labels: 3 samples of 4 nodes make 12 values, and
  // row k becomes the partition of sample k.
  if (partitions.size() != count * nodes) {
    refuse("a sample of this result does not have one label per node");
  }
  py::dict arrays;
  arrays["chain_id"] = array_of(chain_ids);
  arrays["num_groups"] = array_of(num_groups);
  arrays["partition"] = array_of(partitions)
                            .reshape(std::vector<py::ssize_t>{static_cast<py::ssize_t>(count),
                                                              static_cast<py::ssize_t>(nodes)});
  for (const SampleField& field : kSampleFields) {
    if (field.real == nullptr) continue;
    std::vector<double> values;
    values.reserve(count);
    for (const SampleState& sample : result.samples) {
      values.push_back(sample.*field.real);
    }
    arrays[py::str(field.name.data(), field.name.size())] = array_of(values);
  }
  // Without counts the keys are left out, not stored as empty arrays, because restore_fit_result
  // takes the presence of a key as a sign that counts exist.
  if (with_counts != 0) {
    arrays["node_counts"] = array_of(node_counts);
    arrays["edge_counts"] = array_of(edge_counts);
  }
  arrays["training_degrees"] = array_of(result.training_degrees);
  return arrays;
}

}  // namespace

void register_restore(py::module_& module) {
  // The per-sample columns of a samples table, before its node columns, and
  // every field of a sample that the arrays hold one number per sample of.
  py::list columns;
  py::list fields;
  // sample_id is added by hand to the table columns alone, so it does not appear among the names
  // in SAMPLE_FIELDS. Both lists otherwise follow the order of kSampleFields.
  columns.append("sample_id");
  for (const SampleField& field : kSampleFields) {
    const py::str name(field.name.data(), field.name.size());
    if (field.in_table) columns.append(name);
    fields.append(name);
  }
  module.attr("SAMPLE_COLUMNS") = py::tuple(columns);
  module.attr("SAMPLE_FIELDS") = py::tuple(fields);
  // The model's continuous parameters, each a column of the samples table.
  py::list parameters;
  // The names are passed with their length, so they need not end in a null character.
  for (const ParameterRow& row : kParameterRows)
    parameters.append(py::str(row.name.data(), row.name.size()));
  module.attr("PARAMETERS") = py::tuple(parameters);
  module.def("fit_result_arrays", &fit_result_arrays, py::arg("result"),
             py::arg("block_counts") = true,
             "The samples and training degrees of a FitResult as a dict of NumPy arrays "
             "(block counts flattened sample after sample, left out when block_counts is "
             "False), as restore_fit_result takes them.");
  module.def("restore_fit_result", &restore_fit_result, py::arg("num_nodes"), py::arg("arrays"),
             "A FitResult rebuilt from the arrays of fit_result_arrays; raises ValueError on "
             "any inconsistent array.");
}

}  // namespace vorn
