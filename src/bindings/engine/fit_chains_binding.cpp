// fit_chains: a whole fit with the merge-split engine or fit_backend's moves,
// run with the interpreter lock released, reporting progress to a Python
// callable and stopping on Ctrl-C or when a stop callable raises.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/engine/edge_arrays.hpp"
#include "bindings/engine/engine_registration.hpp"
#include "bindings/fit_result_native.hpp"
#include "bindings/fit_watch.hpp"
#include "bindings/released_lock.hpp"
#include "driver/fit_chains.hpp"

namespace py = pybind11;

namespace vorn {

namespace {

// Everything that touches Python objects, such as checking the callables and converting the edges,
// happens before the lock is released; the chains then run on native data, and the last progress
// report waits until the lock is back.
std::unique_ptr<FitResultNative> fit_chains_released(
    std::int32_t num_nodes, const py::handle& ends, const py::handle& weights,
    const std::string& model, bool degree_correction, std::int32_t sweeps, std::int32_t burn_sweeps,
    std::int32_t num_chains, std::int32_t samples_per_chain, std::int32_t thinning,
    std::int32_t seed, const std::vector<std::int32_t>& initial_partition, bool num_groups_fixed,
    bool store_posterior_predictive_data, const std::string& moves, py::object progress,
    std::int32_t num_groups, std::int32_t first_chain, std::int32_t chains_in_fit,
    bool until_agreement, std::int64_t sweep_budget, double time_limit, py::object stop,
    const std::string& weight_model) {
  // Checked up front so that a wrong argument fails at once with a TypeError, not at the first
  // call in the middle of a long fit. None passes and means that there is no callable.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be a callable or None");
  }
  if (!stop.is_none() && !PyCallable_Check(stop.ptr())) {
    throw py::type_error("stop must be a callable or None");
  }
  // This holder owns the buffers that `edges` points into, so it has to stay alive until
  // fit_chains returns. It is released at the end of the function, when the lock is held again.
  const EdgeArrays arrays(ends, weights);
  const EdgeColumns edges = arrays.columns();
  // The values are given by position and must follow the order of FitChainsSettings. Several
  // neighbours share a type, for example sweeps and burn_sweeps, so a swapped pair would still
  // compile and silently change the fit.
  const FitChainsSettings settings{model,
                                   degree_correction,
                                   sweeps,
                                   burn_sweeps,
                                   num_chains,
                                   samples_per_chain,
                                   thinning,
                                   seed,
                                   initial_partition,
                                   num_groups_fixed,
                                   store_posterior_predictive_data,
                                   moves,
                                   num_groups,
                                   first_chain,
                                   chains_in_fit,
                                   until_agreement,
                                   sweep_budget,
                                   time_limit,
                                   weight_model};
  // One counter object is shared: fit_chains receives it, and the watch receives it to report
  // from. It is declared before the watch so that it is destroyed after it.
  ProgressState counts;
  // Both callables are moved into the watch, so `progress` and `stop` must not be used below this
  // line. The watch stays outside the try block because the handler and the final report need it
  // too.
  FitWatch watch(counts, std::move(progress), std::move(stop));
  std::unique_ptr<FitResultNative> result;
  try {
    // The lock comes back when `release` goes out of scope, also while an
    // exception leaves the block.
    ReleasedLock release;
    result = std::make_unique<FitResultNative>(
        fit_chains(num_nodes, edges, settings, counts, watch.control()));
  } catch (const FitInterrupted&) {
    // By the time this handler runs, leaving the block has destroyed `release`, so Python errors
    // can be raised again. Other exceptions are not caught here; they pass through to pybind11,
    // which translates them after the same unwinding.
    watch.rethrow_interruption();
  }
  // Comes after the block because calling the progress callable needs the interpreter lock. A fit
  // that ends in an exception skips this line and so makes no final report.
  watch.report_end();
  return result;
}

}  // namespace

