"""The two engines of vorn.fit: fit_backend's moves reproduce _vorn.fit_backend
sample for sample; the merge-split engine finds the communities of clear
graphs; both report progress and refuse bad input the same way."""

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import _vorn
import vorn
from vorn import _engine
from vorn.agreement import adjusted_rand_index, normalized_mutual_information
from vorn.graphs import index_graph


def rows_of(graph):
    """The graph's node count and its edges as (u, v, w) rows."""
    nodes, edges = index_graph(graph, "weight")
    return len(nodes), edges.triples()


def columns_of(graph):
    """The graph's node count and its edges as fit_chains takes them: ends and weights."""
    nodes, edges = index_graph(graph, "weight")
    return len(nodes), edges.ends, edges.weights


def test_fit_backend_engine_equals_fit_backend_sample_for_sample(karate):
    schedule = dict(chains=3, samples=5, sweeps=2, burn=4, thinning=2, seed=11)
    fit = vorn.fit(karate, engine="fit_backend", progress=False, **schedule)
    num_nodes, edges = rows_of(karate)
    native = _vorn.fit_backend(
        num_nodes,
        edges,
        num_chains=3,
        samples_per_chain=5,
        sweeps=2,
        burn_sweeps=4,
        thinning=2,
        seed=11,
        store_posterior_predictive_data=True,
    )
    pd.testing.assert_frame_equal(fit.result.samples_df(), native.samples_df())
    test_edges = [(0, 33, 1.0), (5, 6, 1.0)]
    # The fit keeps no block counts and rebuilds them from the partitions: the
    # same scores, summed over groups of samples in another order.
    assert fit.log_posterior_predictive(test_edges) == pytest.approx(
        native.log_posterior_predictive(test_edges), rel=1e-12
    )


def test_fit_chains_with_fit_backend_moves_equals_fit_backend_with_a_given_start():
    graph = nx.les_miserables_graph()
    num_nodes, ends, weights = columns_of(graph)
    start = [i % 5 for i in range(num_nodes)]
    common = dict(
        sweeps=1, burn_sweeps=2, num_chains=2, samples_per_chain=3, seed=-4, initial_partition=start
    )
    ours = _engine.fit_chains(num_nodes, ends, weights, moves="fit_backend", **common)
    theirs = _vorn.fit_backend(num_nodes, rows_of(graph)[1], **common)
    pd.testing.assert_frame_equal(ours.samples_df(), theirs.samples_df())


