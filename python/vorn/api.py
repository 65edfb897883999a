"""`vorn.fit`: a graph in, a `Fit` out."""

from __future__ import annotations

import numbers
from collections.abc import Mapping
from dataclasses import replace

import numpy as np

from . import convergence, descent, models
from .chains import ExecutorChains, LocalChains
from .edge_arrays import EdgeArrays
from .graphs import NodeIndex, index_graph
from .progress import shown as shown_progress
from .result import Fit
from .settings import ENGINES, INT32_MAX, INT32_MIN, SCHEDULE_DEFAULTS, FitSettings, default_burn
from .weight_models import candidates, checked_name, model_edges, summed_edges
from .weights import as_edge_counts, checked_scale


def fit(
    graph,
    model: str = "vorn",
    *,
    chains: int = 2,
    samples: int | None = None,
    sweeps: int | None = None,
    burn: int | None = None,
    thinning: int = 1,
    seed: int = 0,
    progress: bool = True,
    degree_correction: bool = True,
    weight: str | None = "weight",
    weight_scale: float = 1.0,
    weights: str = "auto",
    num_groups: int | tuple[int | None, int | None] | None = None,
    initial_partition: Mapping | None = None,
    num_groups_fixed: bool = False,
    store_posterior_predictive_data: bool = True,
    executor=None,
    engine: str = "merge_split",
    time_limit: float | None = None,
) -> Fit:
    """Fit a stochastic block model to an undirected, weighted graph by MCMC.

        Each chain samples partitions of the nodes into groups, with the model's
        parameters, from their posterior. A sample's description length, the
        length in nats of a code that transmits the graph through the partition
        and the parameters [1]_, [2]_, is its negative log posterior up to a
        constant, so the minimum-description-length partition is the posterior's
        mode. The merge-split engine proposes, besides single-node moves, merging
        two groups and splitting one [3]_. Whether the chains agree is judged by
        the rank-normalised split R-hat (see `Fit.diagnostics`).

        Parameters
        ----------
        graph : rows, array, DataFrame, sparse matrix, networkx or igraph graph
            A list or NumPy array of (u, v) or (u, v, w) rows, a pandas DataFrame
            of edges, a SciPy sparse adjacency matrix,
            `vorn.from_adjacency(matrix)` for a dense one, a networkx graph or an
            igraph graph. Nodes keep their labels and the graph's own order;
            repeated edges (and parallel edges of a multigraph) add their weights.
            Directed graphs are refused.

            A DataFrame is read by column name when it names its two node
            columns "source" and "target" (networkx's names), "u" and "v",
            "from" and "to" or "node1" and "node2", in any order and any case:
            its weights are then the column named by `weight` ("weight", or "w",
            by default) and its other columns are ignored; one with other
            columns but no such column is refused (pass `weight` to name the
            weight column, or None to weigh every edge 1). A DataFrame without
            such names is read by position, as (u, v) or (u, v, w). Frames whose
            names contradict their reading are refused: two pairs of node
            columns, a name given twice, or, read by position, a node column
            named as the third or the weight column as one of the first two.
        model : str, default "vorn"
            The model name; the names, and what each model assumes:
    {models}
        chains : int, default 2
            Independent chains; chain c is seeded with seed + c.
        samples, sweeps, burn : int, optional
            The schedule of each chain, with `thinning`. A sweep proposes one
            change per node (moving a node to another group, or a new value of
            one of the model's parameters). A chain first makes `burn` warm-up
            sweeps, which are not recorded; then, `samples` times, it makes
            `sweeps` sweeps, records the state as one sample, and makes
            `thinning` - 1 further sweeps, so recorded samples are
            `sweeps` + `thinning` - 1 sweeps apart. Given, the schedule is
            obeyed exactly (those left out default to 25 samples 1 sweep apart
            after 10 to 100 warm-up sweeps for "merge_split", 100 samples 10
            sweeps apart after 1000 for "fit_backend").

            All left out, the "merge_split" chains run until they agree: in
            rounds that each record about 400 samples over all chains (at
            least 100 per chain), twice as far apart as in the round before,
            everything before a round counting as warm-up, until the
            rank-normalised split R-hat of the description length and of the
            number of groups is at most 1.01 and their bulk effective sample
            size at least 100 [4]_. A budget of about 2 10^7 / (number of edges)
            sweeps per chain (from 16 to 10^5) and `time_limit` end it earlier;
            the fit's `settings` then say which (`stopped_by`) and hold the
            schedule the chains ended with. Chains whose number of groups is
            free start over-dispersed, chain c of C from the agglomerative
            start merged down to s^(c / (C - 1)) times its number of groups
            (from all of them to the share s: a half for chains of 2000
            sweeps or more, 1 - sweeps / 4000 for shorter ones, which could
            not split their way back), so that chains that cannot reach one
            another show it. With an `executor` the chains run apart, and the
            fixed defaults above apply.

            ``samples=0`` asks for the communities only, fast: one chain makes
            the merge-split engine's start (agglomeration, or
            `initial_partition`) and the greedy descent lowers it, with no
            posterior sampling; `chains`, `sweeps`, `burn` and `thinning` are
            not used. The fit has its `Fit.mdl_partition` and `Fit.mdl_value`
            and what follows from that one partition (`Fit.communities`,
            `Fit.modularity`, `Fit.block_edge_counts`, the network plot; its
            consensus partition is the MDL partition), but no posterior:
            `Fit.samples` is empty, `Fit.diagnostics` is NaN and no
            ConvergenceWarning is raised, and the co-clustering, node certainty
            and predictive scores raise ValueError (see `Fit.sampled`).
            ``engine="fit_backend"`` refuses it.
        thinning : int, default 1
            See `samples`; a value other than 1 asks for a fixed schedule.
        seed : int, default 0
            The seed of the first chain, from -2^31 to 2^31 - 1.
        progress : bool, default True
            Show the fit's progress on standard error, as one line redrawn in
            place, when that is a terminal (or a notebook's output): its phase
            (starting chains, warm-up, sampling, summarising, lowering the MDL
            partition), sweeps per chain and, once the chains have swept for
            a few seconds, their rate and the time left.
        degree_correction : bool, default True
            Whether nodes of one group may differ in degree (hubs beside
            peripheral nodes). The model name does not change this: only this
            switch does, for every model.
        weight : str or None, default "weight"
            The edge attribute holding weights in a networkx or igraph graph
            (edges without it weigh 1), or the weight column of a DataFrame read
            by column name; None fits the unweighted graph, whatever
            form it comes in (every edge weighs 1). What a weight means is
            `weights`' choice.
        weight_scale : float, default 1.0
            Under ``weights="count"`` only: a number every weight is multiplied
            by before rounding to whole edge counts. Giving it with
            ``weights="auto"`` asks for the count reading.
        weights : str, default "auto"
            What a weight means. ``"count"``: a weight is that many parallel
            edges (weights that are not whole numbers are rounded, those below
            0.5 drop their edge, with a `vorn.WeightWarning`), so the answer
            depends on the weights' unit. ``"exponential"`` and
            ``"log-normal"`` (positive weights), ``"normal"`` (any real
            weights) and ``"geometric"`` and ``"poisson"`` (whole numbers of
            at least 1): the block model fits which pairs are joined, and each
            pair of groups has a distribution of its own for the weights of its
            edges, so the partition explains the structure, the weights, or
            both, whatever their unit (see `vorn.weight_models`). ``"auto"``
            fits the start and descent of each model that applies (whole
            numbers: count, geometric, poisson; other positive weights:
            exponential, log-normal; signed weights: normal), keeps the one
            with the lowest description length and samples it; equal weights
            are fitted unweighted. The start and descent can miss groups that
            only the weights carry (a structure without groups, weights that
            differ within and between them); there the choice can fall on
            the model that fits all weights as one group best, so name the
            model when you know it. `Fit.weight_model` names the choice and
            ``fit.settings.weight_candidates`` holds each candidate's
            description length. Parallel edges add their weights.
        num_groups : int or (int or None, int or None), optional
            The number of groups of every sample: k for exactly k, or a (fewest,
            most) pair, either end None for no bound. Either engine holds an exact
            number fixed from a start with k groups: `initial_partition` when
            given; otherwise the merge-split engine's agglomerative start merged
            down or split up to k groups (each chain its own), or for
            ``engine="fit_backend"`` a balanced random partition drawn from
            `seed`. Neither can keep a range yet, which is refused.
        initial_partition : mapping, optional
            A starting group for every node, as a mapping from node label to
            group (any hashable group names); by default each chain draws its own.
        num_groups_fixed : bool, default False
            Keep the number of groups of the starting partition.
        store_posterior_predictive_data : bool, default True
            Allow `Fit.log_posterior_predictive`. Nothing more is kept for it:
            each sample's block counts are rebuilt from its partition and the
            training edges when test edges are scored.
        executor : concurrent.futures.Executor, optional
            An executor (for example `dask.distributed.Client(...).get_executor()`)
            to run each chain as its own task; the fit then has exactly the
            samples and summaries of a fit run here. Its tasks get plain data, so
            worker processes must be able to import vorn. A fit that is
            interrupted (Ctrl-C) or whose chain fails cancels the chains not yet
            started and stops those running in this process (a thread pool).
            Chains running in other processes (a process pool, a cluster) go on
            to their end unless their process is interrupted too, as a
            terminal's Ctrl-C interrupts a local process pool's workers; the
            executor's shutdown waits for them.
        engine : {"merge_split", "fit_backend"}, default "merge_split"
            "merge_split" starts every chain from a partition found by
            agglomeration on the model's own description length (unless
            `initial_partition` is given) and samples the posterior with
            neighbour-guided single-node moves and merge-split moves, each
            accepted by Metropolis-Hastings on the whole description length.
            "fit_backend" runs the moves of `_vorn.fit_backend`: the fit then has
            exactly the samples `_vorn.fit_backend` gives for the same arguments.
        time_limit : float, optional
            Seconds the chains may run until they agree (see `samples`); a
            round that would end later is not started, and one under way is
            cut short. A fit stopped by it is not reproducible from its seed.

        Returns
        -------
        Fit
            The samples of all chains and their summaries, in the graph's own
            node labels.

        Raises
        ------
        ValueError
            For a graph, a setting or a start the fit cannot take; the message
            names it.
        MemoryError
            For a graph of more nodes than the machine's memory can fit (a
            sparse matrix has one per row, isolated ones included), before
            they are listed.

        Warns
        -----
        ConvergenceWarning
            When the chains disagree (see `Fit.diagnostics`).
        WeightWarning
            When weights are rounded to whole edge counts.

        See Also
        --------
        load : Read back a fit written by `Fit.save`.
        from_adjacency : A graph from a dense adjacency matrix.

        References
        ----------
        .. [1] J. Rissanen, "Modeling by shortest data description",
           Automatica 14(5), 465-471 (1978).
        .. [2] M. Rosvall and C. T. Bergstrom, "An information-theoretic framework
           for resolving community structure in complex networks", Proceedings of
           the National Academy of Sciences 104(18), 7327-7331 (2007).
        .. [3] S. Jain and R. M. Neal, "A split-merge Markov chain Monte Carlo
           procedure for the Dirichlet process mixture model", Journal of
           Computational and Graphical Statistics 13(1), 158-182 (2004).
        .. [4] A. Vehtari, A. Gelman, D. Simpson, B. Carpenter and P.-C. Bürkner,
           "Rank-normalization, folding, and localization: an improved R-hat for
           assessing convergence of MCMC", Bayesian Analysis 16(2), 667-718 (2021).

        Examples
        --------
        >>> import networkx as nx
        >>> import vorn
        >>> fit = vorn.fit(nx.karate_club_graph(), samples=5, burn=5, progress=False)
        >>> fit.num_chains, len(fit.samples), len(fit.nodes)
        (2, 10, 34)
        >>> fit.mdl_value <= fit.summary["best_description_length"]
        True

        Edge rows work as well; here two triangles joined by one light edge:

        >>> rows = [("a", "b", 3), ("b", "c", 3), ("a", "c", 3), ("x", "y", 3), ("y", "z", 3), ("x", "z", 3), ("c", "x", 1)]
        >>> vorn.fit(rows, seed=1, progress=False).nodes
        ['a', 'b', 'c', 'x', 'y', 'z']

        A DataFrame is read by its column names, whatever their order:

        >>> import pandas as pd
        >>> frame = pd.DataFrame(rows, columns=["source", "target", "weight"])
        >>> vorn.fit(frame[["weight", "target", "source"]], seed=1, progress=False).nodes
        ['a', 'b', 'c', 'x', 'y', 'z']

        Just the communities, without posterior samples, reading each weight
        as that many parallel edges (on six nodes, "auto" finds that the
        Poisson reading of the weights describes them best as one group):

        >>> quick = vorn.fit(rows, samples=0, weights="count", progress=False)
        >>> quick.sampled, len(quick.samples), sorted(map(sorted, quick.communities))
        (False, 0, [['a', 'b', 'c'], ['x', 'y', 'z']])
    """
    if engine not in ENGINES:
        raise ValueError(f"engine must be one of {', '.join(map(repr, ENGINES))}, not {engine!r}")
    until_agreement = (
        engine == "merge_split" and executor is None and samples is sweeps is burn is None and thinning == 1
    )
    limit = _time_limit(time_limit, until_agreement)
    schedule = SCHEDULE_DEFAULTS[engine]
    samples = schedule.samples if samples is None else samples
    sweeps = schedule.sweeps if sweeps is None else sweeps
    nodes, edges = index_graph(graph, weight)
    scale = checked_scale(weight_scale)
    model_inputs = _weight_inputs(nodes, edges, checked_name(weights), scale, engine)
    # The first candidate until the choice among several is made, below.
    weight_model, edges = next(iter(model_inputs.items()))
    burn = default_burn(engine, len(edges)) if burn is None else burn
    seed = _whole_number("seed", seed, INT32_MIN)
    group_range = _group_range(num_groups, len(nodes))
    start = _starting_groups(initial_partition, nodes)
    exact = group_range is not None and group_range[0] == group_range[1]
    # Without a start, the merge-split engine starts each chain from its
    # agglomerative start brought to exactly k groups; the other engine
    # needs a start with k groups.
    if exact and (start or engine != "merge_split"):
        start = _start_with_groups(start, group_range[0], len(nodes), seed)
    settings = FitSettings(
        model=model,
        chains=_whole_number("chains", chains, 1),
        samples=_whole_number("samples", samples, 0),
        sweeps=_whole_number("sweeps", sweeps, 1),
        burn=_whole_number("burn", burn, 0),
        thinning=_whole_number("thinning", thinning, 1),
        seed=seed,
        degree_correction=bool(degree_correction),
        initial_partition=start,
        num_groups_fixed=bool(num_groups_fixed) or exact,
        store_posterior_predictive_data=bool(store_posterior_predictive_data),
        engine=engine,
        num_groups=group_range,
        weight_scale=scale,
        weight_model=weight_model,
        until_agreement=until_agreement,
        time_limit=limit,
    )
    # samples=0: one chain's start, descended, and no posterior (see descent.start_only).
    settings, run = descent.start_only(settings) if settings.samples == 0 else (settings, settings)
    with shown_progress(bool(progress), run.chains) as line:
        if len(model_inputs) > 1:
            chosen = _chosen_weight_model(len(nodes), model_inputs, settings, line)
            settings, run = (replace(s, **chosen) for s in (settings, run))
            edges = model_inputs[settings.weight_model]
        if executor is None:
            runs = LocalChains(len(nodes), edges, run, line)
        else:
            runs = ExecutorChains(len(nodes), edges, run, line, executor)
        line.step("summarising")
        if settings.samples != 0:
            # The schedule the chains ended with, when they ran until they agreed.
            settings = run = runs.settings
        samples, partitions = runs.samples()
        line.step("lowering the MDL partition")
        mdl_point = descent.descended(len(nodes), edges, run, samples, partitions, runs.summarised.mdl_value)
        result = Fit(nodes, edges, settings, runs, mdl_point)
    if _has_a_choice(edges) and result.sampled:
        convergence.warn_if_chains_disagree(result.diagnostics, advice=_advice(settings))
    return result


