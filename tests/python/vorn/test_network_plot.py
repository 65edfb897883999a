import networkx as nx
import numpy as np
import pytest
from matplotlib.figure import Figure

import vorn
from vorn import network_plot, plots

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def fit(labelled_rows, quick):
    return vorn.fit(labelled_rows, **quick)


def discs(ax):
    (collection,) = ax.collections[-1:]
    return collection


def test_network_drawn_by_group_and_certainty(tmp_path, fit):
    figure = Figure(figsize=(5, 5))
    ax = fit.plot_network(ax=figure.add_subplot(), seed=1)
    nodes = discs(ax)
    assert len(nodes.get_offsets()) == 8
    faces, outlines = nodes.get_facecolors(), nodes.get_edgecolors()
    # One colour per consensus group, the fill's opacity following certainty.
    groups = fit.consensus_partition.to_numpy()
    assert len({tuple(colour) for colour in outlines[:, :3]}) == len(set(groups))
    low = network_plot.MIN_FILL_OPACITY
    assert np.allclose(faces[:, 3], low + (1 - low) * fit.node_certainty.to_numpy())
    assert sorted(text.get_text() for text in ax.texts) == sorted(fit.nodes)
    # Sizes follow degree: "dee" and "eve" carry the bridge.
    sizes = dict(zip(fit.nodes, nodes.get_sizes()))
    assert sizes["dee"] > sizes["ann"]
    path = tmp_path / "network.png"
    figure.savefig(path)
    assert path.read_bytes().startswith(PNG_SIGNATURE) and path.stat().st_size > 5_000
    again = fit.plot_network(ax=Figure().add_subplot(), seed=1)
    assert np.array_equal(discs(again).get_offsets(), nodes.get_offsets())


def test_block_graph_above_the_limit(monkeypatch, fit):
    monkeypatch.setattr(network_plot, "BLOCK_GRAPH_ABOVE", 5)
    ax = fit.plot_network(ax=Figure().add_subplot(), partition="mdl")
    groups = fit.mdl_partition.nunique()
    assert len(discs(ax).get_offsets()) == groups
    assert ax.get_title().startswith("Block graph of the mdl groups\n8 nodes")


def test_block_graph_of_too_many_groups_says_so(monkeypatch, fit):
    monkeypatch.setattr(network_plot, "BLOCK_GRAPH_ABOVE", 1)
    monkeypatch.setattr(network_plot, "MAX_GROUPS_IN_BLOCK_GRAPH", 1)
    ax = fit.plot_network(ax=Figure().add_subplot(), partition="mdl")
    assert not ax.collections and "too many to draw" in ax.texts[0].get_text()


def test_own_layout_is_seeded_and_spreads_nodes():
    ends = np.array([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (2, 3), (4, 4)])
    weights = np.ones(len(ends))
    first = network_plot.force_layout(6, ends, weights, seed=2)
    assert np.array_equal(first, network_plot.force_layout(6, ends, weights, seed=2))
    assert first.shape == (6, 2) and np.isfinite(first).all() and np.abs(first).max() == pytest.approx(1.0)
    distance = np.linalg.norm(first[:, None] - first[None], axis=2)
    # The triangles sit apart: each node is nearer its own triangle's members.
    assert distance[0, 1] < distance[0, 4] and distance[5, 4] < distance[5, 1]
    assert network_plot.force_layout(1, ends[:0], weights[:0], seed=0).shape == (1, 2)


def test_palette_names_the_groups_as_labelled_and_greys_the_rest():
    # 16 groups labelled 1..16, group g with 20 - g members: 15 and 16 are the smallest.
    labels = np.repeat(np.arange(1, 17), np.arange(19, 3, -1))
    palette = network_plot.GroupPalette(labels)
    colours = palette.colours_of(np.arange(1, 17))
    assert len({tuple(colour) for colour in colours[:14]}) == 14
    assert (colours[14] == colours[15]).all() and not (colours[:14] == colours[14]).all(axis=1).any()
    ax = Figure().add_subplot()
    palette.legend(ax, "consensus group")
    legend = ax.get_legend()
    assert legend.get_title().get_text() == "consensus group"
    assert [text.get_text() for text in legend.get_texts()] == [str(g) for g in range(1, 15)] + [
        "2 other groups"
    ]


@pytest.fixture
def ring_fit(quick):
    """Twelve 5-cliques in a ring: a fit with several groups."""
    graph = nx.ring_of_cliques(12, 5)
    return vorn.fit(graph, **quick)


