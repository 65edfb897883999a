import pytest
from matplotlib.figure import Figure

import vorn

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
