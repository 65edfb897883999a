import math
import sys
from pathlib import Path

import numpy as np
import pytest

# The benchmark scripts are not a package: their helpers are imported from the folder.
sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "benchmarks"))

import community_graphs as cg  # noqa: E402
import partition_scores as ps  # noqa: E402
import recovery  # noqa: E402

import vorn  # noqa: E402


@pytest.mark.parametrize(
    "a, b, expected_nmi, expected_ari",
    [
        # The same grouping under other labels.
        ([0, 0, 1, 1, 2, 2], [5, 5, 3, 3, 9, 9], 1.0, 1.0),
        # One group against two: no information, no agreement beyond chance.
        ([0, 0, 0, 1, 1, 1], [7, 7, 7, 7, 7, 7], 0.0, 0.0),
        # Worked by hand: contingency [[2, 1, 0], [0, 1, 2]].
        ([0, 0, 0, 1, 1, 1], [0, 0, 1, 1, 2, 2], 0.5158037429793889, 0.2424242424242424),
        # Both trivial: they agree.
        ([1, 1, 1], [0, 0, 0], 1.0, 1.0),
    ],
)
def test_nmi_and_ari_on_known_cases(a, b, expected_nmi, expected_ari):
    assert ps.nmi(a, b) == pytest.approx(expected_nmi, abs=1e-12)
    assert ps.ari(a, b) == pytest.approx(expected_ari, abs=1e-12)
    assert ps.ari(b, a) == pytest.approx(expected_ari, abs=1e-12)


def test_scored_mdl_partition_equals_the_fits_own_description_length():
    graph = cg.karate_club()
    fit = vorn.fit(graph.to_networkx(), chains=1, burn=5, samples=3, sweeps=2, progress=False)
    samples = fit.samples
    best = samples.loc[samples["description_length"].idxmin()]
    partition = fit.mdl_partition.reindex(range(graph.num_nodes)).to_numpy()
    neighbors = ps.neighbor_maps(graph.num_nodes, graph.edges)
    point = ps.ScoringPoint.of_sample(best)
    assert ps.description_length(neighbors, partition, point) == pytest.approx(fit.mdl_value, abs=1e-6)
    # Labels need not be dense or start at 0.
    assert ps.description_length(neighbors, 10 * partition + 7, point) == pytest.approx(
        fit.mdl_value, abs=1e-6
    )


def test_too_many_groups_are_not_scored(monkeypatch):
    graph = cg.karate_club()
    monkeypatch.setattr(ps, "MAX_SCORED_CELLS", 33 * 33)
    point = ps.ScoringPoint(0.5, 0.5, 0.5, None, None)
    neighbors = ps.neighbor_maps(graph.num_nodes, graph.edges)
    assert math.isnan(ps.description_length(neighbors, np.arange(34), point))
    assert math.isfinite(ps.description_length(neighbors, graph.truth, point))


def _between_share(graph):
    return (graph.truth[graph.edges[:, 0]] != graph.truth[graph.edges[:, 1]]).mean()


@pytest.mark.parametrize("exponent", [None, 2.5])
def test_planted_partition_has_the_requested_shape(exponent):
    graph = cg.planted_partition(2_000, 4, 10, 0.3, seed=3, degree_exponent=exponent)
    assert graph.num_nodes == 2_000 and graph.num_groups == 4
    assert np.bincount(graph.truth).tolist() == [500] * 4
    u, v = graph.edges.T
    assert (u < v).all() and len(np.unique(graph.edges, axis=0)) == len(graph.edges)
    assert v.max() < graph.num_nodes
    # Dropped self-loops and repeats cost a few percent of the edges at most.
    assert 0.9 * 10 <= 2 * len(graph.edges) / graph.num_nodes <= 10
    assert _between_share(graph) == pytest.approx(0.3, abs=0.02)


