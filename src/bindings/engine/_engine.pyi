"""native entry points of the vorn package"""

from collections.abc import Callable, Sequence
from typing import SupportsFloat, SupportsIndex, SupportsInt

import numpy
import numpy.typing

from _vorn import FitResult

# Integers: int, bool or anything with __index__/__int__, within the 32-bit
# signed range; a float is always refused.
_Int = SupportsInt | SupportsIndex
_Float = SupportsFloat | SupportsIndex
_IntList = Sequence[_Int]
# Edges: `ends` an integer array of shape (m, 2) (node indices), `weights` a
# real array of shape (m,), each weight finite and >= 0.
_Ends = numpy.typing.NDArray[numpy.integer]
_Weights = numpy.typing.NDArray[numpy.floating] | numpy.typing.NDArray[numpy.integer]
# Called as progress(phase, done, total): phase "warm-up" or "sampling", done
# and total counting sweeps summed over the chains; chains run until they
# agree add the worst R-hat and the least ESS of their last check.
_Progress = Callable[..., object]
# (chains, draws per chain)
_Draws = numpy.typing.ArrayLike
# The samples of a FitResult by field: "chain_id", "num_groups", "partition"
# (samples x nodes), one real array per parameter, description-length term and
# concentration, "training_degrees", and with block counts "node_counts" and
# "edge_counts" (flattened sample after sample).
_Arrays = dict[str, numpy.typing.NDArray[numpy.generic]]

# The per-sample columns of a samples table ("sample_id" first), before its
# "node_<j>_group" columns.
SAMPLE_COLUMNS: tuple[str, ...]
# Every field of a sample with one number per sample, as the arrays name them.
SAMPLE_FIELDS: tuple[str, ...]
# The model's continuous parameters, each a column of the samples table.
PARAMETERS: tuple[str, ...]
# Chains agree when the R-hat of the description length and of the number of
# groups is at most AGREED_RHAT and their bulk ESS at least AGREED_ESS.
AGREED_RHAT: float
AGREED_ESS: float

def fit_chains(
    num_nodes: _Int,
    ends: _Ends,
    weights: _Weights,
    model: str = "vorn",
    degree_correction: bool = True,
    sweeps: _Int = 10,
    burn_sweeps: _Int = 10,
    num_chains: _Int = 2,
    samples_per_chain: _Int = 1,
    thinning: _Int = 1,
    seed: _Int = 0,
    initial_partition: _IntList = [],
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = False,
    moves: str = "merge_split",
    progress: _Progress | None = None,
    num_groups: _Int = 0,
    first_chain: _Int = 0,
    chains_in_fit: _Int = 0,
    until_agreement: bool = False,
    sweep_budget: _Int = 0,
    time_limit: _Float = 0.0,
    stop: Callable[[], object] | None = None,
    weight_model: str = "count",
) -> FitResult:
    """Fit a graph with several chains on their own threads; Ctrl-C stops them.

    stop: called without arguments every few tens of milliseconds from the
    calling thread; an exception it raises stops the chains and is raised.
    Ctrl-C reaches a fit on the main thread only: this stops one on another.

    moves: "merge_split" or "fit_backend" (the samples of _vorn.fit_backend
    with the same arguments, sample for sample). num_groups: with k > 0
    (merge_split moves, no initial_partition), every chain starts from the
    agglomerative start brought to exactly k groups and keeps them. A free
    number of groups starts over-dispersed: chain c of C >= 2 from the
    agglomerative start brought to s^(c/(C-1)) times its number of groups,
    s = 1 - min(1, sweeps per chain / 2000) / 2;
    first_chain and chains_in_fit place chains run apart within their fit.
    until_agreement: run the merge_split chains in rounds until they agree,
    within sweep_budget sweeps per chain (0: scaled to the graph) and
    time_limit seconds (0: none); see agreement_report. sweeps: 0
    (merge_split moves only) records each sample without sweeping first, so
    with burn_sweeps=0 the first sample is the chain's start. weight_model:
    "count" (a weight is that many parallel edges) or, with the merge_split
    moves, "exponential", "normal", "log-normal", "geometric" or "poisson":
    the structure counts each edge once and each sample's H_w scores the
    weights.
    """

def rhat(draws: _Draws) -> float:
    """Rank-normalised split R-hat of draws shaped (chains, draws per chain)."""

def ess(draws: _Draws) -> float:
    """Bulk effective sample size of draws shaped (chains, draws per chain)."""

def agreement_report(result: FitResult) -> dict[str, object] | None:
    """How a fit run until its chains agreed came to its end: "stop"
    ("agreed", "sweep_budget" or "time_limit"), "sweeps_per_chain",
    "sweep_budget", "checks", "samples_per_chain" kept "spacing" sweeps apart,
    and "rhat" and "ess" of the description length and the number of groups;
    None for a fit with a fixed schedule."""

def fit_result_arrays(result: FitResult, block_counts: bool = True) -> _Arrays:
    """The samples and training degrees of a FitResult as NumPy arrays, as
    restore_fit_result takes them; block counts left out when block_counts is
    False."""

def restore_fit_result(num_nodes: _Int, arrays: _Arrays) -> FitResult:
    """A FitResult rebuilt from the arrays of fit_result_arrays; ValueError on
    any inconsistent array."""

def log_posterior_predictive(
    result: FitResult, test_edges: list[tuple[_Int, _Int, _Float]], f: _Float | None = None
) -> float:
    """FitResult.log_posterior_predictive with each test self-loop of weight
    w counted as w loops, as the training graph counts it."""

def log_pair_probabilities(
    result: FitResult, pairs: _Ends, f: _Float | None = None
) -> numpy.typing.NDArray[numpy.float64]:
    """For each row (u, v) of pairs, the log posterior-predictive probability
    of one edge of unit weight between u and v (by default f is one edge over
    the training edges)."""

def descend(
    num_nodes: _Int,
    ends: _Ends,
    weights: _Weights,
    partition: _IntList,
    *,
    density_in: _Float,
    density_out: _Float,
    variation_in: _Float,
    variation_out: _Float,
    degree_correction_value: _Float,
    model: str = "vorn",
    degree_correction: bool = True,
    keep_num_groups: bool = False,
    seed: _Int = 0,
    weight_model: str = "count",
) -> FitResult:
    """The partition lowered greedily at the given parameter point (single-node
    moves, merges and splits, each kept only when it lowers the description
    length), as a FitResult of one sample."""

def weight_pair_parameters(
    num_nodes: _Int, ends: _Ends, weights: _Weights, partition: _IntList, weight_model: str
) -> _Arrays:
    """Per pair of groups of `partition` with edges (group_a <= group_b, in
    order): "group_a", "group_b", "edges", and the posterior means "mean" (of
    the weight) and "spread" (the variance of the weight, or of its logarithm
    under "log-normal"; NaN where the model has none)."""
