// Scoring held-out edges the way the package's fits count them: a test
// self-loop of weight w is w loops, as in the training graph; and scoring many
// single node pairs at once, for link prediction.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/engine/engine_registration.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/released_lock.hpp"
#include "results/pair_scores.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

using PairArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// Copies the array into native pairs, so that scoring works on data Python cannot change once the
// interpreter lock is released. Rows keep their order, and duplicate rows or rows with both ends
// equal pass through.
std::vector<NodePair> pairs_of(const PairArray& array, std::int32_t num_nodes) {
  // The dimension count is tested first because shape(1) itself throws on a one-dimensional array.
  // An array shaped (0, 2) passes and gives no pairs, while a bare empty list converts to shape
  // (0,) and is refused.
  if (array.ndim() != 2 || array.shape(1) != 2) {
    throw py::value_error("pairs must be shaped (pairs, 2)");
  }
  std::vector<NodePair> pairs(static_cast<std::size_t>(array.shape(0)));
  // PairArray forces contiguous row-major data, so row p sits at items 2p and 2p + 1. With [[4,
  // 7], [1, 3]], pair 1 and end 0 read item 2, which is 1.
  const std::int64_t* ends = array.data();
  for (std::size_t pair = 0; pair < pairs.size(); ++pair) {
    for (std::size_t end = 0; end < 2; ++end) {
      const std::int64_t node = ends[2 * pair + end];
      // Tested on the 64-bit value, before the narrowing below: 4294967296 would narrow to 0 and
      // pass for a real node.
      if (node < 0 || node >= num_nodes) {
        throw py::value_error("node pair contains out-of-range node index");
      }
      pairs[pair][end] = static_cast<std::int32_t>(node);
    }
  }
  return pairs;
}

}  // namespace

void register_scoring(py::module_& module) {
  module.def(
      "log_posterior_predictive",
      [](const FitResultNative& result, const EdgeList& test_edges, std::optional<double> f) {
        return result.log_posterior_predictive(test_edges, f, TestSelfLoops::as_in_training);
      },
      py::arg("result"), py::arg("test_edges"), py::arg("f") = py::none(),
      "FitResult.log_posterior_predictive with each test self-loop of weight w counted as w "
      "loops, as the training graph counts it.");
  module.def(
      "log_pair_probabilities",
      [](const FitResultNative& result, const PairArray& array, std::optional<double> f) {
        // Done with the lock still held, since it reads NumPy memory and may raise a Python
        // ValueError.
        const std::vector<NodePair> pairs = pairs_of(array, result.num_nodes);
        std::vector<double> scores;
        {
          // The inner block ends the release before the result array is built, because creating a
          // Python object needs the lock. The scores are declared outside it so that they outlive
          // the block.
          ReleasedLock release;
          scores = log_pair_probabilities(result, pairs, f);
        }
        return py::array_t<double>(static_cast<py::ssize_t>(scores.size()), scores.data());
      },
      py::arg("result"), py::arg("pairs"), py::arg("f") = py::none(),
      "For each row (u, v) of pairs, the log posterior-predictive probability of one edge of "
      "unit weight between u and v (by default f is one edge over the training edges).");
}

}  // namespace vorn
