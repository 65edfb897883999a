"""Modularity of a partition of a weighted graph, computed as networkx computes it.

Q = sum over groups c of  L_c / m - (d_c / 2m)^2,  where m is the total edge
weight, L_c the weight of the edges inside c and d_c the summed weighted degree
of c's nodes; a self-loop counts once in m and L_c and twice in a degree.
Parallel edges add up, as in a multigraph.
"""

from __future__ import annotations

import math

import numpy as np


def modularity(ends, weights, groups) -> float:
    """The modularity of `groups` (one label per node position) on the edges
    between the positions `ends` (m x 2) weighing `weights`; NaN for a graph
    without edge weight."""
    labels = np.unique(np.asarray(groups), return_inverse=True)[1]
    u, v = np.asarray(ends, dtype=np.int64).reshape(-1, 2).T
    w = np.asarray(weights, dtype=np.float64)
    total = w.sum()
    if total <= 0:
        return math.nan
    ends_u, ends_v, size = labels[u], labels[v], labels.max() + 1
    same = ends_u == ends_v
    inside = np.bincount(ends_u[same], weights=w[same], minlength=size)
    degree = np.bincount(ends_u, weights=w, minlength=size) + np.bincount(ends_v, weights=w, minlength=size)
    return float(np.sum(inside / total - (degree / (2.0 * total)) ** 2))
