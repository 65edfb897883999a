"""The network drawn: nodes coloured by group, sized by degree, filled by certainty.

Up to `BLOCK_GRAPH_ABOVE` nodes, or at positions the caller gives, every node
is drawn, by default at a seeded force-directed layout (networkx's spring
layout where networkx is installed, else the one below). Above that a
node-link picture is an unreadable blot, and its layout slow, so the block
graph is drawn instead: one disc per group, sized by its members, with lines
as wide as the edge weight between the groups; a partition of more than
`MAX_GROUPS_IN_BLOCK_GRAPH` groups is too many discs, and the panel says so. Groups
are coloured from a qualitative palette, named in a legend beside the picture.
"""

from __future__ import annotations

from collections.abc import Mapping

import numpy as np

from .plots import too_many_groups

BLOCK_GRAPH_ABOVE = 3000
# More groups than this are as many discs as there were nodes: the same blot
# and slow layout, so the panel only says how many there are.
MAX_GROUPS_IN_BLOCK_GRAPH = 3000
# The fill of a node of certainty 0; certainty 1 fills it completely.
MIN_FILL_OPACITY = 0.12
# Nodes (or the block graph's groups) are named on the picture up to this
# many unless names are asked for; beyond it they hide each other.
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
# Marker areas (points^2) of nodes by degree.
_NODE_AREAS = (40.0, 500.0)
# The block graph's discs are drawn in the layout's units, so that they keep
# apart at any figure size: together they cover this share of the layout's
# square, a disc's area following its group's members, but at least this
# share of the largest disc's area (a small group stays visible), and at most
# this radius. Discs overlapping after the layout are pushed apart, leaving
# this share of their radii between them, for at most this many rounds.
_DISC_COVER = 0.3
_SMALLEST_DISC_SHARE = 0.02
_LARGEST_DISC_RADIUS = 0.3
_DISC_GAP = 0.1
_SEPARATION_ROUNDS = 100
# Link widths (points) from the lightest to the heaviest link; the block
# graph's links are wider, as there are few of them.
_THINNEST_LINK = 0.3
_WIDEST_LINK = 2.5
_WIDEST_BLOCK_LINK = 8.0
# The groups' qualitative palette: tab10 without its grey, then the darkest
# navy, olive and plum of tab20b and Dark2's teal and magenta. Only saturated
# colours, so that a pale fill always means an uncertain node; the largest
# groups get them, and the groups beyond share the grey of _OTHER_GROUPS.
_PALETTE = (
    "#1f77b4",
    "#ff7f0e",
    "#2ca02c",
    "#d62728",
    "#9467bd",
    "#8c564b",
    "#e377c2",
    "#bcbd22",
    "#17becf",
    "#393b79",
    "#637939",
    "#7b4173",
    "#1b9e77",
    "#e7298a",
)
_OTHER_GROUPS = "#7f7f7f"


def draw_network(
    fit, ax, partition: str = "consensus", seed: int = 0, *, pos=None, node_size=None, labels=None
):
    """Draws the network, or above `BLOCK_GRAPH_ABOVE` nodes without `pos` its block graph;
    the arguments are those of `Fit.plot_network`."""
    groups = fit.named_partition(partition).to_numpy()
    if pos is None and len(groups) > BLOCK_GRAPH_ABOVE:
        asked = [
            name for name, given in (("node_size", node_size is not None), ("labels", bool(labels))) if given
        ]
        if asked:
            raise ValueError(
                f"{' and '.join(asked)} apply to nodes, but above {BLOCK_GRAPH_ABOVE} nodes the block graph "
                "of the groups is drawn: give pos (a layout of the nodes) to draw every node"
            )
        return _draw_block_graph(fit, ax, partition, groups, seed, named=labels is None)
    nodes = fit.nodes
    ends, weights = fit.edge_ends, fit.edge_weights
    positions = layout(len(nodes), ends, weights, seed) if pos is None else _given_positions(pos, nodes)
    if node_size is None:
        degrees = np.bincount(ends.ravel(), weights=np.repeat(weights, 2), minlength=len(nodes))
        areas = _areas(degrees, *_NODE_AREAS)
    else:
        areas = _given_sizes(node_size, nodes)
    _draw_links(ax, positions, ends, weights)
    palette = GroupPalette(groups)
    _draw_discs(ax, positions, areas, palette.colours_of(groups), _certainty(fit))
    named = _node_names(labels, nodes)
    _name_points(ax, positions[list(named)], list(named.values()))
    palette.legend(ax, f"{partition} group")
    _finish(ax, f"Network by {partition} group", _fading(fit, "node"))
    return ax


