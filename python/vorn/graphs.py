"""Turning the graphs users hold into 0-based node indices and weighted edges.

Accepted: a list (or any iterable) of (u, v) or (u, v, w) rows, a NumPy array
of such rows, a pandas DataFrame of them (its columns read by name when it
names its node columns, see NODE_COLUMN_PAIRS), a SciPy sparse adjacency
matrix, a networkx graph and an igraph graph. Node labels are any hashable values; they keep the
graph's own order: a graph object's node order, a matrix's row order, or the
order in which an edge list first names them.

Labels are compared as the values given, never through a float: integer ids
of any width stay exact. A missing id (NaN, a None among numeric ids) or a
blank one is refused, as are two igraph vertices of the same name.
"""

from __future__ import annotations

import itertools
import math
import numbers
import os
import sys
from collections.abc import Hashable, Iterable, Sequence
from dataclasses import dataclass

import numpy as np
import pandas as pd

from .edge_arrays import EdgeArrays
from .settings import INT32_MAX
from .weights import WeightWarning, warn


@dataclass(frozen=True)
class NodeIndex:
    """The fitted graph's node labels and their 0-based positions."""

    labels: tuple
    positions: dict

    @classmethod
    def from_labels(cls, labels: Iterable[Hashable]) -> NodeIndex:
        ordered = list(dict.fromkeys(labels))
        return cls(tuple(ordered), {label: position for position, label in enumerate(ordered)})

    def __len__(self) -> int:
        return len(self.labels)

    def position(self, label: Hashable, edge: tuple) -> int:
        try:
            return self.positions[label]
        except (KeyError, TypeError):
            raise ValueError(
                f"edge ({edge[0]!r}, {edge[1]!r}) names node {label!r}, which is not in the fitted graph"
            ) from None

    def pandas_index(self) -> pd.Index:
        # tupleize_cols=False keeps tuple labels as single labels, not a MultiIndex.
        return pd.Index(list(self.labels), dtype=object, name="node", tupleize_cols=False)


@dataclass(frozen=True, eq=False)
class LabelledEdges:
    """Edges in the user's labels: edge i joins `sources[i]` and `targets[i]`
    (two integer arrays, or two lists of any hashable labels) with the checked
    weight `weights[i]`. `nodes` lists every node of a graph object or a
    matrix, isolated ones included; an edge list has only the nodes its rows
    name."""

    sources: np.ndarray | list
    targets: np.ndarray | list
    weights: np.ndarray
    nodes: Sequence | None = None

    def row(self, i: int) -> tuple:
        return _plain(self.sources[i]), _plain(self.targets[i])


def index_graph(graph, weight: str | None = "weight") -> tuple[NodeIndex, EdgeArrays]:
    """The node index of `graph` and its edges between node positions."""
    labelled = labelled_edges(graph, weight)
    positions = None
    if labelled.nodes is not None:
        _refuse_beyond_memory(len(labelled.nodes))
        nodes = NodeIndex.from_labels(labelled.nodes)
    elif _is_integer_array(labelled.sources):
        nodes, positions = _index_by_first_appearance(labelled.sources, labelled.targets)
    else:
        nodes = NodeIndex.from_labels(x for pair in zip(labelled.sources, labelled.targets) for x in pair)
    if len(nodes) == 0:
        raise ValueError("the graph has no nodes")
    _refuse_missing_ids(labelled, nodes.labels)
    if positions is None:
        positions = _positions(labelled, nodes)
    return nodes, _canonical(positions, labelled.weights)


# About what a fit holds per node, isolated or not, with a few samples: its
# label and position, the native sampler's tables and the samples' labels.
_FIT_BYTES_PER_NODE = 1000