def test_degree_correction_spreads_the_degrees():
    plain = cg.planted_partition(2_000, 4, 10, 0.3, seed=3)
    corrected = cg.planted_partition(2_000, 4, 10, 0.3, seed=3, degree_exponent=2.5)

    def degree_spread(graph):
        return np.bincount(graph.edges.ravel(), minlength=graph.num_nodes).std()

    assert degree_spread(corrected) > 2 * degree_spread(plain)


def test_same_seed_same_graph():
    a, b = (cg.planted_partition(300, 3, 5, 0.2, seed=11) for _ in range(2))
    assert np.array_equal(a.edges, b.edges) and np.array_equal(a.truth, b.truth)


def test_heterogeneous_planted_has_unequal_groups_heavy_degrees_and_its_mixing():
    graph = cg.heterogeneous_planted(5_000, 12, 20, 0.3, seed=4)
    sizes = np.bincount(graph.truth)
    assert graph.num_groups == 12 and sizes.sum() == 5_000
    assert sizes.max() > 2 * sizes.min() >= 2 * (0.2 * 5_000 / 12 - 1)
    u, v = graph.edges.T
    assert (u < v).all() and len(np.unique(graph.edges, axis=0)) == len(graph.edges)
    degrees = np.bincount(graph.edges.ravel(), minlength=graph.num_nodes)
    assert degrees.max() > 10 * np.median(degrees)
    # Repeats, dropped, fall inside groups more often: the share rises a little.
    assert 0.3 <= _between_share(graph) <= 0.36
    # Every draw "between" lands outside the first end's group, every other inside it.
    assert _between_share(cg.heterogeneous_planted(2_000, 5, 10, 1.0, seed=1)) == 1.0
    assert _between_share(cg.heterogeneous_planted(2_000, 5, 10, 0.0, seed=1)) == 0.0
    again = cg.heterogeneous_planted(5_000, 12, 20, 0.3, seed=4)
    assert np.array_equal(again.edges, graph.edges) and np.array_equal(again.truth, graph.truth)


@pytest.mark.parametrize("seed", [1, 2])  # 1 merges its last group's remainder into the one before
def test_power_law_planted_has_many_small_groups_within_its_size_range(seed):
    graph = cg.power_law_planted(3_000, 10, 0.3, seed=seed)
    sizes = np.bincount(graph.truth)
    assert graph.edges.max() < 3_000 and sizes.sum() == 3_000
    # The last group may take a remainder under 20 on top of its own size.
    assert (sizes >= 20).all() and sizes.max() < 300 + 20
    # Heavy-tailed: most groups are smaller than the mean size.
    assert 35 <= graph.num_groups <= 80 and np.median(sizes) < sizes.mean()
    assert 0.3 <= _between_share(graph) <= 0.36
    again = cg.power_law_planted(3_000, 10, 0.3, seed=seed)
    assert np.array_equal(again.edges, graph.edges) and np.array_equal(again.truth, graph.truth)


def test_lfr_and_karate_carry_their_truth():
    graph = cg.lfr(1_000, 0.2, seed=1)
    assert graph.num_nodes == 1_000 and graph.edges.max() < 1_000
    assert np.array_equal(np.unique(graph.truth), np.arange(graph.num_groups))
    # networkx's generator meets the mixing only loosely; a wrong truth would be near 1.
    assert _between_share(graph) < 0.35
    karate = cg.karate_club()
    assert (karate.num_nodes, len(karate.edges), karate.num_groups) == (34, 78, 2)


def test_group_count_tolerance_counts_only_clear_lfr_graphs():
    def outcome(mixing, found):
        return recovery.Outcome("lfr-1000", "g", "vorn", 1.0, 1.0, 10, found, 1.0, 1.0, 99.0, 100.0, mixing)

    [row] = recovery.family_table([outcome(0.1, 12), outcome(0.4, 13), outcome(0.5, 30)])
    assert row["K+-20%"] == 0.5
    assert row["|dK|"] == pytest.approx((2 + 3 + 20) / 3)
    assert row["DL<=truth"] == 1.0
    assert row["dDL%"] == pytest.approx(-1.0)
