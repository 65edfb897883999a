import sys
from pathlib import Path

import numpy as np
import pytest

# The benchmark scripts are not a package: their helpers are imported from the folder.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "benchmarks"))

import peers  # noqa: E402
import weighted_graphs as wg  # noqa: E402
import weighted_recovery as wr  # noqa: E402

import vorn  # noqa: E402


def _inside(graph):
    return graph.truth[graph.edges[:, 0]] == graph.truth[graph.edges[:, 1]]


def _assert_simple(graph):
    u, v = graph.edges.T
    assert (u < v).all() and v.max() < graph.num_nodes
    assert len(np.unique(graph.edges, axis=0)) == len(graph.edges)


@pytest.mark.parametrize(
    "p_in, p_out, expected_inside_share",
    [
        # 4 x 1225 pairs inside, 6 x 2500 between.
        (0.25, 0.02, 4 * 1225 * 0.25 / (4 * 1225 * 0.25 + 6 * 2500 * 0.02)),
        # Erdős–Rényi: groups the structure does not show.
        (0.15, 0.15, 4 * 1225 / 19900),
    ],
)
def test_planted_has_its_groups_and_densities(p_in, p_out, expected_inside_share):
    graph = wg.planted([50] * 4, p_in, p_out, seed=3)
    assert graph.num_nodes == 200 and np.bincount(graph.truth).tolist() == [50] * 4
    _assert_simple(graph)
    expected_edges = 4 * 1225 * p_in + 6 * 2500 * p_out
    assert abs(len(graph.edges) - expected_edges) < 4 * np.sqrt(expected_edges)
    assert _inside(graph).mean() == pytest.approx(expected_inside_share, abs=0.04)
    assert graph.weights is None


def test_weight_draws_have_their_ranges_and_means():
    n = 20_000
    exponential = wg.exponential_weights(n, (1, 1))
    geometric = wg.geometric_weights(n, (1, 3))
    log_normal = wg.log_normal_weights(n, (1, 2))
    assert (exponential > 0).all() and exponential.mean() == pytest.approx(1.0, rel=0.05)
    assert geometric.min() == 1 and (geometric == np.round(geometric)).all()
    assert geometric.mean() == pytest.approx(5.0, rel=0.05)
    assert (log_normal > 0).all() and np.median(log_normal) == pytest.approx(1.0, rel=0.05)


def test_group_weights_tell_inside_from_between():
    graph = wg.planted([50] * 4, 0.15, 0.15, seed=2)
    weights = wg.group_exponential_weights(graph, 4.0, 1.0, (2, 1))
    inside = _inside(graph)
    assert (weights > 0).all()
    assert weights[inside].mean() == pytest.approx(4.0, rel=0.15)
    assert weights[~inside].mean() == pytest.approx(1.0, rel=0.1)


def test_knn_blobs_are_a_similarity_graph_of_four_groups():
    graph = wg.knn_blobs(50, 10, seed=4)
    _assert_simple(graph)
    assert np.bincount(graph.truth).tolist() == [50] * 4
    degrees = np.bincount(graph.edges.ravel(), minlength=graph.num_nodes)
    # Every point keeps its own 10 nearest; a pair chosen both ways counts once.
    assert degrees.min() >= 10 and 1_000 <= len(graph.edges) <= 2_000
    assert (graph.weights > 0).all() and (graph.weights <= 1).all()
    assert _inside(graph).mean() > 0.9


@pytest.mark.parametrize("family", list(wr.FAMILIES))
def test_families_are_reproducible_and_share_their_structure(family):
    graphs = wr.family_graphs(family, seed=5)
    again = wr.family_graphs(family, seed=5)
    other = wr.family_graphs(family, seed=6)
    for a, b in zip(graphs, again):
        assert np.array_equal(a.edges, b.edges) and np.array_equal(a.truth, b.truth)
        assert (a.weights is None and b.weights is None) or np.array_equal(a.weights, b.weights)
    assert not np.array_equal(graphs[0].edges, other[0].edges)
    # The variants differ in their weights alone.
    assert all(np.array_equal(g.edges, graphs[0].edges) for g in graphs)
    assert len({g.name for g in graphs}) == len(graphs)


def test_unit_free_variants_are_the_same_weights_rescaled():
    plain, *scaled = wr.family_graphs("unit-free", seed=1)
    for graph, scale in zip(scaled, wr.SCALES[1:]):
        assert np.allclose(graph.weights, scale * plain.weights)


@pytest.mark.parametrize(
    "a, b, same",
    [
        ([0, 0, 1, 2], [7, 7, 3, 5], True),
        # One group split in two, or two merged: not the same either way.
        ([0, 0, 1, 1], [0, 1, 2, 2], False),
        ([0, 1, 2, 2], [0, 0, 1, 1], False),
        ([0, 1, 0, 1], [1, 0, 0, 1], False),
    ],
)
def test_same_partition_ignores_labels_only(a, b, same):
    assert wr.same_partition(a, b) is same


def test_vorn_is_told_the_weight_model_and_reports_its_choice():
    graph = next(g for g in wr.family_graphs("uninformative", seed=1) if g.name.startswith("exponential"))
    run = wr.run_method("vorn-fast", graph, 1, wr.VornFits("auto"))
    assert run.weight_model == "exponential" and sorted(run.candidates) == ["exponential", "log-normal"]
    assert run.ari == 1.0 and run.groups == 4 and run.seconds >= 0
    forced = wr.run_method("vorn-fast", graph, 1, wr.VornFits("log-normal"))
    assert forced.weight_model == "log-normal" and forced.candidates is None


def test_other_type_errors_and_refusals_of_vorn(monkeypatch):
    graph = wr.family_graphs("unit-free", seed=1)[0]

    def broken(graph, **arguments):
        raise TypeError("fit() got an unexpected keyword argument 'chains'")

    monkeypatch.setattr(vorn, "fit", broken)
    with pytest.raises(TypeError, match="chains"):
        wr.run_method("vorn", graph, 1, wr.VornFits("auto"))

    def refusing(graph, **arguments):
        raise ValueError("every edge weight rounds to 0: pass weight_scale")

    monkeypatch.setattr(vorn, "fit", refusing)
    run = wr.run_method("vorn", graph, 1, wr.VornFits("auto"))
    assert run.refused == "every edge weight rounds to 0" and run.partition is None
    assert "refused" in wr.family_table([run])


@pytest.mark.parametrize("method", list(peers.RUNNERS))
def test_peers_fit_the_weights(method):
    if not peers.available(method):
        pytest.skip(f"{method} is not installed (make bench-extra)")
    # The structure shows no groups; only the weights (10 inside, 1 between) do.
    structure = wg.planted([20, 20], 0.5, 0.5, seed=1)
    inside = structure.truth[structure.edges[:, 0]] == structure.truth[structure.edges[:, 1]]
    weighted = wg.with_weights(structure, np.where(inside, 10.0, 1.0), "weighted")
    found = peers.RUNNERS[method](weighted, seed=1)
    assert wr.same_partition(found.partition, structure.truth)
