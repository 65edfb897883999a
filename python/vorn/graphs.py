"""Turning the graphs users hold into 0-based node indices and weighted edges.

Accepted: a list (or any iterable) of (u, v) or (u, v, w) rows, a NumPy array
or pandas DataFrame of such rows, a SciPy sparse adjacency matrix, a networkx
graph and an igraph graph. Node labels are any hashable values; they are
numbered in sorted order when they can be sorted, else in order of appearance,
so the same graph gives the same numbering whatever form it comes in.
"""

from __future__ import annotations

import math
import sys
from collections.abc import Hashable, Iterable, Sequence
from dataclasses import dataclass

import numpy as np
import pandas as pd


@dataclass(frozen=True)
class NodeIndex:
    """The fitted graph's node labels and their 0-based positions."""

    labels: tuple
    positions: dict

    @classmethod
    def from_labels(cls, labels: Iterable[Hashable]) -> NodeIndex:
        ordered = _ordered(list(dict.fromkeys(labels)))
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


@dataclass(frozen=True)
class LabelledEdges:
    """Edges in the user's labels. `nodes` lists every node of a graph object,
    isolated ones included; an edge list has only the nodes its rows name."""

    rows: list[tuple[Hashable, Hashable, float]]
    nodes: list | None = None


def index_graph(graph, weight: str | None = "weight") -> tuple[NodeIndex, list[tuple[int, int, float]]]:
    """The node index of `graph` and its edges as (u, v, w) index triples."""
    labelled = labelled_edges(graph, weight)
    labels = (
        labelled.nodes if labelled.nodes is not None else (x for u, v, _ in labelled.rows for x in (u, v))
    )
    nodes = NodeIndex.from_labels(labels)
    if len(nodes) == 0:
        raise ValueError("the graph has no nodes")
    return nodes, _indexed(labelled.rows, nodes)


def index_edges(edges, nodes: NodeIndex, weight: str | None = "weight") -> list[tuple[int, int, float]]:
    """Edges in any accepted form as index triples of an already fitted graph."""
    return _indexed(labelled_edges(edges, weight).rows, nodes)


def labelled_edges(graph, weight: str | None = "weight") -> LabelledEdges:
    if _comes_from(graph, "networkx"):
        return _networkx_edges(graph, weight)
    if _comes_from(graph, "igraph"):
        return _igraph_edges(graph, weight)
    sparse = sys.modules.get("scipy.sparse")
    if sparse is not None and sparse.issparse(graph):
        return _sparse_edges(graph, sparse)
    if isinstance(graph, pd.DataFrame):
        return _row_edges(graph.itertuples(index=False, name=None), graph.shape[1])
    if isinstance(graph, np.ndarray):
        return _array_edges(graph)
    if isinstance(graph, (str, bytes)) or not isinstance(graph, Iterable):
        raise TypeError(
            "a graph must be a list or array of (u, v) or (u, v, w) rows, a SciPy sparse "
            f"adjacency matrix, a networkx graph or an igraph graph, not {type(graph).__name__}"
        )
    return _row_edges(graph)


def checked_weight(value, u, v) -> float:
    try:
        number = float(value)
    except (TypeError, ValueError):
        number = math.nan
    if not (math.isfinite(number) and number >= 0):
        raise ValueError(
            f"edge ({u!r}, {v!r}) has weight {value!r}: weights must be finite, non-negative numbers"
        )
    return number


def _indexed(rows, nodes: NodeIndex) -> list[tuple[int, int, float]]:
    edges = []
    for row in rows:
        u, v = nodes.position(row[0], row), nodes.position(row[1], row)
        edges.append((u, v, row[2]) if u <= v else (v, u, row[2]))
    # A canonical order: the sampler's neighbour tables, and so its draws, follow
    # the order edges arrive in, and the same graph should give the same fit.
    edges.sort(key=lambda edge: (edge[0], edge[1]))
    return edges


