import re
import warnings

import networkx as nx
import numpy as np
import pytest

import vorn
from vorn.edge_arrays import EdgeArrays
from vorn.weights import as_edge_counts


@pytest.fixture(scope="module")
def planted():
    """Four groups of 50 nodes, dense inside and sparse between."""
    return list(nx.planted_partition_graph(4, 50, 0.3, 0.02, seed=3).edges())


# The count reading, which these tests are about ("auto" fits equal weights unweighted).
SCHEDULE = dict(chains=2, samples=4, sweeps=1, burn=2, seed=2, progress=False, weights="count")


# Each of these weight scales once fitted silently: 0.4 as an empty graph, 2
# and 10 as a graph so dense that it shattered into tens of groups or into
# singletons. Now the fit is refused or warned about, and the documented
# remedies fit exactly the graph read with one edge per row.
@pytest.mark.parametrize(
    "weight, options, count, message",
    [
        (0.4, {}, None, r"every edge weight rounds to 0.*weight=None.*weight_scale=2.5"),
        (0.6, {}, 1.0, r"(\d+) of \1 edge weights .* are not whole numbers.*none rounds to 0"),
        (2.0, {}, 2.0, r"every edge weight is a multiple of 2\b.*weight_scale=0.5 or weight=None"),
        (10.0, {}, 10.0, r"every edge weight is a multiple of 10\b.*weight_scale=0.1"),
        (0.4, {"weight_scale": 2.5}, 1.0, None),
        # Scaling leaves 7.000000000000001: whole, but all a multiple of 7.
        (
            0.7,
            {"weight_scale": 10},
            7.0,
            r"\(after weight_scale=10\) is a multiple of 7\b.*weight_scale=1.43",
        ),
        (10.0, {"weight_scale": 0.1}, 1.0, None),
        (10.0, {"weight": None}, 1.0, None),
        (1.0, {}, 1.0, None),
    ],
)
def test_weight_scales_are_refused_warned_about_or_fitted(planted, weight, options, count, message):
    rows = [(u, v, weight) for u, v in planted]
    if count is None:
        with pytest.raises(ValueError, match=message):
            vorn.fit(rows, **SCHEDULE, **options)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", vorn.WeightWarning)
        fit = vorn.fit(rows, **SCHEDULE, **options)
    messages = [str(w.message) for w in caught if w.category is vorn.WeightWarning]
    if message is None:
        assert messages == []
    else:
        assert len(messages) == 1 and re.search(message, messages[0])
    assert fit.edges == [(u, v, count) for u, v, _ in vorn.fit(planted, **SCHEDULE).edges]


@pytest.mark.parametrize(
    "edges, scale, counts, message",
    [
        # Parallel edges add up before rounding: 0.3 + 0.3 is one edge.
        (
            [(0, 1, 0.3), (0, 1, 0.3), (1, 2, 0.4), (2, 3, 1.0)],
            1.0,
            [(0, 1, 1.0), (2, 3, 1.0)],
            r"2 of 3 edge weights .* not whole numbers.*1 of them round to 0 and are dropped",
        ),
        ([(0, 1, 2.5), (1, 2, 3.0), (2, 2, 0.0)], 1.0, [(0, 1, 3.0), (1, 2, 3.0)], "1 of 3"),
        ([(0, 1, 3.0), (1, 2, 7.0)], 1.0, [(0, 1, 3.0), (1, 2, 7.0)], None),
        ([(0, 1, 0.15), (1, 2, 0.3)], 10.0, [(0, 1, 2.0), (1, 2, 3.0)], r"after weight_scale=10"),
        ([(0, 1, 20.0), (1, 2, 30.0)], 0.1, [(0, 1, 2.0), (1, 2, 3.0)], None),
    ],
)
def test_weights_become_whole_edge_counts(edges, scale, counts, message):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ends = np.array([(u, v) for u, v, _ in edges], dtype=np.int64)
        counted = as_edge_counts(EdgeArrays(ends, np.array([w for _, _, w in edges])), scale)
        assert counted.triples() == counts
    if message is None:
        assert caught == []
    else:
        assert len(caught) == 1 and re.search(message, str(caught[0].message))


@pytest.mark.parametrize("scale", [0, -1.0, float("nan"), float("inf"), "big", True])
def test_bad_weight_scales_are_refused(planted, scale):
    with pytest.raises(ValueError, match="weight_scale must be a finite number above 0"):
        vorn.fit(planted, weight_scale=scale, **SCHEDULE)


def test_warning_points_at_the_callers_line(planted):
    with pytest.warns(vorn.WeightWarning) as caught:
        vorn.fit([(u, v, 2.0) for u, v in planted], **SCHEDULE)
    assert caught[0].filename == __file__


def test_weight_attribute_that_no_edge_has():
    graph = nx.karate_club_graph()
    with pytest.warns(vorn.WeightWarning, match="no edge has the weight attribute 'capacity'"):
        fit = vorn.fit(graph, weight="capacity", **SCHEDULE)
    assert {w for _, _, w in fit.edges} == {1.0}
    # Unweighted graphs lack the default attribute without being told off.
    with warnings.catch_warnings():
        warnings.simplefilter("error", vorn.WeightWarning)
        vorn.fit(nx.Graph(graph.edges), **SCHEDULE)


def test_test_edges_are_scaled_like_the_fit(planted):
    fit = vorn.fit([(u, v, 10.0) for u, v in planted], weight_scale=0.1, **SCHEDULE)
    plain = vorn.fit(planted, **SCHEDULE)
    held_out = [(0, 1, 10.0), (0, 99, 10.0)]
    assert fit.log_posterior_predictive(held_out) == plain.log_posterior_predictive(
        [(u, v, 1.0) for u, v, _ in held_out]
    )


def test_from_adjacency_keeps_isolated_nodes_and_labels():
    matrix = np.array([[0, 2, 0, 0], [2, 1, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]])
    graph = vorn.from_adjacency(matrix, labels=["a", "b", "c", "d"])
    fit = vorn.fit(graph, chains=1, samples=2, sweeps=1, burn=1, progress=False)
    assert fit.nodes == ["a", "b", "c", "d"] and fit.edges == [(0, 1, 2.0), (1, 1, 1.0)]
    with pytest.raises(ValueError, match="not symmetric"):
        vorn.from_adjacency([[0, 1], [0, 0]])
    with pytest.raises(ValueError, match="must be square"):
        vorn.from_adjacency(np.ones((2, 3)))
    with pytest.raises(ValueError, match="labels must name each of the 2 nodes once"):
        vorn.from_adjacency(np.eye(2), labels=["a", "a"])
