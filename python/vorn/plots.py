"""Plots of a fit (needs matplotlib: pip install 'vorn[plot]').

Each plot draws on given axes and returns them; `save_overview` writes the
network and the three others side by side without touching pyplot, so it
works on machines without a display.
"""

from __future__ import annotations

from pathlib import Path

import numpy as np

from . import coclustering

# Above this many nodes or groups, tick labels and cell values would overlap.
_MAX_LABELLED_NODES = 40
_MAX_ANNOTATED_GROUPS = 12
# Above this many nodes the co-clustering panel shows the means by consensus
# group (`Fit.group_coincidence_matrix`): a panel some 500 pixels wide cannot
# show more nodes one by one, and drawing the N x N matrix holds several
# copies of its 8 N^2 bytes (about 300 MB at 2000 nodes).
MAX_NODES_IN_COINCIDENCE_PLOT = 2000


def require_matplotlib() -> None:
    try:
        import matplotlib  # noqa: F401
    except ImportError as error:
        raise ImportError("vorn's plots need matplotlib: pip install 'vorn[plot]'") from error


def require_image_format(path) -> None:
    """Refuses a file suffix that matplotlib cannot write (no suffix means PNG)."""
    from matplotlib.figure import Figure

    supported = Figure().canvas.get_supported_filetypes()
    suffix = Path(path).suffix.lower().lstrip(".")
    if suffix and suffix not in supported:
        raise ValueError(
            f"cannot write plots as .{suffix}: use one of {', '.join('.' + name for name in sorted(supported))}"
        )


def axes_or_new(ax):
    """The given axes, or new ones on a new pyplot figure."""
    if ax is not None:
        return ax
    require_matplotlib()
    import matplotlib.pyplot as plt

    return plt.figure().add_subplot()


def description_length_trace(fit, ax):
    for chain, samples in fit.samples.groupby("chain_id"):
        ax.plot(np.arange(len(samples)), samples["description_length"].to_numpy(), label=f"chain {chain}")
    ax.set_xlabel("sample")
    ax.set_ylabel("description length (nats)")
    ax.set_title("Description length per chain")
    ax.legend(loc="upper right", fontsize="small")
    return ax


def coincidence_heatmap(fit, ax):
    """The co-clustering of every two nodes, ordered by consensus group; above
    `MAX_NODES_IN_COINCIDENCE_PLOT` nodes, its means by consensus group."""
    if len(fit.nodes) > MAX_NODES_IN_COINCIDENCE_PLOT:
        return _group_coincidence_heatmap(fit, ax)
    consensus = fit.consensus_partition
    order = np.argsort(consensus.to_numpy(), kind="stable")
    matrix = fit.coincidence_matrix.to_numpy()[np.ix_(order, order)]
    _co_clustering_image(ax, matrix)
    # Lines between the consensus groups.
    sizes = np.bincount(consensus.to_numpy())
    for edge in np.cumsum(sizes[sizes > 0])[:-1] - 0.5:
        ax.axhline(edge, color="black", linewidth=0.8)
        ax.axvline(edge, color="black", linewidth=0.8)
    _label_axes(ax, [consensus.index[i] for i in order], "nodes")
    ax.set_title("Co-clustering, ordered by consensus group")
    return ax


def _group_coincidence_heatmap(fit, ax):
    groups = int(fit.consensus_partition.max())
    if groups > coclustering.MAX_MATRIX_GROUPS:
        return too_many_groups(ax, "Co-clustering by consensus group", groups, coclustering.MAX_MATRIX_GROUPS)
    matrix = fit.group_coincidence_matrix
    _co_clustering_image(ax, matrix.to_numpy())
    _label_axes(ax, matrix.index, "consensus group")
    ax.set_title(
        f"Co-clustering by consensus group\n(mean over node pairs; {len(fit.nodes)} nodes are too many to show)",
        fontsize="medium",
    )
    return ax


def _co_clustering_image(ax, matrix: np.ndarray) -> None:
    from matplotlib import colormaps

    # NaN (a group of one node has no pairs inside it) shows as light grey.
    colours = colormaps["Blues"].with_extremes(bad="0.85")
    image = ax.imshow(matrix, vmin=0.0, vmax=1.0, cmap=colours, interpolation="nearest")
    ax.figure.colorbar(image, ax=ax, label="fraction of samples together")


