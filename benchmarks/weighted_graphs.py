"""Weighted graphs with known groups for benchmarks/weighted_recovery.py: a
structure drawn from one seed, weights drawn from another, so that one
structure can carry several kinds of weights and be fitted unweighted too.

Every graph is a `community_graphs.Graph` (nodes 0 .. n - 1, simple edges
u < v, the true group of every node) whose `weights` hold one positive weight
per edge, or None for the unweighted structure. A seed is anything
numpy.random.default_rng takes: an int, or a tuple of ints for a stream of
its own, as (seed, 1) for the weights of the structure drawn from seed.
"""

from __future__ import annotations

import dataclasses

import numpy as np
from community_graphs import Graph

Seed = int | tuple[int, ...]


def planted(
    sizes, p_in: float, p_out: float, seed: Seed, family: str = "weighted", name: str | None = None
) -> Graph:
    """Each pair of nodes is joined with probability `p_in` inside a group and
    `p_out` between groups (p_in == p_out draws an Erdős–Rényi graph whose
    groups the structure does not show). Groups have the given sizes, their
    members shuffled over the node numbers. Unweighted."""
    rng = np.random.default_rng(seed)
    truth = rng.permutation(np.repeat(np.arange(len(sizes)), sizes)).astype(np.int64)
    num_nodes = len(truth)
    u, v = np.triu_indices(num_nodes, k=1)
    same = truth[u] == truth[v]
    joined = rng.random(len(u)) < np.where(same, p_in, p_out)
    edges = np.stack([u[joined], v[joined]], axis=1).astype(np.int64)
    # The expected share of edges between groups.
    expected_in, expected_out = p_in * same.sum(), p_out * (~same).sum()
    mixing = expected_out / (expected_in + expected_out) if expected_in + expected_out else float("nan")
    name = name or f"planted {'x'.join(map(str, sizes))} p_in={p_in:g} p_out={p_out:g}"
    return Graph(family, name, num_nodes, edges, truth, float(mixing))


def with_weights(graph: Graph, weights, name: str) -> Graph:
    """The same structure and groups carrying the given weights (None: unweighted)."""
    if weights is not None:
        weights = np.asarray(weights, dtype=np.float64)
        if weights.shape != (len(graph.edges),) or not (weights > 0).all():
            raise ValueError("one positive weight per edge is needed")
    return dataclasses.replace(graph, name=name, weights=weights)


# Weights that carry no groups: every edge's weight from one distribution.
def exponential_weights(size: int, seed: Seed, mean: float = 1.0) -> np.ndarray:
    # 1 - U lies in (0, 1], so no weight is 0.
    rng = np.random.default_rng(seed)
    return -mean * np.log1p(-rng.random(size))


def log_normal_weights(size: int, seed: Seed, mu: float = 0.0, sigma: float = 1.0) -> np.ndarray:
    return np.random.default_rng(seed).lognormal(mu, sigma, size)


def geometric_weights(size: int, seed: Seed, mean: float = 5.0) -> np.ndarray:
    """Whole numbers 1, 2, 3, ... with the given mean."""
    return np.random.default_rng(seed).geometric(1.0 / mean, size).astype(np.float64)


def group_exponential_weights(graph: Graph, mean_in: float, mean_out: float, seed: Seed) -> np.ndarray:
    """Exponential weights whose mean tells edges inside a group (`mean_in`)
    from edges between groups (`mean_out`)."""
    u, v = graph.edges.T
    means = np.where(graph.truth[u] == graph.truth[v], mean_in, mean_out)
    return means * exponential_weights(len(means), seed)


def knn_blobs(
    points_per_blob: int = 50,
    neighbours: int = 10,
    seed: Seed = 0,
    spacing: float = 4.0,
    family: str = "weighted",
) -> Graph:
    """Four Gaussian blobs (unit spread) at the corners of a square whose side
    is `spacing`, joined as a k-nearest-neighbour graph: each point to its
    `neighbours` nearest, the pair kept once when both choose each other.
    A pair at distance d weighs exp(-d^2 / s^2), in (0, 1], with s^2 the
    median squared distance of the kept pairs, so that the weights spread
    over that range whatever the spacing."""
    rng = np.random.default_rng(seed)
    corners = spacing * np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [1.0, 1.0]])
    truth = rng.permutation(np.repeat(np.arange(len(corners)), points_per_blob)).astype(np.int64)
    points = corners[truth] + rng.normal(size=(len(truth), 2))
    squared = ((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2)
    np.fill_diagonal(squared, np.inf)
    nearest = np.argpartition(squared, neighbours, axis=1)[:, :neighbours]
    pairs = np.sort(np.stack([np.repeat(np.arange(len(truth)), neighbours), nearest.ravel()], axis=1), axis=1)
    edges = np.unique(pairs, axis=0).astype(np.int64)
    distances = squared[edges[:, 0], edges[:, 1]]
    weights = np.exp(-distances / np.median(distances))
    name = f"kNN k={neighbours}, 4 blobs of {points_per_blob}"
    return Graph(family, name, len(truth), edges, truth, float("nan"), weights)