def planted(groups=4, size=40, p_in=0.3, p_out=0.01, seed=3):
    graph = nx.planted_partition_graph(groups, size, p_in, p_out, seed=seed)
    return graph, [node // size for node in graph]


def test_merge_split_engine_finds_planted_groups_reproducibly():
    graph, truth = planted()
    fit = vorn.fit(graph, progress=False, seed=5)
    assert adjusted_rand_index(fit.mdl_partition, pd.Series(truth, index=fit.mdl_partition.index)) > 0.95
    again = vorn.fit(graph, progress=False, seed=5)
    pd.testing.assert_frame_equal(fit.samples, again.samples)
    # Run until the chains agreed: the last round's samples of each chain.
    assert fit.settings.stopped_by == "agreed"
    assert fit.summary["num_samples"] == 2 * fit.settings.samples
    # Every recorded description length is that of its own sample.
    num_nodes, edges = rows_of(graph)
    sample = fit.result.samples_df().iloc[-1]
    partition = [int(sample[f"node_{node}_group"]) for node in range(num_nodes)]
    at_point = _vorn.MCMC(
        _adjacency(num_nodes, edges),
        partition,
        1,
        False,
        True,
        sample["variation_in"],
        True,
        sample["variation_out"],
        True,
        sample["degree_correction"],
        True,
        0,
        sample["density_in"],
        sample["density_out"],
    )
    assert at_point.H_A_b == pytest.approx(sample["description_length"], abs=1e-6)


def _adjacency(num_nodes, edges):
    maps = [dict() for _ in range(num_nodes)]
    for u, v, w in edges:
        maps[u][v] = maps[u].get(v, 0.0) + w
        if u != v:
            maps[v][u] = maps[v].get(u, 0.0) + w
    return maps


def test_progress_reports_sweeps_of_both_phases_and_ends_complete():
    graph, _ = planted(groups=2, size=20)
    num_nodes, ends, weights = columns_of(graph)
    for moves in ("merge_split", "fit_backend"):
        calls = []
        _engine.fit_chains(
            num_nodes,
            ends,
            weights,
            num_chains=2,
            burn_sweeps=3,
            sweeps=2,
            thinning=2,
            samples_per_chain=2,
            moves=moves,
            progress=lambda *call: calls.append(call),
        )
        assert calls[-1] == ("sampling", 2 * 2 * 3, 2 * 2 * 3)
        assert {phase for phase, _, _ in calls} <= {"warm-up", "sampling"}
        assert all(total in (2 * 3, 12) and 0 <= done <= total for _, done, total in calls)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (dict(moves="gibbs"), ValueError, "moves must be"),
        (dict(model="nonsense"), ValueError, "model"),
        (dict(edges=[(0, 9, 1.0)]), ValueError, "out-of-range"),
        (dict(edges=[(0, 1, -1.0)]), ValueError, "not a finite non-negative number"),
        (dict(num_chains=0), ValueError, "schedule"),
        (dict(initial_partition=[0, 1]), ValueError, "initial_partition"),
        (dict(progress=3), TypeError, "progress must be"),
    ],
)
def test_bad_input_gets_the_errors_of_fit_backend(arguments, error, message):
    call = dict(num_nodes=4, edges=[(0, 1, 1.0), (2, 3, 1.0)]) | arguments
    edges = call["edges"]
    ends = np.array([(u, v) for u, v, _ in edges], dtype=np.int64)
    weights = np.array([w for _, _, w in edges])
    chains_call = {k: v for k, v in call.items() if k != "edges"}
    with pytest.raises(error, match=message):
        _engine.fit_chains(ends=ends, weights=weights, **chains_call)
    backend_call = {k: v for k, v in call.items() if k not in ("moves", "progress")}
    if "moves" not in arguments and "progress" not in arguments:
        with pytest.raises(error, match=message):
            _vorn.fit_backend(**backend_call)


@pytest.mark.parametrize(
    "ends, weights, error, message",
    [
        (
            np.array([[0.0, 1.0]]),
            np.ones(1),
            TypeError,
            "ends must be a NumPy array of integer node indices, not of float64",
        ),
        ([[0, 1]], np.ones(1), TypeError, "ends must be a NumPy array"),
        (np.array([0, 1]), np.ones(1), ValueError, r"ends must have shape \(m, 2\), not \(2,\)"),
        (np.array([[0, 1]]), np.ones(2), ValueError, "one weight per row of ends"),
        (np.array([[0, 1]]), np.array([1 + 0j]), TypeError, "real weights, not of complex128"),
        (np.array([[0, 1]]), [1.0], TypeError, "weights must be a NumPy array"),
        (np.full((1, 2), 2**64 - 1, dtype=np.uint64), np.ones(1), ValueError, "out-of-range"),
        (np.array([[0, 1], [1, 2]]), np.array([1.0, np.inf]), ValueError, "edge 1 has weight inf"),
    ],
)
def test_fit_chains_refuses_edge_arrays_it_cannot_read(ends, weights, error, message):
    with pytest.raises(error, match=message):
        _engine.fit_chains(4, ends, weights, sweeps=1, burn_sweeps=0)


@pytest.mark.parametrize(
    "convert",
    [
        lambda ends, weights: (ends.astype(np.int32), weights.astype(np.float32)),
        lambda ends, weights: (np.asfortranarray(ends), weights),
        lambda ends, weights: (ends.astype(">i8"), weights.astype(">f8")),
        lambda ends, weights: (np.repeat(ends, 2, axis=0)[::2], np.repeat(weights, 2)[::2]),
    ],
    ids=["int32-float32", "fortran", "big-endian", "strided"],
)
def test_fit_chains_reads_every_integer_and_real_layout_alike(convert):
    num_nodes, ends, weights = columns_of(planted(groups=2, size=20)[0])
    schedule = dict(sweeps=1, burn_sweeps=2, samples_per_chain=2, seed=3)
    expected = _engine.fit_chains(num_nodes, ends, weights, **schedule).samples_df()
    converted = _engine.fit_chains(num_nodes, *convert(ends, weights), **schedule).samples_df()
    pd.testing.assert_frame_equal(converted, expected)