void register_fit_chains(py::module_& module) {
  // The names are matched to the parameters of fit_chains_released by position, so both lists must
  // change together. Unlike descend, nothing here is keyword-only: the order is part of the
  // interface, and a new argument put anywhere but at the end would shift the positional arguments
  // of existing callers. The empty initial_partition is converted to a Python list when the module
  // is loaded, which needs the vector caster that conversions.hpp includes.
  module.def(
      "fit_chains", &fit_chains_released, py::arg("num_nodes"), py::arg("ends"), py::arg("weights"),
      py::arg("model") = "vorn", py::arg("degree_correction") = true, py::arg("sweeps") = 10,
      py::arg("burn_sweeps") = 10, py::arg("num_chains") = 2, py::arg("samples_per_chain") = 1,
      py::arg("thinning") = 1, py::arg("seed") = 0,
      py::arg("initial_partition") = std::vector<std::int32_t>{},
      py::arg("num_groups_fixed") = false, py::arg("store_posterior_predictive_data") = false,
      py::arg("moves") = "merge_split", py::arg("progress") = py::none(), py::arg("num_groups") = 0,
      py::arg("first_chain") = 0, py::arg("chains_in_fit") = 0, py::arg("until_agreement") = false,
      py::arg("sweep_budget") = 0, py::arg("time_limit") = 0.0, py::arg("stop") = py::none(),
      py::arg("weight_model") = "count",
      "Fit a graph with several chains on their own threads and return a _vorn.FitResult.\n\n"
      "ends: an integer NumPy array of shape (m, 2), the node indices of each edge;\n"
      "weights: a real NumPy array of shape (m,), each a finite number >= 0.\n"
      "moves: \"merge_split\" (posterior acceptance, neighbour-guided single-node moves,\n"
      "merge-split moves, agglomerative start) or \"fit_backend\" (the samples of\n"
      "_vorn.fit_backend with the same arguments, sample for sample).\n"
      "progress: None, or a callable called about every 100 ms and once at the end as\n"
      "progress(phase, done, total), phase \"warm-up\" or \"sampling\", done and total\n"
      "counting sweeps summed over the chains.\n"
      "stop: None, or a callable called without arguments every few tens of milliseconds\n"
      "from the calling thread; an exception it raises stops the chains and is raised\n"
      "(Ctrl-C reaches a fit on the main thread only: this stops one on another thread).\n"
      "num_groups: with k > 0 (merge_split moves, no initial_partition), every chain\n"
      "starts from the agglomerative start brought to exactly k groups and keeps them.\n"
      "until_agreement: run the merge_split chains in rounds until the R-hat of the\n"
      "description length and of the number of groups is at most 1.01 and their bulk ESS\n"
      "at least 100, within sweep_budget sweeps per chain (0: scaled to the graph) and\n"
      "time_limit seconds (0: none); the schedule's counts are then unused, and progress\n"
      "is also called with the worst R-hat and the least ESS of the last check.\n"
      "first_chain, chains_in_fit: these chains are chains first_chain.. of a fit of\n"
      "chains_in_fit chains (0: of num_chains) run apart, which sets their starts:\n"
      "a free number of groups starts over-dispersed: chain c of C >= 2 from the\n"
      "agglomerative start brought to s^(c/(C-1)) times its number of groups, where\n"
      "s = 1 - min(1, sweeps per chain / 2000) / 2.\n"
      "sweeps: 0 (merge_split moves only) records each sample without sweeping first,\n"
      "so with burn_sweeps=0 the first sample is the chain's start.\n"
      "weight_model: \"count\" (a weight is that many parallel edges) or, with the\n"
      "merge_split moves, \"exponential\", \"normal\", \"log-normal\", \"geometric\" or\n"
      "\"poisson\": the structure counts each edge once and the weights are scored by\n"
      "the model (any finite weight for \"normal\"); each sample's H_w holds their term.");
}

}  // namespace vorn
