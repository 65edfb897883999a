import numpy as np
import pytest
from matplotlib.figure import Figure

import vorn
from vorn import network_plot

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
    assert ax.get_title().startswith("Block graph of the mdl groups (8 nodes")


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