fit.__doc__ = fit.__doc__.replace("{models}", models.described(indent=8, width=79))


def _weight_inputs(nodes: NodeIndex, edges, weights: str, scale: float, engine: str) -> dict:
    """The weight models to fit (the one asked for, or the candidates of
    "auto"), each with the edges as it reads them."""
    if weights != "count" and engine != "merge_split":
        if weights != "auto":
            raise ValueError(
                f"weights={weights!r} needs the merge_split engine: {engine!r} reads weights as counts"
            )
        weights = "count"
    if weights == "auto" and scale != 1.0:
        weights = "count"
    if weights not in ("auto", "count") and scale != 1.0:
        raise ValueError(f"weight_scale applies to weights='count' only, not to weights={weights!r}")
    summed = None if weights == "count" else summed_edges(edges)
    names = candidates(summed.weights) if weights == "auto" else (weights,)
    if weights == "auto" and names == ("count",) and len(summed) and summed.weights.min() > 0:
        # Equal positive weights carry nothing: the structure alone is fitted.
        edges = EdgeArrays(edges.ends, np.ones(len(edges)))
    inputs = {}
    for name in names:
        if name == "count":
            _refuse_negative_weights(nodes, edges)
            inputs[name] = as_edge_counts(edges, scale)
        else:
            inputs[name] = model_edges(summed, name)
    return inputs


