#include "bindings/result_views.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/sample_summary.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// A column of the sample table: `field` of every sample, in sample order.
template <typename T>
py::list sample_column(const std::vector<SampleState>& samples, T SampleState::*field) {
  py::list column(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    column[k] = py::cast(samples[k].*field);
  }
  return column;
}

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
  columns["sample_id"] = sample_ids;
  columns["chain_id"] = sample_column(samples, &SampleState::chain_id);
  columns["description_length"] = sample_column(samples, &SampleState::description_length);
  columns["num_groups"] = sample_column(samples, &SampleState::num_groups);
  columns["density_in"] = sample_column(samples, &SampleState::density_in);
  columns["density_out"] = sample_column(samples, &SampleState::density_out);
  columns["variation_in"] = sample_column(samples, &SampleState::variation_in);
  columns["variation_out"] = sample_column(samples, &SampleState::variation_out);
  columns["degree_correction"] = sample_column(samples, &SampleState::degree_correction);
  columns["H_b"] = sample_column(samples, &SampleState::H_b);
  columns["H_M"] = sample_column(samples, &SampleState::H_M);
  columns["H_k"] = sample_column(samples, &SampleState::H_k);
  columns["H_A_G_k_M_b"] = sample_column(samples, &SampleState::H_A_G_k_M_b);
  columns["H_A_G_b"] = sample_column(samples, &SampleState::H_A_G_b);
  for (std::int32_t node = 0; node < result.num_nodes; ++node) {
    columns[py::str("node_" + std::to_string(node) + "_group")] =
        group_column(samples, static_cast<std::size_t>(node));
  }
  return py::module_::import("pandas").attr("DataFrame")(columns);
}

py::array_t<double> coincidence_array(const FitResult& result) {
  const auto n = static_cast<py::ssize_t>(std::max<std::int32_t>(result.num_nodes, 0));
  const std::vector<double> matrix = result.coincidence_matrix();  // N * N, row-major
  py::array_t<double> array({n, n});                               // a new array is C-ordered
  std::copy(matrix.begin(), matrix.end(), array.mutable_data());
  return array;
}

}  // namespace vorn