class GroupPalette:
    """A colour for each group of a partition, as its labels come: the
    palette's colours for its largest groups (the smaller label first among
    equals), in the order of their labels, and grey for the rest."""

    def __init__(self, labels: np.ndarray):
        from matplotlib.colors import to_rgba, to_rgba_array

        self.groups, members = np.unique(labels, return_counts=True)
        self.coloured = np.zeros(len(self.groups), dtype=bool)
        self.coloured[np.argsort(-members, kind="stable")[: len(_PALETTE)]] = True
        self.colours = np.tile(to_rgba(_OTHER_GROUPS), (len(self.groups), 1))
        self.colours[self.coloured] = to_rgba_array(_PALETTE[: int(self.coloured.sum())])

    def colours_of(self, labels: np.ndarray) -> np.ndarray:
        """One RGBA row per label."""
        return self.colours[np.searchsorted(self.groups, labels)]

    def legend(self, ax, title: str) -> None:
        """A legend beside the axes naming the coloured groups, and how many share the grey."""
        from matplotlib.lines import Line2D

        def entry(colour, label):
            return Line2D([], [], linestyle="", marker="o", color=colour, markersize=6, label=label)

        coloured = zip(self.groups[self.coloured], self.colours[self.coloured])
        handles = [entry(colour, str(group)) for group, colour in coloured]
        others = int((~self.coloured).sum())
        if others:
            handles.append(
                entry(self.colours[~self.coloured][0], f"{others} other group{'s' * (others > 1)}")
            )
        ax.legend(
            handles=handles,
            title=title,
            loc="upper left",
            bbox_to_anchor=(1.0, 1.0),
            fontsize="x-small",
            title_fontsize="small",
            frameon=False,
        )


def _given_positions(pos, nodes: list) -> np.ndarray:
    """The positions of a dict node -> (x, y), one row per node of the fit."""
    if not isinstance(pos, Mapping):
        raise TypeError(f"pos must be a dict from node to (x, y), not {type(pos).__name__}")
    missing = [node for node in nodes if node not in pos]
    if missing:
        raise ValueError(f"pos has no position for node {missing[0]!r} ({len(missing)} nodes lack one)")
    try:
        positions = np.array([pos[node] for node in nodes], dtype=np.float64).reshape(len(nodes), -1)
    except (TypeError, ValueError):
        positions = None
    if positions is None or positions.shape[1] != 2 or not np.isfinite(positions).all():
        raise ValueError("pos must give every node a position of two finite numbers (x, y)")
    return positions


def _given_sizes(node_size, nodes: list) -> np.ndarray:
    """Marker areas from a number for all nodes, a dict node -> area, or a
    sequence of areas in the order of the fit's nodes."""
    if isinstance(node_size, Mapping):
        missing = [node for node in nodes if node not in node_size]
        if missing:
            raise ValueError(f"node_size has no size for node {missing[0]!r} ({len(missing)} nodes lack one)")
        node_size = [node_size[node] for node in nodes]
    try:
        sizes = np.broadcast_to(np.asarray(node_size, dtype=np.float64), (len(nodes),))
    except (TypeError, ValueError):
        raise ValueError(
            f"node_size must be a number, a dict from node to size, or {len(nodes)} sizes in the "
            "order of fit.nodes"
        ) from None
    if not (np.isfinite(sizes).all() and (sizes >= 0).all()):
        raise ValueError("node_size must be finite and not negative (marker areas in points^2)")
    return sizes


