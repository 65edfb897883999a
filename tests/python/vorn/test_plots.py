import numpy as np
import pandas as pd
import pytest
from matplotlib.figure import Figure

import vorn
from vorn import coclustering, plots, posterior

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def fit(labelled_rows, quick):
    return vorn.fit(labelled_rows, **quick)


def assert_png(path):
    assert path.read_bytes().startswith(PNG_SIGNATURE) and path.stat().st_size > 5_000


@pytest.mark.parametrize(
    "plot", ["plot_description_length", "plot_coincidence_matrix", "plot_block_edge_counts"]
)
def test_each_plot_draws_on_given_axes(tmp_path, fit, plot):
    figure = Figure()
    ax = figure.add_subplot()
    assert getattr(fit, plot)(ax=ax) is ax
    assert ax.get_title()
    path = tmp_path / f"{plot}.png"
    figure.savefig(path)
    assert_png(path)


def test_plot_contents(fit):
    trace = fit.plot_description_length(ax=Figure().add_subplot())
    assert [line.get_label() for line in trace.get_lines()] == ["chain 0", "chain 1"]
    assert all(len(line.get_xdata()) == 6 for line in trace.get_lines())
    heatmap = fit.plot_coincidence_matrix(ax=Figure().add_subplot())
    # Nodes ordered by consensus group, named by their labels.
    consensus = fit.consensus_partition
    shown = [tick.get_text() for tick in heatmap.get_xticklabels()]
    assert sorted(shown) == sorted(fit.nodes)
    assert [consensus[node] for node in shown] == sorted(consensus)
    blocks = fit.plot_block_edge_counts(ax=Figure().add_subplot(), partition="consensus")
    assert blocks.get_images()[0].get_array().shape == (consensus.nunique(),) * 2


def test_plot_without_axes_uses_a_new_pyplot_figure(fit):
    import matplotlib.pyplot as plt

    ax = fit.plot_description_length()
    assert ax.figure in map(plt.figure, plt.get_fignums())
    plt.close(ax.figure)


def test_save_plots_writes_all_three(tmp_path, fit):
    path = tmp_path / "overview.png"
    fit.save_plots(path)
    assert_png(path)


def test_names_with_formula_marks_are_drawn_as_written(tmp_path, quick):
    rows = [("$a", "x$_{$y"), ("x$_{$y", "$\\frac$"), ("$\\frac$", "$a"), ("$a", "d"), ("d", "x$_{$y")]
    fit = vorn.fit(rows, **quick)
    path = tmp_path / "odd.png"
    fit.save_plots(path)
    assert_png(path)


def test_group_coincidence_from_known_partitions():
    # Nodes 0 and 1 form consensus group 3, node 2 group 7 alone.
    partitions = np.array([[0, 0, 1], [5, 2, 2]])
    groups, mean = coclustering.groups_together(partitions, np.array([3, 3, 7]))
    assert groups.tolist() == [3, 7]
    assert mean[0, 0] == 0.5  # the pair (0, 1), together in the first sample
    assert mean[0, 1] == mean[1, 0] == 0.25  # (0, 2) never, (1, 2) in the second
    assert np.isnan(mean[1, 1])  # a group of one node has no pairs


def test_group_and_chosen_coincidence_agree_with_the_whole_matrix(fit):
    whole = fit.coincidence_matrix
    consensus = fit.consensus_partition
    groups = fit.group_coincidence_matrix
    assert groups.index.tolist() == sorted(consensus.unique())
    for a in groups.index:
        for b in groups.index:
            block = whole.loc[consensus == a, consensus == b].to_numpy()
            if a == b:
                block = block[~np.eye(len(block), dtype=bool)]
            assert groups.loc[a, b] == pytest.approx(block.mean())
    chosen = ["hal", "ann", "eve"]
    pd.testing.assert_frame_equal(fit.coincidence_of(chosen), whole.loc[chosen, chosen], check_names=False)


@pytest.fixture
def without_native_matrix(monkeypatch):
    """The native N x N matrix refused, as it must not be built above the limits."""

    def refuse(self):
        raise AssertionError("the native co-clustering matrix was built")

    monkeypatch.setattr(posterior.NativeSummaries, "coincidence_matrix", property(refuse))


def test_no_whole_matrix_above_the_limit(monkeypatch, fit, without_native_matrix):
    monkeypatch.setattr(coclustering, "MAX_MATRIX_NODES", 4)
    with pytest.raises(
        ValueError, match=r"all 8 nodes .* fit\.coincidence_of\(nodes\) .* fit\.group_coincidence_matrix"
    ):
        fit.coincidence_matrix
    assert fit.coincidence_of(["ann", "bob"]).shape == (2, 2)
    assert len(fit.group_coincidence_matrix) == fit.consensus_partition.nunique()


@pytest.mark.parametrize(
    "nodes, message",
    [
        (["ann", "zed"], "node 'zed' is not in the fit"),
        (["ann", "bob", "ann"], "node 'ann' is given twice"),
        (["ann", "bob", "cy", "dee", "eve"], "5 nodes are too many"),
    ],
)
def test_chosen_coincidence_refuses_bad_nodes(monkeypatch, fit, nodes, message):
    monkeypatch.setattr(coclustering, "MAX_MATRIX_NODES", 4)
    with pytest.raises(ValueError, match=message):
        fit.coincidence_of(nodes)


def test_coincidence_plot_by_group_above_its_limit(tmp_path, monkeypatch, fit, without_native_matrix):
    monkeypatch.setattr(plots, "MAX_NODES_IN_COINCIDENCE_PLOT", 7)
    ax = fit.plot_coincidence_matrix(ax=Figure().add_subplot())
    groups = sorted(fit.consensus_partition.unique())
    assert ax.get_images()[0].get_array().shape == (len(groups),) * 2
    assert [tick.get_text() for tick in ax.get_xticklabels()] == [str(group) for group in groups]
    assert ax.get_title().startswith("Co-clustering by consensus group\n(mean over node pairs; 8 nodes")
    path = tmp_path / "overview.png"
    fit.save_plots(path)
    assert_png(path)


def test_group_tables_above_their_limit_are_refused_and_their_panels_say_why(tmp_path, monkeypatch, fit):
    # One group per node makes N x N tables of what are group-by-group ones.
    monkeypatch.setattr(coclustering, "MAX_MATRIX_GROUPS", 1)
    for summary, message in [
        (lambda: fit.group_coincidence_matrix, r"more than 1 groups; .*\): use fit\.coincidence_of\(nodes\)"),
        (
            lambda: fit.block_edge_counts("consensus"),
            r"more than 1 groups; .*\): count .* from fit\.edge_ends",
        ),
        (lambda: fit.log_posterior_predictive([("ann", "bob")]), r"more than 1 groups; .*\): score a fit"),
        (lambda: fit.score_pairs([("ann", "bob")]), r"more than 1 groups; .*\): score a fit"),
    ]:
        with pytest.raises(ValueError, match=message):
            summary()
    monkeypatch.setattr(plots, "MAX_NODES_IN_COINCIDENCE_PLOT", 7)
    for panel in (fit.plot_coincidence_matrix, fit.plot_block_edge_counts):
        ax = panel(ax=Figure().add_subplot())
        assert not ax.get_images() and "too many to draw" in ax.texts[0].get_text()
    path = tmp_path / "overview.png"
    fit.save_plots(path)
    assert_png(path)