def test_an_error_raised_by_the_progress_callable_stops_the_fit():
    graph, _ = planted(groups=2, size=20)

    def fail(phase, done, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        _engine.fit_chains(*columns_of(graph), burn_sweeps=10**6, progress=fail)


def test_vorn_fit_refuses_an_unknown_engine(labelled_rows):
    with pytest.raises(ValueError, match="engine must be one of"):
        vorn.fit(labelled_rows, engine="fast")


@pytest.mark.parametrize(
    "found, reference, rand, mutual_information",
    [
        ([0, 0, 1, 1], ["a", "a", "b", "b"], 1.0, 1.0),  # the same partition, renamed
        # No pair together in one, all in the other: the second tells nothing of the first.
        ([0, 1, 2, 3], ["a", "a", "a", "a"], 0.0, 0.0),
        ([5, 5, 5], ["a", "a", "a"], 1.0, 1.0),  # one group each: they agree
        # Worked by hand from the pair counts, and from the entropies ln 3, ln 2
        # and (2/3) ln 3 + (1/3) ln 6 of the table [[2, 0], [1, 1], [0, 2]].
        ([0, 0, 1, 1, 2, 2], [0, 0, 0, 1, 1, 1], 8 / 33, 0.5158037429793889),
    ],
)
def test_agreement_scores(found, reference, rand, mutual_information):
    nodes = [f"n{i}" for i in range(len(found))]
    found, reference = pd.Series(found, index=nodes), pd.Series(reference, index=nodes)
    assert adjusted_rand_index(found, reference) == pytest.approx(rand)
    assert normalized_mutual_information(found, reference) == pytest.approx(mutual_information, abs=1e-12)
    assert normalized_mutual_information(reference, found) == pytest.approx(mutual_information, abs=1e-12)
    # Over the nodes both give: a node of one only changes nothing.
    extra = pd.concat([found, pd.Series([9], index=["only here"])])
    assert normalized_mutual_information(extra, reference) == pytest.approx(mutual_information, abs=1e-12)


@pytest.mark.parametrize(
    "engine, num_edges, burn",
    [
        ("merge_split", 0, 100),
        ("merge_split", 78, 100),
        ("merge_split", 20_000, 50),
        ("merge_split", 100_000, 10),
        ("merge_split", 10**6, 10),
        ("fit_backend", 78, 1000),
    ],
)
def test_default_warm_up_shrinks_with_the_edges_for_merge_split(engine, num_edges, burn):
    assert vorn.settings.default_burn(engine, num_edges) == burn


def test_vorn_fit_sizes_its_warm_up_unless_given(labelled_rows):
    assert vorn.fit(labelled_rows, samples=1, progress=False).settings.burn == 100
    assert vorn.fit(labelled_rows, samples=1, burn=3, progress=False).settings.burn == 3


def test_the_start_descends_past_levels_that_raise_the_description_length():
    # Without structure the first merge levels from one group per node raise
    # the description length; a descent that stops there keeps most nodes alone.
    # (Stopping two levels past the best left 837 groups at seed 1.)
    graph = nx.gnm_random_graph(1000, 5000, seed=3)
    for seed in range(4):
        result = _engine.fit_chains(
            *columns_of(graph), burn_sweeps=0, sweeps=1, samples_per_chain=1, num_chains=1, seed=seed
        )
        assert result.summary["mean_num_groups"] <= 5, seed


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(num_groups=5), r"num_groups must be in \[0, num_nodes\]"),
        (dict(num_groups=-1), r"num_groups must be in \[0, num_nodes\]"),
        (dict(num_groups=2, moves="fit_backend"), "num_groups needs the merge_split moves"),
        (dict(num_groups=2, initial_partition=[0, 0, 1, 1]), "and no initial partition"),
    ],
)
def test_a_group_count_for_the_start_is_refused_where_it_cannot_apply(arguments, message):
    ends = np.array([(0, 1), (2, 3)], dtype=np.int64)
    with pytest.raises(ValueError, match=message):
        _engine.fit_chains(4, ends, np.ones(2), **arguments)