def test_block_graph_discs_keep_apart_and_titles_fit(monkeypatch, ring_fit):
    monkeypatch.setattr(network_plot, "BLOCK_GRAPH_ABOVE", 10)
    figure = plots.overview(ring_fit)
    figure.draw_without_rendering()
    network = figure.axes[0]
    circles = discs(network)
    centres, radii = circles.get_offsets(), circles._widths / 2
    groups = ring_fit.consensus_partition.nunique()
    assert len(centres) == groups > 2
    distance = np.linalg.norm(centres[:, None] - centres[None], axis=2)
    apart = distance >= radii[:, None] + radii[None, :]
    assert apart[~np.eye(groups, dtype=bool)].all()
    assert [text.get_text() for text in network.get_legend().get_texts()] == [
        str(group) for group in sorted(ring_fit.consensus_partition.unique())
    ]
    # Every title lies inside the figure.
    inside = figure.bbox
    for ax in figure.axes:
        title = ax.title.get_window_extent()
        assert inside.x0 <= title.x0 and title.x1 <= inside.x1 and title.y1 <= inside.y1


def test_crowded_discs_are_pushed_apart():
    positions = np.random.default_rng(0).normal(scale=0.01, size=(30, 2))
    radii = network_plot._disc_radii(np.arange(1, 31))
    moved, kept = network_plot._separated(positions, radii)
    distance = np.linalg.norm(moved[:, None] - moved[None], axis=2)
    assert (
        distance[~np.eye(30, dtype=bool)] >= (kept[:, None] + kept[None, :])[~np.eye(30, dtype=bool)]
    ).all()
    assert kept.min() > 0


def test_given_positions_sizes_and_names(monkeypatch, fit):
    monkeypatch.setattr(network_plot, "_MAX_NAMED_NODES", 3)
    pos = {node: (float(i), float(-i)) for i, node in enumerate(reversed(fit.nodes))}
    ax = fit.plot_network(ax=Figure().add_subplot(), pos=pos, node_size=12)
    assert np.array_equal(discs(ax).get_offsets(), [pos[node] for node in fit.nodes])
    assert (discs(ax).get_sizes() == 12).all()
    assert len(ax.texts) == 0  # 8 nodes, above the (patched) naming limit
    ax = fit.plot_network(ax=Figure().add_subplot(), labels=True, node_size=dict.fromkeys(fit.nodes, 5))
    assert sorted(text.get_text() for text in ax.texts) == sorted(fit.nodes)
    assert (discs(ax).get_sizes() == 5).all()
    ax = fit.plot_network(ax=Figure().add_subplot(), labels={"ann": "Ann", "hal": "Hal"}, node_size=range(8))
    assert sorted(text.get_text() for text in ax.texts) == ["Ann", "Hal"]
    assert discs(ax).get_sizes().tolist() == list(range(8))
    monkeypatch.setattr(network_plot, "BLOCK_GRAPH_ABOVE", 5)
    # With positions every node is drawn, above the block graph's limit too.
    ax = fit.plot_network(ax=Figure().add_subplot(), pos=pos, labels=False)
    assert len(discs(ax).get_offsets()) == 8 and len(ax.texts) == 0


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        (dict(pos={"ann": (0, 0)}), ValueError, r"pos has no position for node 'bob' \(7 nodes"),
        (dict(pos=[(0, 0)] * 8), TypeError, "pos must be a dict"),
        (
            dict(pos=dict.fromkeys(["ann", "bob", "cy", "dee", "eve", "fay", "gus", "hal"], (0, 1, 2))),
            ValueError,
            "two finite",
        ),
        (dict(node_size=-1), ValueError, "not negative"),
        (dict(node_size=[1, 2]), ValueError, "8 sizes in the order of fit.nodes"),
        (dict(node_size={"ann": 1}), ValueError, "node_size has no size for node 'bob'"),
        (dict(labels={"zed": "Zed"}), ValueError, "labels names node 'zed'"),
        (dict(labels=["ann"]), TypeError, "labels must be True, False or a dict"),
    ],
)
def test_bad_plot_arguments(fit, arguments, error, message):
    with pytest.raises(error, match=message):
        fit.plot_network(ax=Figure().add_subplot(), **arguments)


@pytest.mark.parametrize("arguments", [dict(node_size=10), dict(labels=True), dict(labels={"ann": "Ann"})])
def test_node_arguments_need_positions_for_the_block_graph(monkeypatch, fit, arguments):
    monkeypatch.setattr(network_plot, "BLOCK_GRAPH_ABOVE", 5)
    with pytest.raises(ValueError, match="above 5 nodes the block graph .* give pos"):
        fit.plot_network(ax=Figure().add_subplot(), **arguments)
