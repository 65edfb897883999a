"""The community-detection peers of the benchmarks, each run on a
`community_graphs.Graph` and timed around its algorithm alone (its own graph
built first, untimed).

Leiden maximises modularity (leidenalg's ModularityVertexPartition), igraph
multilevel is Louvain's method as igraph implements it, Louvain is networkx's
louvain_communities (modularity, resolution 1), and Infomap runs two-level.
A graph with weights is fitted with them by every peer.
"""

from __future__ import annotations

import importlib.util
import random
import time
from collections.abc import Callable
from dataclasses import dataclass

import numpy as np

PACKAGES = {
    "leiden": ("leidenalg", "igraph"),
    "multilevel": ("igraph",),
    "louvain": ("networkx",),
    "infomap": ("infomap",),
}


@dataclass(frozen=True)
class Found:
    """A peer's partition (one label per node) and what finding it took: wall
    seconds and the CPU seconds of this process, all threads together."""

    partition: np.ndarray
    seconds: float
    cpu_seconds: float


def timed(run: Callable[[], np.ndarray]) -> Found:
    wall, cpu = time.perf_counter(), time.process_time()
    partition = run()
    return Found(np.asarray(partition), time.perf_counter() - wall, time.process_time() - cpu)


def _weights(graph) -> list[float] | None:
    return None if graph.weights is None else graph.weights.tolist()


def run_leiden(graph, seed: int) -> Found:
    import igraph
    import leidenalg

    g = igraph.Graph(n=graph.num_nodes, edges=graph.edges)
    weights = _weights(graph)
    return timed(
        lambda: (
            leidenalg.find_partition(
                g, leidenalg.ModularityVertexPartition, weights=weights, seed=seed
            ).membership
        )
    )


def run_multilevel(graph, seed: int) -> Found:
    import igraph

    g = igraph.Graph(n=graph.num_nodes, edges=graph.edges)
    weights = _weights(graph)
    # igraph draws from Python's random module unless told otherwise.
    igraph.set_random_number_generator(random.Random(seed))
    try:
        return timed(lambda: g.community_multilevel(weights=weights).membership)
    finally:
        igraph.set_random_number_generator(random)


def run_louvain(graph, seed: int) -> Found:
    import networkx as nx

    # louvain_communities reads the "weight" attribute that to_networkx sets.
    g = graph.to_networkx()

    def run():
        partition = np.empty(graph.num_nodes, dtype=np.int64)
        for label, community in enumerate(nx.community.louvain_communities(g, seed=seed)):
            partition[list(community)] = label
        return partition

    return timed(run)


def run_infomap(graph, seed: int) -> Found:
    import infomap

    im = infomap.Infomap(two_level=True, silent=True, seed=seed)
    im.add_nodes(range(graph.num_nodes))
    if graph.weights is None:
        im.add_links(graph.edges.tolist())
    else:
        im.add_links((u, v, w) for (u, v), w in zip(graph.edges.tolist(), graph.weights.tolist()))

    def run():
        modules = dict(im.run().modules())
        # A node Infomap leaves out (isolated) is a group of its own.
        return np.array([modules.get(v, -1 - v) for v in range(graph.num_nodes)])

    return timed(run)


RUNNERS = {"leiden": run_leiden, "multilevel": run_multilevel, "louvain": run_louvain, "infomap": run_infomap}


def available(method: str) -> bool:
    """Whether a peer's packages are installed (`make bench-extra` installs them)."""
    return all(importlib.util.find_spec(package) for package in PACKAGES[method])