def _node_names(labels, nodes: list) -> dict:
    """Node position -> name to write: `labels` as `Fit.plot_network` takes it."""
    if labels is None:
        labels = len(nodes) <= _MAX_NAMED_NODES
    if labels is True:
        return {position: str(node) for position, node in enumerate(nodes)}
    if labels is False:
        return {}
    if not isinstance(labels, Mapping):
        raise TypeError(
            f"labels must be True, False or a dict from node to name, not {type(labels).__name__}"
        )
    positions = {node: position for position, node in enumerate(nodes)}
    unknown = [node for node in labels if node not in positions]
    if unknown:
        raise ValueError(f"labels names node {unknown[0]!r}, which is not in the fit")
    return {positions[node]: str(name) for node, name in labels.items()}


def _certainty(fit) -> np.ndarray:
    """Each node's certainty; without samples there is none, and every node is drawn full."""
    return fit.node_certainty.to_numpy() if fit.sampled else np.ones(len(fit.nodes))


def _fading(fit, what: str) -> str:
    return f"faded: uncertain {what}" if fit.sampled else "no samples: certainty not shown"


def _draw_block_graph(fit, ax, partition, groups, seed, named: bool):
    palette = GroupPalette(groups)
    present = palette.groups
    title = f"Block graph of the {partition} groups"
    if len(present) > MAX_GROUPS_IN_BLOCK_GRAPH:
        return too_many_groups(ax, title, len(present), MAX_GROUPS_IN_BLOCK_GRAPH)
    # block_edge_counts is indexed by group label; keep the groups that have members.
    counts = fit.block_edge_counts(partition).loc[present, present].to_numpy()
    upper = np.triu_indices(len(present), k=1)
    linked = counts[upper] > 0
    ends = np.column_stack(upper)[linked]
    weights = counts[upper][linked]
    positions = layout(len(present), ends, weights, seed)
    codes = np.searchsorted(present, groups)
    members = np.bincount(codes, minlength=len(present))
    certainty = np.bincount(codes, weights=_certainty(fit), minlength=len(present)) / members
    radii = _disc_radii(members)
    positions, radii = _separated(positions, radii)
    # Widths against the heaviest block, inside groups too, so weak ties look weak.
    _draw_links(
        ax,
        positions,
        ends,
        weights,
        widest=_WIDEST_BLOCK_LINK,
        heaviest=max(counts.max(), np.finfo(float).tiny),
    )
    _draw_circles(ax, positions, radii, palette.colours, certainty)
    if named and len(present) <= _MAX_NAMED_NODES:
        _name_points(ax, positions, [f"{group}\n({size})" for group, size in zip(present, members)])
    palette.legend(ax, f"{partition} group")
    _finish(ax, title, f"{len(groups)} nodes; {_fading(fit, 'group')}")
    low, high = (positions - radii[:, None]).min(axis=0), (positions + radii[:, None]).max(axis=0)
    margin = 0.05 * (high - low).max()
    ax.set_xlim(low[0] - margin, high[0] + margin)
    ax.set_ylim(low[1] - margin, high[1] + margin)
    return ax


def _disc_radii(members: np.ndarray) -> np.ndarray:
    """Disc radii in layout units, areas following members (see _DISC_COVER)."""
    areas = np.maximum(members / members.max(), _SMALLEST_DISC_SHARE)
    # The layout's square [-1, 1]^2 has area 4.
    radii = np.sqrt(areas * _DISC_COVER * 4.0 / (np.pi * areas.sum()))
    return np.minimum(radii, _LARGEST_DISC_RADIUS)


