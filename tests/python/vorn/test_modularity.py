import math

import networkx as nx
import numpy as np
import pytest

from vorn.modularity import modularity


def as_positions(graph, communities):
    """The graph's edge ends and weights, and each node's group, by node position."""
    position = {node: i for i, node in enumerate(graph.nodes)}
    edges = list(graph.edges(data="weight", default=1.0))
    ends = np.array([(position[u], position[v]) for u, v, _ in edges], dtype=np.int64)
    weights = np.array([w for _, _, w in edges], dtype=np.float64)
    labels = np.empty(len(position), dtype=np.int64)
    for group, members in enumerate(communities):
        labels[[position[node] for node in members]] = group
    return ends, weights, labels


def karate_with_a_self_loop():
    graph = nx.karate_club_graph()
    graph.add_edge(3, 3, weight=2.5)
    return graph


@pytest.mark.parametrize(
    "graph, communities",
    [
        (karate_with_a_self_loop(), nx.community.louvain_communities(nx.karate_club_graph(), seed=1)),
        (karate_with_a_self_loop(), [set(range(34))]),
        (karate_with_a_self_loop(), [{node} for node in range(34)]),
        (nx.MultiGraph([(0, 1), (0, 1), (1, 2), (2, 3)]), [{0, 1}, {2, 3}]),  # parallel edges add up
    ],
)
def test_modularity_equals_networkx(graph, communities):
    ends, weights, labels = as_positions(graph, communities)
    assert modularity(ends, weights, labels) == pytest.approx(
        nx.community.modularity(graph, communities), abs=1e-12
    )


def test_modularity_of_a_graph_without_edges_is_undefined():
    assert math.isnan(modularity(np.zeros((0, 2)), np.zeros(0), [0, 1]))
    assert math.isnan(modularity([(0, 1)], [0.0], [0, 1]))
