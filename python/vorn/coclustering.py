"""Co-clustering from the samples' partitions without a node-by-node matrix.

The co-clustering of nodes i and j is the fraction of samples that put them in
one group. Its whole N x N matrix grows with the square of the nodes, so above
`MAX_MATRIX_NODES` it is not built; these give what a plot or a user needs of
it instead: the matrix of chosen nodes, and its means by consensus group.
"""

from __future__ import annotations

import numpy as np

# The largest N whose N x N co-clustering matrix is built. It takes 8 N^2
# bytes, and the native call holds two at its peak (its own and the NumPy
# copy), so 5000 nodes cost 400 MB; the native count visits N^2 / 2 pairs per
# sample, about a second for 50 samples there.
MAX_MATRIX_NODES = 5000


def members_by_sampled_group(labels: np.ndarray, consensus: np.ndarray, num_groups: int) -> np.ndarray:
    """How many members of each consensus group share each sampled group of one
    sample: a (sampled groups x `num_groups`) table, from one sample's labels
    and the consensus groups numbered 0 .. `num_groups` - 1."""
    table = np.bincount(labels * num_groups + consensus, minlength=(int(labels.max()) + 1) * num_groups)
    return table.reshape(-1, num_groups)


def nodes_together(partitions: np.ndarray, nodes: np.ndarray) -> np.ndarray:
    """The co-clustering of the nodes at positions `nodes`, an m x m matrix,
    from the (samples x nodes) labels; memory grows with m^2, not N^2."""
    chosen = partitions[:, nodes]
    together = np.zeros((len(nodes), len(nodes)))
    for labels in chosen:
        together += labels[:, None] == labels[None, :]
    return together / len(partitions)


def groups_together(partitions: np.ndarray, consensus: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The consensus groups (sorted) and the mean co-clustering between and within them.

    Entry (a, b) is the mean co-clustering over the node pairs with one node
    in group a and the other in group b, each node paired with others only;
    NaN within a group of one node, which has no pairs. Summed per sample from
    the contingency table T of sampled against consensus groups: the pairs
    that sample puts together number (T^T T)[a, b], with each node's pair with
    itself on the diagonal."""
    groups, members = np.unique(consensus, return_inverse=True)
    num_groups = len(groups)
    together = np.zeros((num_groups, num_groups))
    for labels in partitions:
        table = members_by_sampled_group(labels, members, num_groups).astype(np.float64)
        together += table.T @ table
    sizes = np.bincount(members, minlength=num_groups).astype(np.float64)
    num_samples = len(partitions)
    together[np.diag_indices(num_groups)] -= num_samples * sizes
    pairs = np.outer(sizes, sizes)
    pairs[np.diag_indices(num_groups)] = sizes * (sizes - 1)
    with np.errstate(divide="ignore", invalid="ignore"):
        mean = np.where(pairs > 0, together / (num_samples * pairs), np.nan)
    return groups, mean
