"""`vorn.fit`: a graph in, a `Fit` out."""

from __future__ import annotations

import numbers
from collections.abc import Mapping

from . import convergence
from .chains import INT32_MAX, INT32_MIN, ExecutorChains, FitSettings, LocalChains
from .graphs import NodeIndex, index_graph
from .result import Fit


def fit(
    graph,
    model: str = "vorn",
    *,
    chains: int = 2,
    samples: int = 100,
    sweeps: int = 10,
    burn: int = 1000,
    thinning: int = 1,
    seed: int = 0,
    progress: bool = True,
    degree_correction: bool = True,
    weight: str | None = "weight",
    initial_partition: Mapping | None = None,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = True,
    executor=None,
) -> Fit:
    """Fit a stochastic block model to an undirected, weighted graph by MCMC.

    graph: a list or NumPy array of (u, v) or (u, v, w) rows (a pandas
        DataFrame of such rows too), a SciPy sparse adjacency matrix, a
        networkx graph or an igraph graph. Nodes keep their labels; repeated
        edges (and parallel edges of a multigraph) add their weights; weights
        must be finite and non-negative. Directed graphs are refused.
    model: a model name, for example "vorn" (the default), "planted_partition"
        or "traditional_DCSBM".
    chains: independent chains; chain c is seeded with seed + c.
    samples: samples recorded per chain, `sweeps` sweeps apart (plus
        `thinning` - 1 more), after `burn` warm-up sweeps.
    progress: show a progress bar on standard error.
    weight: the edge attribute holding weights in a networkx or igraph graph
        (edges without it weigh 1); None for an unweighted fit.
    initial_partition: a starting group for every node, as a mapping from node
        label to group (any hashable group names); by default each chain draws
        its own.
    num_groups_fixed: keep the number of groups of the starting partition.
    store_posterior_predictive_data: keep the block counts that
        `Fit.log_posterior_predictive` needs.
    executor: a `concurrent.futures.Executor` (for example
        `dask.distributed.Client(...).get_executor()`) to run each chain as its
        own task; the fit then has exactly the samples and summaries of a fit
        run here. Its tasks get plain data, so worker processes must be able to
        import vorn.

    A `vorn.ConvergenceWarning` is issued when the chains disagree (see
    `Fit.diagnostics`).
    """
    nodes, edges = index_graph(graph, weight)
    settings = FitSettings(
        model=model,
        chains=_whole_number("chains", chains, 1),
        samples=_whole_number("samples", samples, 1),
        sweeps=_whole_number("sweeps", sweeps, 1),
        burn=_whole_number("burn", burn, 0),
        thinning=_whole_number("thinning", thinning, 1),
        seed=_whole_number("seed", seed, INT32_MIN),
        degree_correction=bool(degree_correction),
        initial_partition=_starting_groups(initial_partition, nodes),
        num_groups_fixed=bool(num_groups_fixed),
        store_posterior_predictive_data=bool(store_posterior_predictive_data),
    )
    if executor is None:
        runs = LocalChains(len(nodes), edges, settings, bool(progress))
    else:
        runs = ExecutorChains(len(nodes), edges, settings, bool(progress), executor)
    result = Fit(nodes, edges, settings, runs)
    convergence.warn_if_chains_disagree(result.diagnostics)
    return result


def _whole_number(name: str, value, minimum: int) -> int:
    """An int from `minimum` to the native 32-bit limit; bools and floats are refused."""
    if (
        isinstance(value, bool)
        or not isinstance(value, numbers.Integral)
        or not minimum <= value <= INT32_MAX
    ):
        raise ValueError(f"{name} must be a whole number from {minimum} to {INT32_MAX}, not {value!r}")
    return int(value)


def _starting_groups(groups: Mapping | None, nodes: NodeIndex) -> tuple[int, ...]:
    """Group numbers in node order, numbered by first appearance."""
    if groups is None:
        return ()
    missing = [label for label in nodes.labels if label not in groups]
    if missing:
        raise ValueError(f"initial_partition gives no group for node {missing[0]!r}")
    numbering: dict = {}
    return tuple(numbering.setdefault(groups[label], len(numbering)) for label in nodes.labels)
