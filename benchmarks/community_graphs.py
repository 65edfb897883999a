"""Graphs with known communities, each drawn from its own seed.

A `Graph` holds nodes 0 .. num_nodes - 1, a simple undirected edge list (no
self-loops, no repeated pairs), the true group of every node and, for a
weighted graph, one weight per edge.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import networkx as nx
import numpy as np


@dataclass(frozen=True)
class Graph:
    family: str
    name: str
    num_nodes: int
    edges: np.ndarray  # shape (num_edges, 2), int64, u < v
    truth: np.ndarray  # group label of every node, 0 .. groups - 1
    mixing: float  # the requested share of edges between groups (NaN for a real network)
    weights: np.ndarray | None = None  # one per edge, in the order of `edges`; None: unweighted

    @property
    def num_groups(self) -> int:
        return int(self.truth.max()) + 1 if self.num_nodes else 0

    def to_networkx(self) -> nx.Graph:
        graph = nx.Graph()
        graph.add_nodes_from(range(self.num_nodes))
        if self.weights is None:
            graph.add_edges_from(self.edges.tolist())
        else:
            graph.add_weighted_edges_from(
                (u, v, w) for (u, v), w in zip(self.edges.tolist(), self.weights.tolist())
            )
        return graph


def detectability_mixing(groups: int, mean_degree: float) -> float:
    """The share of edges between groups at which equal planted groups stop
    being detectable by any method (c_in - c_out = groups * sqrt(mean_degree))."""
    return (groups - 1) / groups * (1.0 - 1.0 / math.sqrt(mean_degree))


def planted_partition(
    num_nodes: int,
    groups: int,
    mean_degree: float,
    mixing: float,
    seed: int,
    degree_exponent: float | None = None,
    family: str = "planted",
) -> Graph:
    """Equal groups; each of num_nodes * mean_degree / 2 edges is placed between
    two groups with probability `mixing`, inside one otherwise. End nodes are
    drawn in proportion to a propensity: 1 for every node, or with
    `degree_exponent` a power-law propensity (the degree-corrected variant).
    Self-loops and repeated pairs are dropped, so the graph is simple and its
    mean degree slightly below the requested one."""
    rng = np.random.default_rng(seed)
    truth = np.empty(num_nodes, dtype=np.int64)
    truth[rng.permutation(num_nodes)] = np.arange(num_nodes) % groups
    if degree_exponent is None:
        propensity = np.ones(num_nodes)
    else:
        # Pareto propensities, capped so that no node expects more than sqrt(N) x the mean degree.
        propensity = (1.0 - rng.random(num_nodes)) ** (-1.0 / (degree_exponent - 1.0))
        propensity = np.minimum(propensity, math.sqrt(num_nodes))
    members = [np.flatnonzero(truth == r) for r in range(groups)]
    cumulative = [np.cumsum(propensity[m]) for m in members]

    def pick(group_of_edge):
        nodes = np.empty(len(group_of_edge), dtype=np.int64)
        for r in range(groups):
            chosen = np.flatnonzero(group_of_edge == r)
            draws = rng.random(len(chosen)) * cumulative[r][-1]
            positions = np.minimum(np.searchsorted(cumulative[r], draws, side="right"), len(members[r]) - 1)
            nodes[chosen] = members[r][positions]
        return nodes

    num_edges = round(num_nodes * mean_degree / 2)
    between = rng.random(num_edges) < (mixing if groups > 1 else 0.0)
    first = rng.integers(groups, size=num_edges)
    # A group other than the first, uniformly.
    other = (first + rng.integers(1, max(groups, 2), size=num_edges)) % groups
    second = np.where(between, other, first)
    pairs = np.stack([pick(first), pick(second)], axis=1)
    name = _name(family, num_nodes, groups, mean_degree, mixing)
    return Graph(family, name, num_nodes, _simple(pairs), truth, mixing)


def heterogeneous_planted(
    num_nodes: int,
    groups: int,
    mean_degree: float,
    mixing: float,
    seed: int,
    degree_exponent: float = 2.5,
    size_concentration: float = 2.0,
    family: str = "heterogeneous",
) -> Graph:
    """Unequal groups with power-law degrees, drawn with whole-array operations
    only, so that 10^7 edges take seconds.

    Group shares follow a Dirichlet(`size_concentration`) draw, each group
    keeping at least a fifth of the mean size; node propensities are Pareto
    with `degree_exponent`, capped at sqrt(N) x the smallest, as in
    `planted_partition`. An edge's first end is drawn from all nodes in
    proportion to propensity; its second from the first end's group with
    probability 1 - `mixing`, otherwise from the nodes outside that group, both
    in proportion to propensity. Self-loops and repeated pairs are dropped."""
    rng = np.random.default_rng(seed)
    shares = rng.dirichlet(np.full(groups, size_concentration))
    sizes = np.floor(np.maximum(shares, 0.2 / groups) / np.maximum(shares, 0.2 / groups).sum() * num_nodes)
    sizes = sizes.astype(np.int64)
    sizes[: num_nodes - sizes.sum()] += 1
    pairs, truth = _planted_edges(rng, sizes, mean_degree, mixing, degree_exponent)
    name = _name(family, num_nodes, groups, mean_degree, mixing)
    return Graph(family, name, num_nodes, _simple(pairs), truth, mixing)


def power_law_planted(
    num_nodes: int,
    mean_degree: float,
    mixing: float,
    seed: int,
    size_exponent: float = 2.0,
    smallest: int = 20,
    largest: int = 300,
    degree_exponent: float = 2.5,
    family: str = "power-law-sizes",
) -> Graph:
    """Many groups with power-law sizes (exponent `size_exponent`, from
    `smallest` to `largest` nodes), drawn until they hold every node, with the
    edges of `heterogeneous_planted`. The last group is cut to fit, and merged
    into the one before when that leaves it smaller than `smallest`."""
    rng = np.random.default_rng(seed)
    sizes = []
    a = 1.0 - size_exponent
    while sum(sizes) < num_nodes:
        u = rng.random()
        sizes.append(int(((largest**a - smallest**a) * u + smallest**a) ** (1.0 / a)))
    sizes[-1] -= sum(sizes) - num_nodes
    if sizes[-1] < smallest and len(sizes) > 1:
        remainder = sizes.pop()
        sizes[-1] += remainder
    sizes = np.array(sizes, dtype=np.int64)
    pairs, truth = _planted_edges(rng, sizes, mean_degree, mixing, degree_exponent)
    name = _name(family, num_nodes, len(sizes), mean_degree, mixing)
    return Graph(family, name, num_nodes, _simple(pairs), truth, mixing)


def _planted_edges(rng, sizes: np.ndarray, mean_degree: float, mixing: float, degree_exponent: float):
    """The edge draw of `heterogeneous_planted` for groups of the given sizes:
    (pairs before thinning, true group of every node)."""
    num_nodes = int(sizes.sum())
    groups = len(sizes)
    # Nodes are numbered group by group, then shuffled, so each group is one
    # contiguous stretch of the cumulative propensity.
    by_position = np.repeat(np.arange(groups), sizes)
    propensity = (1.0 - rng.random(num_nodes)) ** (-1.0 / (degree_exponent - 1.0))
    propensity = np.minimum(propensity, math.sqrt(num_nodes))
    cumulative = np.cumsum(propensity)
    total = cumulative[-1]
    group_end = cumulative[np.cumsum(sizes) - 1]
    group_start = group_end - np.bincount(by_position, weights=propensity, minlength=groups)

    def at(mass):
        return np.minimum(np.searchsorted(cumulative, mass, side="right"), num_nodes - 1)

    num_edges = round(num_nodes * mean_degree / 2)
    first = at(rng.random(num_edges) * total)
    group = by_position[first]
    inside = group_end[group] - group_start[group]
    between = rng.random(num_edges) < mixing
    # Outside the group: a draw over the rest of the mass, stepping over the group's stretch.
    outside = rng.random(num_edges) * (total - inside)
    outside = np.where(outside >= group_start[group], outside + inside, outside)
    within = group_start[group] + rng.random(num_edges) * inside
    second = at(np.where(between, outside, within))
    relabel = rng.permutation(num_nodes)
    pairs = np.stack([relabel[first], relabel[second]], axis=1)
    truth = np.empty(num_nodes, dtype=np.int64)
    truth[relabel] = by_position
    return pairs, truth


def _name(family, num_nodes, groups, mean_degree, mixing):
    return f"{family} N={num_nodes} B={groups} c={mean_degree:g} mu={mixing:.3f}"


def _simple(pairs: np.ndarray) -> np.ndarray:
    """The distinct pairs u < v, sorted; one int64 key per pair, sorted and
    thinned, keeps this to seconds at 10^7 pairs (a row-wise or hashed unique
    takes minutes)."""
    pairs = np.sort(pairs[pairs[:, 0] != pairs[:, 1]], axis=1).astype(np.int64)
    if len(pairs) == 0:
        return pairs.reshape(0, 2)
    width = int(pairs[:, 1].max()) + 1
    keys = np.sort(pairs[:, 0] * width + pairs[:, 1])
    keys = keys[np.r_[True, keys[1:] != keys[:-1]]]
    return np.stack([keys // width, keys % width], axis=1)


# Parameters under which networkx's LFR generator converges for most seeds.
LFR_PARAMETERS = {
    1_000: dict(
        tau1=2.5,
        tau2=1.5,
        average_degree=10,
        max_degree=50,
        min_community=20,
        max_community=100,
        max_iters=100,
    ),
    10_000: dict(
        tau1=2.5,
        tau2=1.5,
        average_degree=20,
        max_degree=100,
        min_community=50,
        max_community=500,
        max_iters=100,
    ),
}


def lfr(num_nodes: int, mixing: float, seed: int, attempts: int = 20) -> Graph:
    """networkx's LFR benchmark graph; when the generator fails to converge for
    a seed, the next seeds (seed + 1000 k) are tried."""
    for attempt in range(attempts):
        try:
            graph = nx.LFR_benchmark_graph(
                num_nodes, mu=mixing, seed=seed + 1000 * attempt, **LFR_PARAMETERS[num_nodes]
            )
        except nx.ExceededMaxIterations:
            continue
        communities = {frozenset(graph.nodes[v]["community"]) for v in graph}
        truth = np.empty(num_nodes, dtype=np.int64)
        for label, community in enumerate(sorted(communities, key=min)):
            truth[list(community)] = label
        pairs = np.array(graph.edges(), dtype=np.int64).reshape(-1, 2)
        name = f"lfr N={num_nodes} mu={mixing:.2f} seed={seed + 1000 * attempt}"
        return Graph(f"lfr-{num_nodes}", name, num_nodes, _simple(pairs), truth, mixing)
    raise RuntimeError(f"LFR generator did not converge for N={num_nodes}, mu={mixing} in {attempts} seeds")


def karate_club() -> Graph:
    """Zachary's karate club; the truth is the club each member joined after the split."""
    graph = nx.karate_club_graph()
    clubs = sorted({graph.nodes[v]["club"] for v in graph})
    truth = np.array([clubs.index(graph.nodes[v]["club"]) for v in sorted(graph)], dtype=np.int64)
    pairs = np.array(graph.edges(), dtype=np.int64)
    return Graph("real", "karate club (clubs)", graph.number_of_nodes(), _simple(pairs), truth, math.nan)