def _ordered(labels: list) -> list:
    try:
        return sorted(labels)
    except TypeError:
        return labels


def _comes_from(graph, package: str) -> bool:
    return any(cls.__module__.split(".")[0] == package for cls in type(graph).__mro__)


def _plain(label):
    """NumPy scalars as the Python values they hold, so labels print and compare plainly."""
    return label.item() if isinstance(label, np.generic) else label


def _row_edges(rows: Iterable, width: int | None = None) -> LabelledEdges:
    if width is not None and width not in (2, 3):
        raise ValueError(f"an edge table needs 2 or 3 columns (u, v[, w]), not {width}")
    edges = []
    for row in rows:
        if isinstance(row, (str, bytes)) or not isinstance(row, Sequence) or len(row) not in (2, 3):
            raise ValueError(f"each edge must be a (u, v) or (u, v, w) row, not {row!r}")
        u, v = _plain(row[0]), _plain(row[1])
        edges.append((u, v, checked_weight(row[2], u, v) if len(row) == 3 else 1.0))
    return LabelledEdges(edges)


def _array_edges(array: np.ndarray) -> LabelledEdges:
    if array.ndim != 2 or array.shape[1] not in (2, 3):
        raise ValueError(f"an edge array must have shape (m, 2) or (m, 3), not {array.shape}")
    ends = array[:, :2]
    if ends.dtype.kind == "f" and np.all(np.isfinite(ends)) and np.all(ends == np.round(ends)):
        # A float array with a weight column: its node columns are integers stored as floats.
        ends = ends.astype(np.int64)
    if array.shape[1] == 2:
        return _row_edges([(u, v) for u, v in ends.tolist()])
    return _row_edges([(u, v, w) for (u, v), w in zip(ends.tolist(), array[:, 2].tolist())])


def _sparse_edges(matrix, sparse) -> LabelledEdges:
    rows, columns = matrix.shape
    if rows != columns:
        raise ValueError(f"an adjacency matrix must be square, not of shape {matrix.shape}")
    adjacency = sparse.coo_array(matrix, dtype=np.float64)
    adjacency.sum_duplicates()
    if (abs(adjacency - adjacency.T) > 0).nnz:
        raise ValueError(
            "the adjacency matrix is not symmetric: vorn fits undirected graphs "
            "(symmetrise a directed one first, for example A + A.T)"
        )
    upper = adjacency.row <= adjacency.col
    triples = zip(
        adjacency.row[upper].tolist(), adjacency.col[upper].tolist(), adjacency.data[upper].tolist()
    )
    # A diagonal entry is a self-loop's own weight, as networkx writes it.
    return LabelledEdges([(u, v, checked_weight(w, u, v)) for u, v, w in triples], list(range(rows)))


def _networkx_edges(graph, weight: str | None) -> LabelledEdges:
    if graph.is_directed():
        raise ValueError(
            "vorn fits undirected graphs and this networkx graph is directed; "
            "convert it first, for example with graph.to_undirected()"
        )
    # Parallel edges of a multigraph add up, as repeated rows of an edge list do.
    rows = [
        (u, v, checked_weight(data.get(weight, 1.0) if weight is not None else 1.0, u, v))
        for u, v, data in graph.edges(data=True)
    ]
    return LabelledEdges(rows, list(graph.nodes))


def _igraph_edges(graph, weight: str | None) -> LabelledEdges:
    if graph.is_directed():
        raise ValueError(
            "vorn fits undirected graphs and this igraph graph is directed; "
            "convert it first, for example with graph.as_undirected()"
        )
    names = graph.vs["name"] if "name" in graph.vs.attributes() else list(range(graph.vcount()))
    weighted = weight is not None and weight in graph.es.attributes()
    rows = []
    for edge in graph.es:
        u, v = names[edge.source], names[edge.target]
        value = edge[weight] if weighted else None
        rows.append((u, v, checked_weight(1.0 if value is None else value, u, v)))
    return LabelledEdges(rows, names)