def _separated(positions: np.ndarray, radii: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Positions moved apart until no two discs overlap, each pair pushed
    apart along its line by its overlap; should rounds run out first, every
    radius shrinks by the factor that ends the last overlaps."""
    positions = positions.copy()
    reach = radii * (1.0 + _DISC_GAP)
    for _ in range(_SEPARATION_ROUNDS):
        first, second, distance = _overlapping_pairs(positions, reach)
        if len(first) == 0:
            return positions, radii
        overlap = reach[first] + reach[second] - distance
        push = (positions[first] - positions[second]) * (overlap / (2.0 * distance))[:, None]
        # Half of each push, as a disc can be pushed by several others at once.
        np.add.at(positions, first, 0.5 * push)
        np.add.at(positions, second, -0.5 * push)
    first, second, distance = _overlapping_pairs(positions, reach)
    if len(first):
        radii = radii * (distance / (reach[first] + reach[second])).min()
    return positions, radii


def _overlapping_pairs(positions: np.ndarray, reach: np.ndarray):
    """The pairs i < j of discs of radius `reach` that overlap, and their
    distances (at least _NEAREST), a block of rows at a time."""
    firsts, seconds, distances = [], [], []
    for start in range(0, len(positions), _ROWS_PER_CHUNK):
        block = positions[start : start + _ROWS_PER_CHUNK]
        distance = np.maximum(np.linalg.norm(block[:, None, :] - positions[None, :, :], axis=2), _NEAREST)
        rows, columns = np.nonzero(distance < reach[start : start + len(block), None] + reach[None, :])
        rows += start
        keep = rows < columns
        firsts.append(rows[keep])
        seconds.append(columns[keep])
        distances.append(distance[rows[keep] - start, columns[keep]])
    return np.concatenate(firsts), np.concatenate(seconds), np.concatenate(distances)


def _name_points(ax, positions, names) -> None:
    # Node names are shown as written: a "$" in one is no formula.
    for (x, y), name in zip(positions, names):
        ax.annotate(
            name,
            (x, y),
            fontsize="x-small",
            ha="center",
            va="center",
            zorder=3,
            path_effects=_readable(),
            parse_math=False,
        )


def _readable():
    """A white halo around names, so they read on dark and light discs alike."""
    from matplotlib import patheffects

    return [patheffects.withStroke(linewidth=2, foreground="white")]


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
    """Discs of the given areas (points^2), outlined in their group's colour
    and filled as opaquely as they are certain."""
    ax.scatter(
        positions[:, 0],
        positions[:, 1],
        s=areas,
        c=_certain_fill(colours, certainty),
        edgecolors=colours,
        linewidths=1.5,
        zorder=2,
    )


def _draw_circles(ax, positions, radii, colours, certainty) -> None:
    """As `_draw_discs`, with radii in data units."""
    from matplotlib.collections import EllipseCollection

    ax.add_collection(
        EllipseCollection(
            2.0 * radii,
            2.0 * radii,
            np.zeros(len(radii)),
            units="xy",
            offsets=positions,
            offset_transform=ax.transData,
            facecolors=_certain_fill(colours, certainty),
            edgecolors=colours,
            linewidths=1.5,
            zorder=2,
        )
    )


def _certain_fill(colours: np.ndarray, certainty: np.ndarray) -> np.ndarray:
    fill = colours.copy()
    fill[:, 3] = MIN_FILL_OPACITY + (1.0 - MIN_FILL_OPACITY) * certainty
    return fill


def _areas(values: np.ndarray, smallest: float, largest: float) -> np.ndarray:
    top = values.max() if len(values) else 0.0
    if top <= 0:
        return np.full(len(values), smallest)
    return smallest + (largest - smallest) * values / top


def _finish(ax, title: str, note: str) -> None:
    # The note on a line of its own, so that the title fits over a narrow panel.
    ax.set_title(f"{title}\n{note}", fontsize="medium")
    ax.set_aspect("equal")
    ax.margins(0.08)
    ax.set_axis_off()