def _refuse_beyond_memory(num_nodes: int) -> None:
    """Refuses, before listing them, more nodes than a fit can hold in this
    machine's memory: a sparse matrix's shape alone can claim a billion."""
    try:
        memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (AttributeError, ValueError, OSError):
        return  # a platform that does not say
    if num_nodes * _FIT_BYTES_PER_NODE > memory:
        raise MemoryError(
            f"the graph has {num_nodes} nodes (isolated ones included): fitting it would take some "
            f"{num_nodes * _FIT_BYTES_PER_NODE / 2**30:.0f} GiB, more than this machine's "
            f"{memory / 2**30:.0f} GiB of memory"
        )


def index_edges(edges, nodes: NodeIndex, weight: str | None = "weight") -> EdgeArrays:
    """Edges in any accepted form as positions of an already fitted graph."""
    labelled = labelled_edges(edges, weight)
    _refuse_missing_ids(labelled)
    return _canonical(_positions(labelled, nodes), labelled.weights)


def index_pairs(pairs, nodes: NodeIndex) -> np.ndarray:
    """Node pairs in any form `index_edges` takes (weights ignored) as an
    (m x 2) array of positions of an already fitted graph, in the given order."""
    labelled = labelled_edges(pairs, None)
    _refuse_missing_ids(labelled)
    return _positions(labelled, nodes)


def labelled_edges(graph, weight: str | None = "weight") -> LabelledEdges:
    labelled = _labelled_edges(graph, weight)
    if weight is None:
        return LabelledEdges(
            labelled.sources, labelled.targets, np.ones(len(labelled.weights)), labelled.nodes
        )
    return labelled


def from_adjacency(matrix, labels: Sequence | None = None) -> LabelledEdges:
    """A graph from a dense, symmetric adjacency matrix, for `vorn.fit`.

    Parameters
    ----------
    matrix : array_like, shape (n, n)
        A NumPy array, nested lists or a SciPy sparse matrix (read in its
        stored entries, never made dense): entry [i, j] is the weight between
        nodes i and j (0 for none) and a diagonal entry a self-loop's weight.
    labels : sequence, optional
        One distinct label per node; by default the nodes are 0 .. n-1.

    Returns
    -------
    LabelledEdges
        The graph's edges in its node labels, which `vorn.fit` takes as its
        `graph`; nodes without edges are kept.

    Raises
    ------
    ValueError
        For a matrix that is not square or not symmetric, of more than
        2^31 - 1 nodes, or labels that do not name each node once.

    Examples
    --------
    >>> import vorn
    >>> graph = vorn.from_adjacency([[0, 2, 1], [2, 0, 0], [1, 0, 0]], labels=["a", "b", "c"])
    >>> vorn.fit(graph, progress=False).nodes
    ['a', 'b', 'c']
    >>> vorn.from_adjacency([[0, 1], [0, 0]])
    Traceback (most recent call last):
    ...
    ValueError: the adjacency matrix is not symmetric: vorn fits undirected graphs (symmetrise a directed one first, for example A + A.T)
    """
    names = None if labels is None else list(labels)
    sparse = sys.modules.get("scipy.sparse")
    if sparse is not None and sparse.issparse(matrix):
        # Read as it is stored: a dense copy would take 8 n^2 bytes.
        return _sparse_edges(matrix, sparse, names)
    array = np.asarray(matrix, dtype=np.float64)
    _refuse_bad_shape(array.shape)
    if not np.array_equal(array, array.T, equal_nan=True):
        raise ValueError(_NOT_SYMMETRIC)
    rows, columns = np.nonzero(np.triu(array))
    return _upper_triangle_edges(rows, columns, array[rows, columns], len(array), names)