def _refuse_negative_weights(nodes: NodeIndex, edges) -> None:
    negative = edges.weights < 0
    if negative.any():
        first = int(np.argmax(negative))
        u, v = (nodes.labels[int(i)] for i in edges.ends[first])
        raise ValueError(
            f"edge ({u!r}, {v!r}) has weight {float(edges.weights[first])!r}: weights must be finite, non-negative "
            f"numbers under weights='count'; weights='normal' fits signed weights"
        )


def _chosen_weight_model(num_nodes: int, inputs: dict, settings: FitSettings, line) -> dict:
    """The weight model of lowest description length among the candidates,
    found from each candidate's start and descent alone, and every
    candidate's, as settings."""
    lengths = {}
    for name, edges in inputs.items():
        line.step("choosing the weight model", name)
        lengths[name] = descent.partition_path_length(num_nodes, edges, replace(settings, weight_model=name))
    return {"weight_model": min(lengths, key=lengths.get), "weight_candidates": tuple(lengths.items())}


def _has_a_choice(edges) -> bool:
    """Whether the chains had a partition worth checking for agreement: with one
    edge or none, every partition explains the graph about equally well, and
    the chains wander between them without anything to converge to."""
    return len(edges) > 1


def _time_limit(time_limit, until_agreement: bool) -> float:
    """Seconds, 0 for none; only the schedule run until the chains agree has one."""
    if time_limit is None:
        return 0.0
    if not until_agreement:
        raise ValueError(
            "time_limit applies to the chains run until they agree: leave out samples, sweeps, burn, "
            "thinning and executor, and use the merge_split engine"
        )
    if isinstance(time_limit, bool) or not isinstance(time_limit, numbers.Real) or not time_limit > 0:
        raise ValueError(f"time_limit must be a positive number of seconds, not {time_limit!r}")
    return float(time_limit)


