"""The network drawn: nodes coloured by group, sized by degree, filled by certainty.

Up to `BLOCK_GRAPH_ABOVE` nodes every node is drawn at a seeded force-directed
layout (networkx's spring layout where networkx is installed, else the one
below). Above that a node-link picture is an unreadable blot, so the block
graph is drawn instead: one disc per group, sized by its members, with lines
as wide as the edge weight between the groups.
"""

from __future__ import annotations

import numpy as np

BLOCK_GRAPH_ABOVE = 3000
# The fill of a node of certainty 0; certainty 1 fills it completely.
MIN_FILL_OPACITY = 0.12
# Nodes are named on the picture up to this many.
_MAX_NAMED_NODES = 40
_LAYOUT_ITERATIONS = 100
_ROWS_PER_CHUNK = 256
# The force layout's largest step, in units of the unit square, and the factor
# it shrinks by after every iteration.
_START_TEMPERATURE = 0.1
_COOLING = 0.96
# Nodes closer than this repel and attract as if this far apart, so that
# coinciding nodes do not fling each other away.
_NEAREST = 0.01
# Pushes are scaled to the temperature by their length, taken as at least this
# (a node with no push stays put).
_SHORTEST_PUSH = 1e-12
# Marker areas (points^2): nodes by degree, groups of the block graph by size.
_NODE_AREAS = (40.0, 500.0)
_GROUP_AREAS = (60.0, 2500.0)
# Link widths (points) from the lightest to the heaviest link; the block
# graph's links are wider, as there are few of them.
_THINNEST_LINK = 0.3
_WIDEST_LINK = 2.5
_WIDEST_BLOCK_LINK = 8.0
# Up to this many groups get the qualitative palette's distinct colours.
_QUALITATIVE_COLOURS = 10


def draw_network(fit, ax, partition: str = "consensus", seed: int = 0):
    groups = fit.named_partition(partition).to_numpy()
    if len(groups) > BLOCK_GRAPH_ABOVE:
        return _draw_block_graph(fit, ax, partition, groups, seed)
    certainty = _certainty(fit)
    ends, weights = fit.edge_ends, fit.edge_weights
    positions = layout(len(groups), ends, weights, seed)
    degrees = np.bincount(ends.ravel(), weights=np.repeat(weights, 2), minlength=len(groups))
    _draw_links(ax, positions, ends, weights)
    colours = group_colours(int(groups.max()))[groups - 1]
    _draw_discs(ax, positions, _areas(degrees, *_NODE_AREAS), colours, certainty)
    if len(groups) <= _MAX_NAMED_NODES:
        _name_points(ax, positions, [str(label) for label in fit.nodes])
    _finish(ax, f"Network by {partition} group ({_fading(fit, 'node')})")
    return ax


def _certainty(fit) -> np.ndarray:
    """Each node's certainty; without samples there is none, and every node is drawn full."""
    return fit.node_certainty.to_numpy() if fit.sampled else np.ones(len(fit.nodes))


def _fading(fit, what: str) -> str:
    return f"faded: uncertain {what}" if fit.sampled else "no samples: certainty not shown"


def _draw_block_graph(fit, ax, partition, groups, seed):
    counts = fit.block_edge_counts(partition).to_numpy()
    num_groups = len(counts)
    upper = np.triu_indices(num_groups, k=1)
    present = counts[upper] > 0
    ends = np.column_stack(upper)[present]
    weights = counts[upper][present]
    positions = layout(num_groups, ends, weights, seed)
    members = np.bincount(groups - 1, minlength=num_groups)
    certainty = np.bincount(groups - 1, weights=_certainty(fit), minlength=num_groups)
    certainty = certainty / np.maximum(members, 1)
    # Widths against the heaviest block, inside groups too, so weak ties look weak.
    _draw_links(
        ax,
        positions,
        ends,
        weights,
        widest=_WIDEST_BLOCK_LINK,
        heaviest=max(counts.max(), np.finfo(float).tiny),
    )
    _draw_discs(
        ax, positions, _areas(members.astype(np.float64), *_GROUP_AREAS), group_colours(num_groups), certainty
    )
    if num_groups <= _MAX_NAMED_NODES:
        _name_points(ax, positions, [f"{group}\n({size})" for group, size in enumerate(members, start=1)])
    _finish(ax, f"Block graph of the {partition} groups ({len(groups)} nodes; {_fading(fit, 'group')})")
    return ax


def _name_points(ax, positions, names) -> None:
    for (x, y), name in zip(positions, names):
        ax.annotate(
            name, (x, y), fontsize="x-small", ha="center", va="center", zorder=3, path_effects=_readable()
        )


