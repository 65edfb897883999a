import numpy as np
import pytest

# The sampler's read-only attributes, in the order the module registers them.
MCMC_ATTRIBUTES = [
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_A_b",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
    "partition",
    "time_H_k",
    "time_H_M",
    "time_H_A_G_k_M_b",
    "time_single_site_proposals",
    "time_merge_proposals",
    "time_split_proposals",
    "time_parameter_proposals",
]


# Two triangles (0, 1, 2) and (3, 4, 5) joined by the edge 2-3.
TWO_TRIANGLES = [(0, 1, 1.0), (0, 2, 1.0), (1, 2, 1.0), (3, 4, 1.0), (3, 5, 1.0), (4, 5, 1.0), (2, 3, 1.0)]


def neighbor_maps(num_nodes, edges):
    maps = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        maps[u][v] = maps[u].get(v, 0.0) + w
        maps[v][u] = maps[v].get(u, 0.0) + w
    return maps


def edge_columns(edges):
    """(u, v, w) rows as the arrays vorn._engine.fit_chains takes: ends and weights."""
    ends = np.array([(u, v) for u, v, _ in edges], dtype=np.int64).reshape(-1, 2)
    return ends, np.array([w for _, _, w in edges], dtype=np.float64)


def ring_with_chords(num_nodes):
    """A sparse connected graph whose fits take a noticeable time per sweep."""
    return [(i, (i + 1) % num_nodes, 1.0) for i in range(num_nodes)] + [
        (i, (7 * i + 3) % num_nodes, 1.0) for i in range(num_nodes)
    ]


@pytest.fixture
def triangles():
    """Neighbour maps and a two-group partition of TWO_TRIANGLES."""
    return neighbor_maps(6, TWO_TRIANGLES), [0, 0, 0, 1, 1, 1]
