/*
 * Builds the Python views of a finished fit: a summary dict, a pandas table with one row per
 * sample, and the coincidence matrix as a NumPy array. Each call makes new objects from a const
 * result, so a caller may edit them without altering the fit. The table is assembled by columns,
 * from one helper for scalar fields and another for node labels. All of it creates Python objects
 * and so needs the interpreter lock.
 */
#include "bindings/result_views.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/sample_fields.hpp"
#include "results/sample_summary.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// A column of the sample table: `field` of every sample, in sample order.
py::list sample_column(const std::vector<SampleState>& samples, const SampleField& field) {
  // A list made with a size starts with empty slots, so the loop must fill every one before the
  // list is handed out.
  py::list column(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // A field points to either an integer or a real member. Testing the integer one first keeps
    // counts as Python ints; when it is null, the real one must be set.
    column[k] = field.integer != nullptr ? py::cast(samples[k].*field.integer)
                                         : py::cast(samples[k].*field.real);
  }
  return column;
}

// The label of one node in every sample. A partition too short for the node makes at() throw,
// which reaches Python as IndexError.
py::list group_column(const std::vector<SampleState>& samples, std::size_t node) {
  py::list column(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    column[k] = py::cast(samples[k].partition.at(node));
  }
  return column;
}

}  // namespace

py::dict summary_dict(const FitResult& result) {
  const SampleSummary summary = summarize_samples(result.samples);
  py::dict view;
  view["num_samples"] = summary.num_samples;
  view["mean_num_groups"] = summary.mean_num_groups;
  view["var_num_groups"] = summary.var_num_groups;
  view["mean_description_length"] = summary.mean_description_length;
  view["best_description_length"] = summary.best_description_length;
  return view;
}

py::object samples_dataframe(const FitResult& result) {
  const std::vector<SampleState>& samples = result.samples;
  py::dict columns;
  py::list sample_ids(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    sample_ids[k] = py::int_(k);
  }
  // Insertion order becomes column order: the sample number, the scalar fields, then the nodes.
  // Two samples of three nodes give two rows ending in node_0_group to node_2_group.
  columns["sample_id"] = sample_ids;
  for (const SampleField& field : kSampleFields) {
    if (field.in_table) {
      columns[py::str(field.name.data(), field.name.size())] = sample_column(samples, field);
    }
  }
  for (std::int32_t node = 0; node < result.num_nodes; ++node) {
    columns[py::str("node_" + std::to_string(node) + "_group")] =
        group_column(samples, static_cast<std::size_t>(node));
  }
  // Importing pandas here means it is needed only when a table is requested.
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

py::array_t<double> coincidence_array(const FitResult& result) {
  // A negative node count is raised to 0, giving a 0 by 0 array instead of an invalid shape.
  const auto n = static_cast<py::ssize_t>(std::max<std::int32_t>(result.num_nodes, 0));
  const std::vector<double> matrix = result.coincidence_matrix();  // N * N, row-major
  py::array_t<double> array({n, n});                               // a new array is C-ordered
  // Relies on the matrix holding exactly n * n items. For n = 3, item 5 lands in row 1, column 2.
  std::copy(matrix.begin(), matrix.end(), array.mutable_data());
  return array;
}

}  // namespace vorn