def _advice(settings) -> str:
    """What to do about chains that disagree, given how they were run."""
    if settings.stopped_by == "sweep_budget":
        return (
            f"they stopped at their budget of {settings.sweep_budget} sweeps per chain; "
            "give a longer schedule (burn, samples, sweeps)"
        )
    if settings.stopped_by == "time_limit":
        return "they stopped at the time limit; allow more time"
    return convergence.LONGER_SCHEDULE


def _group_range(num_groups, num_nodes: int) -> tuple[int, int] | None:
    """num_groups as (fewest, most), each within 1 .. num_nodes."""
    if num_groups is None:
        return None
    if isinstance(num_groups, numbers.Integral) and not isinstance(num_groups, bool):
        fewest = most = num_groups
    elif isinstance(num_groups, (tuple, list)) and len(num_groups) == 2:
        fewest = 1 if num_groups[0] is None else num_groups[0]
        most = num_nodes if num_groups[1] is None else num_groups[1]
    else:
        raise ValueError(f"num_groups must be a whole number or a (fewest, most) pair, not {num_groups!r}")
    fewest = _whole_number("the fewest groups", fewest, 1)
    most = _whole_number("the most groups", most, 1)
    if most > num_nodes:
        raise ValueError(
            f"num_groups {num_groups!r} asks for up to {most} groups, but the graph has {num_nodes} nodes"
        )
    if fewest > most:
        raise ValueError(f"num_groups {num_groups!r} asks for at least {fewest} groups but at most {most}")
    if (fewest, most) == (1, num_nodes):
        return None
    return fewest, most


def _start_with_groups(start: tuple[int, ...], groups: int, num_nodes: int, seed: int) -> tuple[int, ...]:
    """The given start, which must have `groups` groups, or a balanced random
    partition into `groups` groups drawn from the seed."""
    if start:
        if len(set(start)) != groups:
            raise ValueError(
                f"initial_partition has {len(set(start))} groups, not the {groups} of num_groups"
            )
        return start
    draw = np.random.default_rng(seed - INT32_MIN)
    return tuple(int(label) for label in draw.permutation(np.arange(num_nodes) % groups))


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
