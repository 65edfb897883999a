import math

import networkx as nx
import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sparse

import vorn
from vorn.graphs import index_graph, index_pairs
from vorn.result import number_by_size


def fits_equal(a, b):
    pd.testing.assert_frame_equal(a.samples, b.samples)
    pd.testing.assert_frame_equal(a.partitions, b.partitions)
    assert a.nodes == b.nodes


def labelled(graph, **options):
    """The graph as its node labels in order and its edges between (sortable) labels."""
    nodes, edges = index_graph(graph, **options)
    return nodes.labels, sorted(
        (*sorted((nodes.labels[u], nodes.labels[v])), w) for u, v, w in edges.triples()
    )


def test_labels_round_trip(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    labels = list(dict.fromkeys(x for u, v, _ in labelled_rows for x in (u, v)))
    assert fit.nodes == labels
    for partition in (fit.mdl_partition, fit.consensus_partition):
        assert list(partition.index) == labels
        assert set(partition.to_dict()) == set(labels)
    matrix = fit.coincidence_matrix
    assert list(matrix.index) == labels and list(matrix.columns) == labels
    assert list(fit.partitions.columns) == labels
    # The labelled views are the native result's numbers in node order.
    native = fit.result
    if not fit.mdl_descended:
        assert fit.mdl_partition.tolist() == number_by_size(native.mdl_partition).tolist()
    assert np.array_equal(matrix.to_numpy(), native.coincidence_matrix())


def test_tuple_and_mixed_labels_stay_single_labels(quick):
    rows = [((0, "a"), (1, "b")), ((1, "b"), "plain"), ("plain", 7)]
    fit = vorn.fit(rows, **quick)
    # Labels that cannot be sorted keep their order of appearance.
    assert fit.nodes == [(0, "a"), (1, "b"), "plain", 7]
    assert fit.consensus_partition.index.nlevels == 1
    assert fit.consensus_partition[(1, "b")] in range(4)


def test_networkx_graph_and_its_edge_list_give_identical_fits(karate, quick):
    rows = [(u, v, w) for u, v, w in karate.edges(data="weight")]
    # The same graph, its nodes added in the order the rows name them.
    graph = nx.Graph()
    graph.add_weighted_edges_from(rows)
    fits_equal(vorn.fit(graph, **quick), vorn.fit(rows, **quick))
    assert vorn.fit(karate, **quick).nodes == list(range(34))


@pytest.mark.parametrize(
    "graph, order",
    [
        ([("v0", "v1"), ("v1", "v2"), ("v9", "v10"), ("v10", "v0")], ["v0", "v1", "v2", "v9", "v10"]),
        ([(3, 1), (1, 2)], [3, 1, 2]),
        (nx.Graph([("b", "a"), ("a", "c")]), ["b", "a", "c"]),
        (nx.path_graph(["z", "y", "x"]), ["z", "y", "x"]),
    ],
)
def test_nodes_keep_the_graphs_own_order(graph, order, quick):
    fit = vorn.fit(graph, **quick)
    assert fit.nodes == order and list(fit.consensus_partition.index) == order


@pytest.mark.parametrize(
    "convert",
    [
        pytest.param(lambda g: nx.to_scipy_sparse_array(g, format="csr"), id="scipy-sparse"),
        pytest.param(
            lambda g: np.array([(u, v, w) for u, v, w in g.edges(data="weight")], dtype=float),
            id="float-array",
        ),
        pytest.param(
            lambda g: pd.DataFrame(list(g.edges(data="weight")), columns=["a", "b", "w"]), id="dataframe"
        ),
        pytest.param(lambda g: ((u, v, w) for u, v, w in g.edges(data="weight")), id="generator"),
    ],
)
def test_every_input_kind_gives_the_same_graph(karate, convert):
    labels, edges = labelled(convert(karate))
    assert sorted(labels) == list(karate.nodes) and edges == labelled(karate)[1]


@pytest.mark.parametrize(
    "convert",
    [
        pytest.param(lambda g: np.array(list(g.edges)), id="pairs"),
        pytest.param(lambda g: list(g.edges(data="weight")), id="weighted-rows"),
        pytest.param(lambda g: nx.to_scipy_sparse_array(g), id="scipy-sparse"),
        pytest.param(lambda g: g, id="networkx"),
    ],
)
def test_unweighted_inputs_and_weight_none_weigh_one(karate, convert):
    unweighted = labelled(nx.Graph(karate.edges))
    assert {w for _, _, w in unweighted[1]} == {1.0}
    assert labelled(convert(karate), weight=None)[1] == unweighted[1]


def test_isolated_nodes_of_graph_objects_are_kept(quick):
    graph = nx.Graph([("a", "b")])
    graph.add_node("lonely")
    assert vorn.fit(graph, **quick).nodes == ["a", "b", "lonely"]
    matrix = sparse.csr_array(np.array([[0, 1, 0], [1, 0, 0], [0, 0, 0]]))
    assert index_graph(matrix)[0].labels == (0, 1, 2)


def entries(*cells, size=3):
    """A COO matrix of (row, column, value) cells, repeats kept as given."""
    rows, columns, values = zip(*cells)
    return sparse.coo_array((values, (rows, columns)), shape=(size, size))


@pytest.mark.parametrize(
    "matrix, symmetric",
    [
        (entries((0, 1, 1.0), (0, 1, 1.0), (1, 0, 2.0)), True),  # repeats add up
        (entries((0, 1, 1.0), (1, 0, 1.0), (0, 2, 0.0)), True),  # a stored zero is no entry
        (entries((2, 2, 5.0)), True),
        (entries((0, 1, 1.0), (1, 0, 2.0)), False),
        (entries((0, 1, 1.0), (1, 2, 1.0), (2, 1, 1.0)), False),
        (entries((0, 1, 1.0), (1, 0, 1.0), (0, 2, 1.0), (1, 2, 1.0)), False),
    ],
)
def test_sparse_matrices_are_read_entry_by_entry(matrix, symmetric):
    dense = matrix.toarray()
    for form in ("coo", "csr", "csc"):
        if not symmetric:
            for read in (index_graph, vorn.from_adjacency):
                with pytest.raises(ValueError, match="not symmetric"):
                    read(matrix.asformat(form))
            continue
        assert index_graph(matrix.asformat(form))[1] == index_graph(vorn.from_adjacency(dense))[1]
        labelled = vorn.from_adjacency(matrix.asformat(form), labels=["a", "b", "c"])
        assert index_graph(labelled)[1] == index_graph(vorn.from_adjacency(dense, labels=["a", "b", "c"]))[1]


def test_weights_and_self_loops_agree_across_forms(quick):
    graph = nx.MultiGraph()
    graph.add_edge("x", "y", strength=1.5)
    graph.add_edge("y", "x", strength=2.5)  # parallel edges add up
    graph.add_edge("y", "y", strength=4.0)
    graph.add_edge("y", "z")  # no attribute: weight 1
    nodes, edges = index_graph(graph, weight="strength")
    assert edges.triples() == [(0, 1, 1.5), (0, 1, 2.5), (1, 1, 4.0), (1, 2, 1.0)]
    adjacency = nx.to_scipy_sparse_array(nx.Graph(graph), weight=None)
    assert index_graph(adjacency)[1].triples() == [(0, 1, 1.0), (1, 1, 1.0), (1, 2, 1.0)]
    # The same weighted multigraph as rows fits identically.
    rows = [("x", "y", 1.5), ("y", "x", 2.5), ("y", "y", 4.0), ("y", "z", 1.0)]
    fits_equal(vorn.fit(graph, weight="strength", **quick), vorn.fit(rows, **quick))


def test_string_arrays_read_their_weights():
    rows = np.array([["a", "b", "2.5"], ["b", "c", "1"]])
    nodes, edges = index_graph(rows)
    assert nodes.labels == ("a", "b", "c") and edges.triples() == [(0, 1, 2.5), (1, 2, 1.0)]


def test_igraph_graph_with_names_and_weights():
    igraph = pytest.importorskip("igraph")
    graph = igraph.Graph(edges=[(0, 1), (1, 2)], directed=False)
    graph.vs["name"] = ["p", "q", "r"]
    graph.es["weight"] = [2.0, 3.0]
    assert index_graph(graph) == index_graph([("p", "q", 2.0), ("q", "r", 3.0)])
    with pytest.raises(ValueError, match="directed"):
        index_graph(igraph.Graph(edges=[(0, 1)], directed=True))


EDGE_FRAME = pd.DataFrame({"source": ["a", "b", "c"], "target": ["b", "c", "a"], "weight": [2, 3, 4]})


@pytest.mark.parametrize(
    "frame, options",
    [
        pytest.param(EDGE_FRAME[["weight", "source", "target"]], {}, id="weight-first"),
        pytest.param(EDGE_FRAME.rename(columns=str.title)[["Target", "Weight", "Source"]], {}, id="any-case"),
        pytest.param(EDGE_FRAME.set_axis(["u", "v", "w"], axis=1)[["w", "v", "u"]], {}, id="u-v-w"),
        pytest.param(EDGE_FRAME.set_axis(["from", "to", "weight"], axis=1), {}, id="from-to"),
        pytest.param(
            EDGE_FRAME.set_axis(["node1", "node2", "n"], axis=1), {"weight": "n"}, id="named-weight"
        ),
        pytest.param(EDGE_FRAME.assign(day=[5, 6, 7])[["day", "target", "weight", "source"]], {}, id="extra"),
        pytest.param(EDGE_FRAME.set_axis(["x", "y", "weight"], axis=1), {}, id="by-position"),
    ],
)
def test_dataframes_are_read_by_column_name(frame, options):
    """Named node columns are read by name, whatever their order: "source"
    still comes first, so the nodes keep the order the edges name them in."""
    nodes, edges = index_graph(frame, **options)
    assert nodes.labels == ("a", "b", "c") and edges.triples() == [(0, 1, 2.0), (0, 2, 4.0), (1, 2, 3.0)]


def test_named_frames_score_test_edges_and_pairs_by_name(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    test = pd.DataFrame({"weight": [2.0, 1.0], "target": ["bob", "eve"], "source": ["ann", "hal"]})
    assert fit.log_posterior_predictive(test) == fit.log_posterior_predictive(
        [("ann", "bob", 2.0), ("hal", "eve", 1.0)]
    )
    pairs = test.assign(score=[0.5, 0.1])
    assert fit.score_pairs(pairs).tolist() == fit.score_pairs([("ann", "bob"), ("hal", "eve")]).tolist()


@pytest.mark.parametrize(
    "frame, options, message",
    [
        (
            EDGE_FRAME.assign(u=1, v=2),
            {},
            r"two pairs of node columns, \('source', 'target'\) and \('u', 'v'\)",
        ),
        (EDGE_FRAME.assign(Source="a"), {}, "2 columns named 'source'"),
        (
            EDGE_FRAME.rename(columns={"weight": "value"}),
            {},
            "column 'value' is neither.*pass weight='value'",
        ),
        (EDGE_FRAME, {"weight": "strength"}, "column 'weight' is neither a node column"),
        (EDGE_FRAME[["source", "target"]], {"weight": "strength"}, "no weight column 'strength'"),
        (EDGE_FRAME.set_axis(["weight", "x", "y"], axis=1), {}, "would read column 'weight' as nodes"),
        (EDGE_FRAME.set_axis(["x", "y", "target"], axis=1), {}, "would read column 'target' as the weights"),
    ],
)
def test_frames_whose_names_are_ambiguous_are_refused(frame, options, message):
    with pytest.raises(ValueError, match=message):
        index_graph(frame, **options)


@pytest.mark.parametrize(
    "graph, message",
    [
        (nx.DiGraph([(1, 2)]), "networkx graph is directed"),
        (nx.MultiDiGraph([(1, 2), (1, 2)]), "networkx graph is directed"),
        (sparse.csr_array(np.array([[0, 1], [0, 0]])), "not symmetric"),
        (sparse.csr_array(np.ones((2, 3))), "must be square"),
        ([(1, 2, -1.0)], r"edge \(1, 2\) has weight -1.0"),
        ([(1, 2, math.nan)], "must be finite"),
        ([(1, 2, math.inf)], "must be finite"),
        ([(1, 2, "heavy")], "'heavy'"),
        ([(1, 2, None)], "None"),
        (sparse.csr_array(np.array([[0, -2.0], [-2.0, 0]])), "weight -2.0"),
        (nx.Graph([(1, 2, {"weight": -3})]), "weight -3"),
        ([(1, 2, 3, 4)], "each edge must be a"),
        (["ab"], "each edge must be a"),
        (np.zeros((3, 4)), r"shape \(m, 2\) or \(m, 3\)"),
        (np.ones((2, 2)), r"a \(2, 2\) array is ambiguous.*vorn.from_adjacency"),
        (np.eye(3), r"a \(3, 3\) array is ambiguous.*SciPy sparse matrix"),
        (
            np.zeros((5, 5)),
            r"needs 2 or 3 columns \(u, v\[, w\]\), not 5; if this \(5, 5\) array is an adjacency",
        ),
        (pd.DataFrame({"a": [1], "b": [2], "c": [1.0], "d": [0]}), "2 or 3 columns"),
        ([], "the graph has no nodes"),
        (nx.Graph(), "the graph has no nodes"),
    ],
)
def test_refused_graphs(graph, message, quick):
    with pytest.raises(ValueError, match=message):
        vorn.fit(graph, **quick)


@pytest.mark.parametrize("graph", ["edges.csv", 42, None])
def test_things_that_are_no_graph(graph, quick):
    with pytest.raises(TypeError, match="a graph must be"):
        vorn.fit(graph, **quick)


BIG = 2**53  # the first integer beyond which floats skip integers


@pytest.mark.parametrize(
    "graph, labels",
    [
        pytest.param(
            pd.DataFrame({"u": np.array([BIG, BIG + 1], np.uint64), "v": np.array([1, 2], np.int64)}),
            (BIG, 1, BIG + 1, 2),
            id="uint64-and-int64-frame",
        ),
        pytest.param(
            pd.DataFrame({"u": np.array([2**64 - 1, 2**63], np.uint64), "v": np.array([-1, 0], np.int8)}),
            (2**64 - 1, -1, 2**63, 0),
            id="beyond-int64-frame",
        ),
        pytest.param(
            np.array([[BIG, BIG + 1], [BIG + 1, BIG + 2], [BIG + 2, BIG + 3]], np.uint64),
            (BIG, BIG + 1, BIG + 2, BIG + 3),
            id="uint64",
        ),
        pytest.param(
            [(2**64, 2**64 + 1), (np.uint64(BIG), BIG + 1)], (2**64, 2**64 + 1, BIG, BIG + 1), id="rows"
        ),
        pytest.param(
            np.array([[1e19, 1.0, 2.0], [2.0**63, 1.0, 1.0]]), (1e19, 1.0, 2.0**63), id="floats-beyond-int64"
        ),
        pytest.param(np.array([[-(2.0**62), 1.0, 2.0]]), (-(2**62), 1), id="floats-within-int64"),
    ],
)
def test_integer_ids_of_any_width_keep_their_identity(graph, labels):
    nodes, _ = index_graph(graph)
    assert nodes.labels == labels
    assert [type(label) for label in nodes.labels] == [type(label) for label in labels]


def test_test_pairs_of_mixed_integer_columns_are_scored_on_their_own_nodes(quick):
    rows = [(BIG, BIG + 2), (BIG + 1, BIG + 3), (BIG + 2, BIG + 3)]
    fit = vorn.fit(rows, **quick)
    pairs = pd.DataFrame(
        {"u": np.array([BIG + 1, BIG], np.uint64), "v": np.array([BIG + 2, BIG + 3], np.int64)}
    )
    assert index_pairs(pairs, fit._nodes).tolist() == [[2, 1], [0, 3]]
    assert fit.score_pairs(pairs).tolist() == fit.score_pairs([(BIG + 1, BIG + 2), (BIG, BIG + 3)]).tolist()


@pytest.mark.parametrize(
    "graph, message",
    [
        ([("a", "b"), (math.nan, "c")], r"edge row 1 .*\(nan, 'c'\), has a node id that is missing \(NaN\)"),
        ([(1, 2), (np.float64("nan"), 3), (float("nan"), 4)], r"edge row 1 .*missing \(NaN\)"),
        (pd.DataFrame({"u": [1.0, None], "v": [2, 3]}), r"edge row 1 .*\(nan, 3\).*missing \(NaN\)"),
        (pd.DataFrame({"u": [1, 2], "v": pd.array([2, None], dtype="Int64")}), r"edge row 1 .*missing"),
        (pd.DataFrame({"u": ["a", "b"], "v": ["b", pd.NA]}), r"edge row 1 .*missing \(NaN\)"),
        (
            pd.DataFrame({"u": ["a", " "], "v": ["b", "c"]}),
            r"edge row 1 .*\(' ', 'c'\), has a node id that is blank",
        ),
        ([("a", ""), ("a", "b")], r"edge row 0 .*blank"),
        ([(1, 2), (None, 3)], r"edge row 1 .*\(None, 3\).*missing \(None among numeric ids\)"),
        (np.array([[1, 2, 1.0], [3, None, 1.0]], dtype=object), r"edge row 1 .*None among numeric ids"),
        (np.array([[1.0, 2.0, 1.0], [3.0, np.nan, 1.0]]), r"edge row 1 .*missing \(NaN\)"),
        (np.array([["a", "b"], ["", "c"], ["x", "y"]]), r"edge row 1 .*blank"),
        (nx.Graph([(1, math.nan)]), r"the graph has a node id that is missing \(NaN\), nan"),
        (nx.Graph([("a", "")]), "the graph has a node id that is blank, ''"),
        (vorn.from_adjacency(np.ones((3, 3)), labels=["a", "b", math.nan]), r"missing \(NaN\), nan"),
    ],
)
def test_missing_and_blank_ids_are_refused_naming_the_row(graph, message, quick):
    with pytest.raises(ValueError, match=message):
        vorn.fit(graph, **quick)


def test_missing_ids_in_test_edges_are_refused_naming_the_row(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    with pytest.raises(ValueError, match=r"edge row 1 .*\('ann', nan\).*missing"):
        fit.log_posterior_predictive([("ann", "bob", 1.0), ("ann", math.nan, 1.0)])
    with pytest.raises(ValueError, match=r"edge row 0 .*blank"):
        fit.score_pairs(pd.DataFrame({"source": ["ann"], "target": [""]}))


def test_none_stays_a_label_among_other_labels(quick):
    assert vorn.fit([("a", None), (None, 1)], **quick).nodes == ["a", None, 1]


def test_igraph_vertices_of_one_name_are_refused():
    igraph = pytest.importorskip("igraph")
    graph = igraph.Graph(edges=[(0, 1), (1, 2)])
    graph.vs["name"] = ["a", "b", "a"]
    with pytest.raises(ValueError, match="igraph vertices 0 and 2 are both named 'a'"):
        index_graph(graph)
    graph.vs["name"] = ["a", "b", math.nan]
    with pytest.raises(ValueError, match=r"missing \(NaN\)"):
        index_graph(graph)