def block_edge_counts_heatmap(fit, ax, partition: str = "mdl"):
    title = f"Block edge counts ({partition} partition)"
    groups = int(fit.named_partition(partition).max())
    if groups > coclustering.MAX_MATRIX_GROUPS:
        return too_many_groups(ax, title, groups, coclustering.MAX_MATRIX_GROUPS)
    counts = fit.block_edge_counts(partition)
    return _group_matrix(ax, counts.to_numpy(), counts.index, title, "edge weight", "Oranges")


def mean_weights_heatmap(fit, ax, partition: str = "mdl"):
    """The posterior mean weight of each pair of groups (`Fit.weight_parameters`),
    blank where a pair has no edges."""
    title = f"Mean weight between groups ({fit.weight_model}, {partition} partition)"
    groups = int(fit.named_partition(partition).max())
    if groups > coclustering.MAX_MATRIX_GROUPS:
        return too_many_groups(ax, title, groups, coclustering.MAX_MATRIX_GROUPS)
    table = fit.weight_parameters(partition)
    means = np.full((groups, groups), np.nan)
    a, b = table["group_a"].to_numpy() - 1, table["group_b"].to_numpy() - 1
    means[a, b] = means[b, a] = table["mean_weight"].to_numpy()
    return _group_matrix(ax, means, range(1, groups + 1), title, "mean weight", "viridis")


def _group_matrix(ax, values: np.ndarray, labels, title: str, colour_label: str, colours: str):
    image = ax.imshow(values, cmap=colours, interpolation="nearest")
    ax.figure.colorbar(image, ax=ax, label=colour_label)
    groups = len(values)
    ax.set_xticks(range(groups), list(labels))
    ax.set_yticks(range(groups), list(labels))
    ax.set_xlabel("group")
    ax.set_ylabel("group")
    if groups <= _MAX_ANNOTATED_GROUPS and np.isfinite(values).any():
        middle = (np.nanmax(values) + np.nanmin(values)) / 2.0
        for (r, s), value in np.ndenumerate(values):
            if np.isfinite(value):
                text_colour = "white" if (value > middle) == (colours == "Oranges") else "black"
                ax.text(s, r, f"{value:.3g}", ha="center", va="center", fontsize="small", color=text_colour)
    ax.set_title(title)
    return ax


def too_many_groups(ax, title: str, groups: int, most: int):
    """A panel that says why it is empty: `groups` groups, more than the `most` it draws."""
    ax.text(
        0.5,
        0.5,
        f"{groups} groups: too many to draw\n(more than {most})",
        ha="center",
        va="center",
        transform=ax.transAxes,
    )
    ax.set_axis_off()
    ax.set_title(title)
    return ax


def save_overview(fit, path) -> None:
    overview(fit).savefig(path, dpi=100)


def overview(fit):
    """The network and the three other plots side by side, on a new Figure (not pyplot's)."""
    require_matplotlib()
    from matplotlib.figure import Figure

    from .network_plot import draw_network

    if not fit.sampled:
        # Without samples there is no trace and no co-clustering to draw.
        figure = Figure(figsize=(12, 6), layout="constrained")
        network, blocks = figure.subplots(1, 2, width_ratios=[1.2, 1])
    else:
        figure = Figure(figsize=(24, 6), layout="constrained")
        network, trace, coincidence, blocks = figure.subplots(1, 4, width_ratios=[1.2, 1, 1, 1])
        description_length_trace(fit, trace)
        coincidence_heatmap(fit, coincidence)
    draw_network(fit, network)
    # Under a weight model the weights are data: what they say per pair of
    # groups, rather than the structure's counts.
    if fit.weight_model == "count":
        block_edge_counts_heatmap(fit, blocks)
    else:
        mean_weights_heatmap(fit, blocks)
    return figure


def _label_axes(ax, labels, what: str) -> None:
    """Names the rows and columns, or above _MAX_LABELLED_NODES says only what they are."""
    if len(labels) > _MAX_LABELLED_NODES:
        ax.set_xticks([])
        ax.set_yticks([])
        ax.set_xlabel(what)
        return
    ticks = range(len(labels))
    names = [str(label) for label in labels]
    ax.set_xticks(ticks, names, rotation=90, fontsize="x-small", parse_math=False)
    ax.set_yticks(ticks, names, fontsize="x-small", parse_math=False)
