import numpy as np
import pytest

import vorn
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
