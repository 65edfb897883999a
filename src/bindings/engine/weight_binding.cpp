// weight_pair_parameters: the posterior means of a weight model's parameters
// per pair of groups, as NumPy arrays.

#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/engine/edge_arrays.hpp"
#include "bindings/engine/engine_registration.hpp"
#include "driver/weight_summary.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// Turns a list of rows into columns: index i of all five arrays describes the same pair of groups.
py::dict pair_parameters(std::int32_t num_nodes, const py::handle& ends, const py::handle& weights,
                         const std::vector<std::int32_t>& partition,
                         const std::string& weight_model) {
  // The name is resolved before the edges are read, so an unknown model raises ValueError whatever
  // the edge arguments hold.
  const std::optional<WeightKind> kind = weight_kind_named(weight_model);
  if (!kind) throw py::value_error("unknown weight_model \"" + weight_model + "\"");
  const EdgeArrays arrays(ends, weights);
  const std::vector<WeightPairRow> rows =
      weight_pair_parameters(num_nodes, arrays.columns(), partition, *kind);
  // With no rows, n is 0 and the caller still gets all five keys, each with an empty array.
  const auto n = static_cast<py::ssize_t>(rows.size());
  py::array_t<std::int32_t> group_a(n), group_b(n), edge_counts(n);
  py::array_t<double> mean(n), spread(n);
  // If row 2 joins groups 0 and 2 with five edges, then index 2 of group_a, group_b and edges
  // receives 0, 2 and 5.
  for (py::ssize_t i = 0; i < n; ++i) {
    const WeightPairRow& row = rows[static_cast<std::size_t>(i)];
    group_a.mutable_at(i) = row.group_a;
    group_b.mutable_at(i) = row.group_b;
    edge_counts.mutable_at(i) = row.edges;
    mean.mutable_at(i) = row.parameters.mean;
    // A NaN spread is stored like any other double, so this column stays aligned with the others.
    spread.mutable_at(i) = row.parameters.spread;
  }
  py::dict result;
  result["group_a"] = group_a;
  result["group_b"] = group_b;
  result["edges"] = edge_counts;
  result["mean"] = mean;
  result["spread"] = spread;
  return result;
}

}  // namespace

// All five arguments are required. The ends and weights are taken as plain handles, so the binding
// layer passes the caller's objects on unconverted and EdgeArrays is what reads them.
void register_weights(py::module_& module) {
  module.def("weight_pair_parameters", &pair_parameters, py::arg("num_nodes"), py::arg("ends"),
             py::arg("weights"), py::arg("partition"), py::arg("weight_model"),
             "Per pair of groups of `partition` with edges (group_a <= group_b, in order): the\n"
             "number of edges and the posterior mean of the weight distribution's mean\n"
             "(\"mean\") and second parameter (\"spread\": the variance of the weight, or of its\n"
             "logarithm under \"log-normal\"; NaN where the model has none). ends and weights\n"
             "as fit_chains takes them, each edge once.");
}

}  // namespace vorn