_INT64_MAX = np.iinfo(np.int64).max
_NOT_SYMMETRIC = (
    "the adjacency matrix is not symmetric: vorn fits undirected graphs "
    "(symmetrise a directed one first, for example A + A.T)"
)
# The names a DataFrame's node columns are read by, in any order and any case:
# networkx's from_pandas_edgelist names first. Its weights are then the column
# named by the `weight` argument ("weight" by default, or "w").
NODE_COLUMN_PAIRS = (("source", "target"), ("u", "v"), ("from", "to"), ("node1", "node2"))
_NODE_NAMES = {name for pair in NODE_COLUMN_PAIRS for name in pair}
_NAME_THE_COLUMNS = (
    "name the node columns 'source' and 'target' (or 'u' and 'v', 'from' and 'to', 'node1' and 'node2') "
    "and the weight column 'weight', or put the columns in the order u, v, w"
)
_ADJACENCY_HINT = (
    "pass an adjacency matrix as a SciPy sparse matrix or as vorn.from_adjacency(matrix), "
    "and edge rows as a list of (u, v) or (u, v, w) tuples"
)


def _labelled_edges(graph, weight: str | None) -> LabelledEdges:
    if isinstance(graph, LabelledEdges):
        return graph
    if _comes_from(graph, "networkx"):
        return _networkx_edges(graph, weight)
    if _comes_from(graph, "igraph"):
        return _igraph_edges(graph, weight)
    sparse = sys.modules.get("scipy.sparse")
    if sparse is not None and sparse.issparse(graph):
        return _sparse_edges(graph, sparse)
    if isinstance(graph, pd.DataFrame):
        return _frame_edges(graph, weight)
    if isinstance(graph, np.ndarray):
        return _array_edges(graph)
    if isinstance(graph, (str, bytes)) or not isinstance(graph, Iterable):
        raise TypeError(
            "a graph must be a list or array of (u, v) or (u, v, w) rows, a SciPy sparse "
            f"adjacency matrix, a networkx graph or an igraph graph, not {type(graph).__name__}"
        )
    return _row_edges(graph)


def _refuse_missing_ids(labelled: LabelledEdges, ids: Sequence | None = None) -> None:
    """Refuses the first node id, row by row, that is missing or blank: a NaN
    would make a node of its own in every row (it equals nothing), and a None
    among numbers or a blank string is an empty cell of the user's table.
    `ids` are the distinct ids of `labelled` in order, when known already."""
    if _is_integer_array(labelled.sources):
        return
    if ids is None:
        ids = labelled.nodes
    if ids is None:
        ids = list(dict.fromkeys(itertools.chain(labelled.sources, labelled.targets)))
    # Most ids are plain integers or non-blank strings: only the others are looked at.
    suspects = [label for label in ids if not (type(label) is int or (type(label) is str and label.strip()))]
    for label in suspects:
        problem = _missing_id_problem(label, ids)
        if problem is None:
            continue
        if labelled.nodes is not None:
            raise ValueError(
                f"the graph has a node id that is {problem}, {label!r}: drop the node or give it an id"
            )
        # Each id is the object of the row that first names it.
        sources, targets = labelled.sources, labelled.targets
        row = next(i for i in range(len(sources)) if sources[i] is label or targets[i] is label)
        u, v = labelled.row(row)
        raise ValueError(
            f"edge row {row} (counting from 0), ({u!r}, {v!r}), has a node id that is {problem}: "
            "drop the row or fill in the id"
        )


def _missing_id_problem(label, ids) -> str | None:
    """What makes `label` no node id, or None when it is one; `ids` are all
    the graph's distinct ids."""
    if label is pd.NA or label is pd.NaT or (isinstance(label, (float, np.floating)) and math.isnan(label)):
        return "missing (NaN)"
    if isinstance(label, str) and not label.strip():
        return "blank"
    if label is None and all(_is_number(other) for other in ids if other is not None):
        return "missing (None among numeric ids)"
    return None


def _is_number(label) -> bool:
    return isinstance(label, numbers.Real) and not isinstance(label, bool)


def checked_weight(value, u, v) -> float:
    try:
        number = float(value)
    except (TypeError, ValueError):
        number = math.nan
    # Signed weights are data for the normal weight model; the count reading
    # refuses them where it is chosen.
    if not math.isfinite(number):
        raise ValueError(f"edge ({u!r}, {v!r}) has weight {value!r}: weights must be finite numbers")
    return number