def _readable():
    """A white halo around names, so they read on dark and light discs alike."""
    from matplotlib import patheffects

    return [patheffects.withStroke(linewidth=2, foreground="white")]


def group_colours(num_groups: int) -> np.ndarray:
    """One RGBA row per group: qualitative colours for a few groups, beyond
    them a spectrum. Only saturated colours, so that a pale fill always means
    an uncertain node."""
    from matplotlib import colormaps

    if num_groups <= _QUALITATIVE_COLOURS:
        return colormaps["tab10"](np.arange(num_groups))
    return colormaps["turbo"](np.linspace(0.05, 0.95, num_groups))


def layout(num_nodes: int, ends: np.ndarray, weights: np.ndarray, seed: int) -> np.ndarray:
    """Seeded 2-D positions, shape (num_nodes, 2), in [-1, 1]."""
    try:
        import networkx as nx
    except ImportError:
        return force_layout(num_nodes, ends, weights, seed)
    graph = nx.Graph()
    graph.add_nodes_from(range(num_nodes))
    graph.add_weighted_edges_from((int(u), int(v), float(w)) for (u, v), w in zip(ends, weights))
    placed = nx.spring_layout(graph, seed=seed, weight="weight")
    return _scaled(np.array([placed[node] for node in range(num_nodes)], dtype=np.float64).reshape(-1, 2))


def force_layout(num_nodes: int, ends: np.ndarray, weights: np.ndarray, seed: int) -> np.ndarray:
    """Fruchterman-Reingold: every pair repels by k^2/d, every edge attracts by
    w d^2/k (weights scaled to at most 1), steps capped by a cooling temperature."""
    rng = np.random.default_rng(seed)
    positions = rng.random((num_nodes, 2))
    if num_nodes < 2:
        return np.zeros((num_nodes, 2))
    k = 1.0 / np.sqrt(num_nodes)
    links = ends[:, 0] != ends[:, 1]
    u, v = ends[links, 0], ends[links, 1]
    strength = weights[links] / weights[links].max() if links.any() else weights[links]
    temperature = _START_TEMPERATURE
    for _ in range(_LAYOUT_ITERATIONS):
        push = np.zeros_like(positions)
        for start in range(0, num_nodes, _ROWS_PER_CHUNK):
            block = positions[start : start + _ROWS_PER_CHUNK]
            delta = block[:, None, :] - positions[None, :, :]
            distance = np.maximum(np.linalg.norm(delta, axis=2), _NEAREST)
            push[start : start + _ROWS_PER_CHUNK] = np.einsum("ijk,ij->ik", delta, k * k / distance**2)
        delta = positions[u] - positions[v]
        distance = np.maximum(np.linalg.norm(delta, axis=1), _NEAREST)
        pull = delta * (strength * distance / k)[:, None]
        np.add.at(push, u, -pull)
        np.add.at(push, v, pull)
        length = np.maximum(np.linalg.norm(push, axis=1), _SHORTEST_PUSH)
        positions += push / length[:, None] * np.minimum(length, temperature)[:, None]
        temperature *= _COOLING
    return _scaled(positions)


def _scaled(positions: np.ndarray) -> np.ndarray:
    if len(positions) == 0:
        return positions
    centred = positions - positions.mean(axis=0)
    extent = np.abs(centred).max()
    return centred / extent if extent > 0 else centred


def _draw_links(
    ax, positions, ends, weights, widest: float = _WIDEST_LINK, heaviest: float | None = None
) -> None:
    from matplotlib.collections import LineCollection

    links = ends[:, 0] != ends[:, 1]
    if not links.any():
        return
    heaviest = weights[links].max() if heaviest is None else heaviest
    widths = _THINNEST_LINK + (widest - _THINNEST_LINK) * np.minimum(weights[links] / heaviest, 1.0)
    segments = positions[ends[links]]
    ax.add_collection(LineCollection(segments, linewidths=widths, colors="0.55", alpha=0.5, zorder=1))


def _draw_discs(ax, positions, areas, colours, certainty) -> None:
    """Discs outlined in their group's colour and filled as opaquely as they are certain."""
    fill = colours.copy()
    fill[:, 3] = MIN_FILL_OPACITY + (1.0 - MIN_FILL_OPACITY) * certainty
    ax.scatter(
        positions[:, 0], positions[:, 1], s=areas, c=fill, edgecolors=colours, linewidths=1.5, zorder=2
    )


def _areas(values: np.ndarray, smallest: float, largest: float) -> np.ndarray:
    top = values.max() if len(values) else 0.0
    if top <= 0:
        return np.full(len(values), smallest)
    return smallest + (largest - smallest) * values / top


def _finish(ax, title: str) -> None:
    ax.set_title(title)
    ax.set_aspect("equal")
    ax.margins(0.08)
    ax.set_axis_off()
