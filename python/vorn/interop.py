"""A fit's groups in the forms other network tools use: lists of node sets,
a networkx node attribute and an igraph VertexClustering."""

from __future__ import annotations

import pandas as pd


def communities(partition: pd.Series) -> list[set]:
    """The groups as sets of node labels, largest first (ties by group number),
    as networkx's community functions return them."""
    groups = partition.groupby(partition.to_numpy(), sort=True).groups
    ordered = sorted(groups.values(), key=len, reverse=True)
    return [set(members) for members in ordered]


def to_networkx(partition: pd.Series, edges, nodes: list, graph=None, name: str = "group"):
    """`graph` (or a new weighted networkx Graph of the fitted edges) with each
    node's group set as its attribute `name`."""
    import networkx as nx

    if graph is None:
        graph = nx.Graph()
        graph.add_nodes_from(nodes)
        for u, v, w in edges:
            a, b = nodes[u], nodes[v]
            previous = graph.get_edge_data(a, b, {"weight": 0.0})["weight"]
            graph.add_edge(a, b, weight=previous + w)
    missing = [node for node in graph.nodes if node not in partition.index]
    if missing:
        raise ValueError(f"node {missing[0]!r} of the graph is not in the fit")
    nx.set_node_attributes(graph, {node: int(partition[node]) for node in graph.nodes}, name)
    return graph


def to_igraph(partition: pd.Series, edges, nodes: list, graph=None):
    """An igraph VertexClustering of `graph` (or of a new weighted igraph Graph
    of the fitted edges, vertices named by node label). A given graph's vertices
    are matched by their "name" attribute, else by their index."""
    try:
        import igraph
    except ImportError as error:
        raise ImportError("igraph is not installed: pip install 'vorn[igraph]'") from error
    if graph is None:
        graph = igraph.Graph(
            n=len(nodes),
            edges=[(u, v) for u, v, _ in edges],
            edge_attrs={"weight": [w for _, _, w in edges]},
            vertex_attrs={"name": list(nodes)},
        )
    names = graph.vs["name"] if "name" in graph.vs.attributes() else list(range(graph.vcount()))
    missing = [name for name in names if name not in partition.index]
    if missing:
        raise ValueError(f"vertex {missing[0]!r} of the graph is not in the fit")
    weighted = {"weights": "weight"} if "weight" in graph.es.attributes() else {}
    return igraph.VertexClustering(
        graph, membership=[int(partition[name]) for name in names], modularity_params=weighted
    )
