import numpy as np
import pytest

import vorn
from vorn import certainty as summing
from vorn import coclustering
from vorn.certainty import node_certainty


@pytest.mark.parametrize(
    "partitions, consensus, expected",
    [
        # Every sample agrees: all certain.
        ([[0, 0, 1, 1], [1, 1, 0, 0]], [0, 0, 1, 1], [1, 1, 1, 1]),
        # Node 2 sits half the time with {0, 1} and half with {3, 4}: certainty 0.
        # Nodes 0 and 1 share their group with it half the time (own 3/4); nodes
        # 3 and 4 have it with them half the time (other 1/6).
        ([[0, 0, 0, 1, 1], [0, 0, 1, 1, 1]], [0, 0, 0, 1, 1], [0.75, 0.75, 0.0, 5 / 6, 5 / 6]),
        # A node alone in its consensus group, joined to the other group in one
        # sample of four.
        ([[0, 0, 1]] * 3 + [[0, 0, 0]], [0, 0, 1], [0.75, 0.75, 0.75]),
        # One group only.
        ([[0, 0, 0]], [0, 0, 0], [1, 1, 1]),
    ],
)
def test_certainty_values(partitions, consensus, expected):
    assert np.allclose(node_certainty(np.array(partitions), np.array(consensus)), expected)


@pytest.mark.parametrize("tied", [False, True])
def test_certainty_of_clear_and_tied_nodes(tied):
    # Two 6-cliques joined by one edge; with `tied`, a node "x" joined by equal
    # weights to three members of each. The chains keep two groups from the
    # cliques' partition, so short runs suffice (from a random start the free
    # sampler needs far longer to find the cliques).
    left, right = [f"a{i}" for i in range(6)], [f"b{i}" for i in range(6)]
    rows = [("a0", "b0", 1.0)]
    for group in (left, right):
        rows += [(p, q, 1.0) for i, p in enumerate(group) for q in group[i + 1 :]]
    start = dict.fromkeys(left, "A") | dict.fromkeys(right, "B")
    if tied:
        rows += [("x", node, 1.0) for node in left[:3] + right[:3]]
        start["x"] = "A"
    fit = vorn.fit(
        rows,
        chains=2,
        samples=100,
        sweeps=5,
        burn=100,
        seed=3,
        progress=False,
        initial_partition=start,
        num_groups_fixed=True,
    )
    certainty = fit.node_certainty
    assert certainty.index.tolist() == fit.nodes and certainty.name == "certainty"
    if not tied:
        assert certainty.min() > 0.99
        return
    assert certainty["x"] < 0.4
    assert certainty.drop("x").min() > 0.8


def together_by_brute_force(partitions):
    """The whole N x N co-clustering matrix, the definition both summaries start from."""
    return np.mean([labels[:, None] == labels[None, :] for labels in partitions], axis=0)


def certainty_by_brute_force(partitions, consensus):
    together = together_by_brute_force(partitions)
    values = []
    for i, own_group in enumerate(consensus):
        mates = (consensus == own_group) & (np.arange(len(consensus)) != i)
        own = together[i, mates].mean() if mates.any() else 1.0
        others = [together[i, consensus == group].mean() for group in set(consensus) - {own_group}]
        values.append(min(max(own - max(others, default=0.0), 0.0), 1.0))
    return np.array(values)


@pytest.mark.parametrize("slice_cells", [coclustering.SLICE_CELLS, 1, 7])
@pytest.mark.parametrize("scatter_cost", [0, 10**9], ids=["node-by-node", "dense-rows"])
def test_certainty_and_group_means_summed_in_slices_match_their_definition(
    monkeypatch, slice_cells, scatter_cost
):
    # Slices of a few cells, and either way of adding a slice's counts, must
    # sum what the whole matrix gives.
    monkeypatch.setattr(coclustering, "SLICE_CELLS", slice_cells)
    monkeypatch.setattr(summing, "SLICE_CELLS", slice_cells)
    monkeypatch.setattr(summing, "_SCATTER_COST", scatter_cost)
    draw = np.random.default_rng(5)
    for _ in range(30):
        num_samples, num_nodes = draw.integers(1, 5), draw.integers(1, 25)
        partitions = draw.integers(0, draw.integers(1, num_nodes + 1), size=(num_samples, num_nodes))
        consensus = np.unique(draw.integers(0, num_nodes, size=num_nodes), return_inverse=True)[1]
        expected = certainty_by_brute_force(partitions, consensus)
        assert np.allclose(node_certainty(partitions, consensus), expected)
        groups, mean = coclustering.groups_together(partitions, consensus + 1)
        together = together_by_brute_force(partitions)
        for a in range(len(groups)):
            for b in range(len(groups)):
                block = together[np.ix_(consensus == a, consensus == b)]
                if a == b:
                    block = block[~np.eye(len(block), dtype=bool)]
                assert np.isclose(mean[a, b], block.mean() if block.size else np.nan, equal_nan=True)