def _checked_weights(values: np.ndarray, sources, targets) -> np.ndarray:
    """A numeric column as float64 weights; the first that is not finite is
    refused with checked_weight's message."""
    weights = np.asarray(values, dtype=np.float64)
    bad = ~np.isfinite(weights)
    if bad.any():
        first = int(np.argmax(bad))
        checked_weight(values[first].item(), _plain(sources[first]), _plain(targets[first]))
    return weights


def _is_integer_array(labels) -> bool:
    return isinstance(labels, np.ndarray) and labels.dtype.kind in "iu"


def _index_by_first_appearance(sources: np.ndarray, targets: np.ndarray) -> tuple[NodeIndex, np.ndarray]:
    """Integer labels numbered in their order of first appearance (u before v,
    row by row), and every edge's two positions."""
    interleaved = np.column_stack((sources, targets)).ravel()
    labels, first, inverse = np.unique(interleaved, return_index=True, return_inverse=True)
    order = np.argsort(first, kind="stable")
    position = np.empty(len(labels), dtype=np.int64)
    position[order] = np.arange(len(labels))
    return NodeIndex.from_labels(labels[order].tolist()), position[inverse].reshape(-1, 2)


def _positions(labelled: LabelledEdges, nodes: NodeIndex) -> np.ndarray:
    """The (m x 2) node positions of the edges' labels; the first label, row by
    row and u before v, that is not a node is refused."""
    if _is_integer_array(labelled.sources):
        interleaved = np.column_stack((labelled.sources, labelled.targets)).ravel()
        labels, inverse = np.unique(interleaved, return_inverse=True)
        known = np.array([nodes.positions.get(label, -1) for label in labels.tolist()], dtype=np.int64)
        positions = known[inverse]
        if len(positions) and positions.min() < 0:
            first = int(np.argmax(positions < 0))
            row = labelled.row(first // 2)
            nodes.position(row[first % 2], row)
        return positions.reshape(-1, 2)
    pairs = zip(labelled.sources, labelled.targets)
    flat = (nodes.position(label, (u, v)) for u, v in pairs for label in (u, v))
    return np.fromiter(flat, dtype=np.int64, count=2 * len(labelled.weights)).reshape(-1, 2)


def _canonical(positions: np.ndarray, weights: np.ndarray) -> EdgeArrays:
    """Each edge as (lower, higher) position, the edges sorted by that pair,
    repeated pairs in their given order. The sampler's neighbour tables, and so
    its draws, follow the order edges arrive in, and the same graph should give
    the same fit."""
    low, high = positions.min(axis=1), positions.max(axis=1)
    order = np.lexsort((high, low))
    return EdgeArrays(np.column_stack((low[order], high[order])), weights[order])


def _comes_from(graph, package: str) -> bool:
    return any(cls.__module__.split(".")[0] == package for cls in type(graph).__mro__)


def _plain(label):
    """NumPy scalars as the Python values they hold, so labels print and compare plainly."""
    return label.item() if isinstance(label, np.generic) else label


def _row_edges(rows: Iterable, width: int | None = None) -> LabelledEdges:
    if width is not None and width not in (2, 3):
        raise ValueError(f"an edge table needs 2 or 3 columns (u, v[, w]), not {width}")
    sources, targets, weights = [], [], []
    for row in rows:
        if isinstance(row, (str, bytes)) or not isinstance(row, Sequence) or len(row) not in (2, 3):
            raise ValueError(f"each edge must be a (u, v) or (u, v, w) row, not {row!r}")
        u, v = _plain(row[0]), _plain(row[1])
        sources.append(u)
        targets.append(v)
        weights.append(checked_weight(row[2], u, v) if len(row) == 3 else 1.0)
    return LabelledEdges(sources, targets, np.array(weights, dtype=np.float64))


def _column_edges(sources: np.ndarray, targets: np.ndarray, weights: np.ndarray | None) -> LabelledEdges:
    """Integer node columns and a numeric weight column (or none: weight 1)."""
    sources, targets = _common_integer_type(sources, targets)
    if weights is None:
        return LabelledEdges(sources, targets, np.ones(len(sources)))
    return LabelledEdges(sources, targets, _checked_weights(weights, sources, targets))


def _common_integer_type(sources: np.ndarray, targets: np.ndarray) -> tuple:
    """Two integer node columns in one integer type, so that no id passes
    through a float (NumPy's common type of uint64 and a signed integer is
    float64): int64 when every id fits, else lists of exact Python ints."""
    if np.result_type(sources, targets).kind in "iu":
        return sources, targets
    if all(
        column.dtype.kind == "i" or column.size == 0 or column.max() <= _INT64_MAX
        for column in (sources, targets)
    ):
        return sources.astype(np.int64), targets.astype(np.int64)
    return sources.tolist(), targets.tolist()


def _frame_edges(frame: pd.DataFrame, weight: str | None) -> LabelledEdges:
    chosen = frame.iloc[:, _frame_columns(frame, weight)]
    columns = [chosen.iloc[:, i].to_numpy() for i in range(chosen.shape[1])]
    if (
        len(columns) in (2, 3)
        and all(column.dtype.kind in "iu" for column in columns[:2])
        and all(column.dtype.kind in "iuf" for column in columns[2:])
    ):
        return _column_edges(columns[0], columns[1], columns[2] if len(columns) == 3 else None)
    return _row_edges(chosen.itertuples(index=False, name=None), chosen.shape[1])


def _frame_columns(frame: pd.DataFrame, weight: str | None) -> list[int]:
    """The positions of a frame's node columns and weight column, if it has
    one: found by name when the frame names a pair of NODE_COLUMN_PAIRS, else
    the columns in their order (see `vorn.fit`)."""
    named: dict[str, list[int]] = {}
    for position, name in enumerate(frame.columns):
        if isinstance(name, str):
            named.setdefault(name.lower(), []).append(position)
    weight_names = _weight_column_names(weight)
    repeated = [name for name in _NODE_NAMES | set(weight_names) if len(named.get(name, ())) > 1]
    if repeated:
        raise ValueError(
            f"the DataFrame has {len(named[repeated[0]])} columns named {repeated[0]!r} (ignoring case): "
            "give each column a name of its own"
        )
    pairs = [pair for pair in NODE_COLUMN_PAIRS if all(name in named for name in pair)]
    if len(pairs) > 1:
        raise ValueError(f"the DataFrame has two pairs of node columns, {pairs[0]} and {pairs[1]}: keep one")
    if not pairs:
        _refuse_misplaced_columns(frame, named, weight_names)
        return list(range(frame.shape[1]))
    nodes = [named[name][0] for name in pairs[0]]
    found = [named[name][0] for name in weight_names if name in named]
    if found or weight is None:
        return nodes + found[:1]
    others = [name for position, name in enumerate(frame.columns) if position not in nodes]
    if others:
        raise ValueError(
            f"the DataFrame's column {others[0]!r} is neither a node column {pairs[0]} nor the weight "
            f"column {weight!r}: pass weight={others[0]!r} to read the weights from it, or leave it out "
            "(weight=None weighs every edge 1)"
        )
    if weight != "weight":
        raise ValueError(f"the DataFrame has no weight column {weight!r}: its columns are {pairs[0]}")
    return nodes


def _weight_column_names(weight) -> tuple[str, ...]:
    """The lower-case names a frame's weight column is found by."""
    if not isinstance(weight, str):
        return ()
    return (weight.lower(), "w") if weight == "weight" else (weight.lower(),)


def _refuse_misplaced_columns(frame: pd.DataFrame, named: dict, weight_names: tuple) -> None:
    """Refuses a frame read by position whose names say that a node column
    would be read as the weights, or the weight column as nodes."""
    weight_names = {*weight_names, *_weight_column_names("weight")}
    for name, positions in named.items():
        position = positions[0]
        if (name in _NODE_NAMES and position >= 2) or (name in weight_names and position < 2):
            raise ValueError(
                f"the DataFrame's columns {list(frame.columns)} name no pair of node columns, so they are "
                f"read by position as (u, v[, w]), which would read column {frame.columns[position]!r} as "
                f"{'the weights' if position >= 2 else 'nodes'}: {_NAME_THE_COLUMNS}"
            )


def _array_edges(array: np.ndarray) -> LabelledEdges:
    if array.ndim == 2 and array.shape[0] == array.shape[1]:
        if array.shape[0] in (2, 3):
            raise ValueError(
                f"a {array.shape} array is ambiguous: it reads both as {array.shape[0]} edge rows and "
                f"as an adjacency matrix; {_ADJACENCY_HINT}"
            )
        if array.shape[0] > 3:
            raise ValueError(
                f"an edge array needs 2 or 3 columns (u, v[, w]), not {array.shape[1]}; if this "
                f"{array.shape} array is an adjacency matrix, {_ADJACENCY_HINT}"
            )
    if array.ndim != 2 or array.shape[1] not in (2, 3):
        raise ValueError(f"an edge array must have shape (m, 2) or (m, 3), not {array.shape}")
    ends = array[:, :2]
    if ends.dtype.kind == "f" and np.all(np.abs(ends) < 2.0**63) and np.all(ends == np.round(ends)):
        # A float array with a weight column: its node columns are integers
        # stored as floats. Those beyond int64 (and NaN) stay floats.
        ends = ends.astype(np.int64)
    weights = array[:, 2] if array.shape[1] == 3 else None
    if ends.dtype.kind in "iu" and (weights is None or weights.dtype.kind in "iuf"):
        return _column_edges(ends[:, 0], ends[:, 1], weights)
    if weights is None:
        return _row_edges([(u, v) for u, v in ends.tolist()])
    return _row_edges([(u, v, w) for (u, v), w in zip(ends.tolist(), weights.tolist())])


def _sparse_edges(matrix, sparse, names: list | None = None) -> LabelledEdges:
    """The entries of a sparse adjacency matrix, read in its stored entries
    alone: its shape may claim far more nodes than it has entries."""
    _refuse_bad_shape(matrix.shape)
    adjacency = sparse.coo_array(matrix, dtype=np.float64)
    adjacency.sum_duplicates()
    # A stored zero is no entry, as in a dense matrix.
    stored = adjacency.data != 0
    rows, columns = adjacency.row[stored].astype(np.int64), adjacency.col[stored].astype(np.int64)
    weights = adjacency.data[stored]
    if not _symmetric_entries(rows, columns, weights):
        raise ValueError(_NOT_SYMMETRIC)
    upper = rows <= columns
    return _upper_triangle_edges(rows[upper], columns[upper], weights[upper], matrix.shape[0], names)


def _refuse_bad_shape(shape: tuple) -> None:
    """Refuses an adjacency matrix that is not square, or has more rows than
    node positions can number (the native fit counts them in 32 bits)."""
    if len(shape) != 2 or shape[0] != shape[1]:
        raise ValueError(f"an adjacency matrix must be square, not of shape {shape}")
    if shape[0] > INT32_MAX:
        raise ValueError(
            f"an adjacency matrix of shape {shape} has {shape[0]} nodes (one per row, isolated ones "
            f"included), more than a fit can number (at most {INT32_MAX})"
        )


def _symmetric_entries(rows: np.ndarray, columns: np.ndarray, weights: np.ndarray) -> bool:
    """Whether the entries (without repeats) are those of a symmetric matrix.
    A NaN never counts as a difference: the weights check refuses it."""
    by_row, by_column = np.lexsort((columns, rows)), np.lexsort((rows, columns))
    if not (
        np.array_equal(rows[by_row], columns[by_column]) and np.array_equal(columns[by_row], rows[by_column])
    ):
        return False
    entry, mirror = weights[by_row], weights[by_column]
    return bool(np.all((entry == mirror) | np.isnan(entry) | np.isnan(mirror)))


def _upper_triangle_edges(rows, columns, weights, size: int, names: list | None = None) -> LabelledEdges:
    """Entries of a symmetric size x size matrix as edges between its nodes,
    labelled `names` or, with None, 0 .. size - 1 (a range: a graph's nodes
    are listed only once it is fitted). A diagonal entry is a self-loop's own
    weight, as networkx writes it."""
    if names is not None and (len(names) != size or len(set(names)) != len(names)):
        raise ValueError(f"labels must name each of the {size} nodes once")
    rows, columns = rows.astype(np.int64), columns.astype(np.int64)
    if names is None:
        return LabelledEdges(rows, columns, _checked_weights(weights, rows, columns), range(size))
    sources = [names[u] for u in rows.tolist()]
    targets = [names[v] for v in columns.tolist()]
    return LabelledEdges(sources, targets, _checked_weights(weights, sources, targets), names)


def _networkx_edges(graph, weight: str | None) -> LabelledEdges:
    if graph.is_directed():
        raise ValueError(
            "vorn fits undirected graphs and this networkx graph is directed; "
            "convert it first, for example with graph.to_undirected()"
        )
    if weight is not None and graph.number_of_edges():
        _warn_if_no_edge_has(weight, sum(weight in data for _, _, data in graph.edges(data=True)))
    # Parallel edges of a multigraph add up, as repeated rows of an edge list do.
    rows = [
        (u, v, checked_weight(data.get(weight, 1.0) if weight is not None else 1.0, u, v))
        for u, v, data in graph.edges(data=True)
    ]
    return _graph_object_edges(rows, list(graph.nodes))


def _igraph_edges(graph, weight: str | None) -> LabelledEdges:
    if graph.is_directed():
        raise ValueError(
            "vorn fits undirected graphs and this igraph graph is directed; "
            "convert it first, for example with graph.as_undirected()"
        )
    names = graph.vs["name"] if "name" in graph.vs.attributes() else list(range(graph.vcount()))
    first_named = {}
    for vertex, name in enumerate(names):
        first = first_named.setdefault(name, vertex)
        if first != vertex:
            raise ValueError(
                f"igraph vertices {first} and {vertex} are both named {name!r}: the names are the node "
                "labels, so each vertex needs a name of its own"
            )
    weighted = weight is not None and weight in graph.es.attributes()
    if weight is not None and graph.ecount():
        _warn_if_no_edge_has(weight, sum(value is not None for value in graph.es[weight]) if weighted else 0)
    rows = []
    for edge in graph.es:
        u, v = names[edge.source], names[edge.target]
        value = edge[weight] if weighted else None
        rows.append((u, v, checked_weight(1.0 if value is None else value, u, v)))
    return _graph_object_edges(rows, names)


def _graph_object_edges(rows: list[tuple], nodes: list) -> LabelledEdges:
    """(u, v, checked weight) rows of a graph object, and its nodes."""
    weights = np.array([w for _, _, w in rows], dtype=np.float64)
    return LabelledEdges([u for u, _, _ in rows], [v for _, v, _ in rows], weights, nodes)


def _warn_if_no_edge_has(weight: str, count: int) -> None:
    """An attribute that no edge carries is most likely a misspelt name; "weight"
    itself is the default and absent from every unweighted graph."""
    if count == 0 and weight != "weight":
        warn(
            f"no edge has the weight attribute {weight!r}: every edge weighs 1 "
            "(pass weight=None to fit the unweighted graph without this warning)",
            WeightWarning,
        )
