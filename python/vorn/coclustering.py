"""Co-clustering from the samples' partitions without a node-by-node matrix.

The co-clustering of nodes i and j is the fraction of samples that put them in
one group. Its whole N x N matrix grows with the square of the nodes, so above
`MAX_MATRIX_NODES` it is not built; these give what a plot or a user needs of
it instead: the matrix of chosen nodes, and its means by consensus group.

Both sums run over each sample's table of sampled against consensus groups,
kept sparse (`contingency`): a dense one has a cell for every pair of groups,
N^2 of them for a fit whose samples put every node in a group of its own.
"""

from __future__ import annotations

import numpy as np

# The largest N whose N x N co-clustering matrix is built. It takes 8 N^2
# bytes, and the native call holds two at its peak (its own and the NumPy
# copy), so 5000 nodes cost 400 MB; the native count visits N^2 / 2 pairs per
# sample, about a second for 50 samples there.
MAX_MATRIX_NODES = 5000
# The most groups a dense groups x groups table is built for (the means by
# consensus group, the block edge counts, a sample's block counts for
# scoring): 8 K^2 bytes, 200 MB at this bound.
MAX_MATRIX_GROUPS = 5000


def check_square_table(groups: int, table: str, instead: str) -> None:
    """Refuse a dense table of `groups` x `groups` above MAX_MATRIX_GROUPS with
    a ValueError naming the `table` and what to use `instead`."""
    if groups > MAX_MATRIX_GROUPS:
        raise ValueError(
            f"{table}: {groups} groups are too many to build it for (more than {MAX_MATRIX_GROUPS} groups; "
            f"the table grows with their square): {instead}"
        )


# Cells of a dense slice summed at a time (8 bytes each), and so about the
# entries of the index arrays that fill it.
SLICE_CELLS = 2**22


def contingency(labels: np.ndarray, consensus: np.ndarray, num_groups: int):
    """One sample's table of its sampled groups against the consensus groups
    (numbered 0 .. `num_groups` - 1), as its nonzero cells sorted by sampled
    group: (offsets, groups, counts), where the cells of sampled group h are
    offsets[h] .. offsets[h + 1] - 1, cell c holding the nodes that sampled
    group shares with consensus group groups[c], counts[c] of them."""
    cells, counts = np.unique(labels.astype(np.int64) * num_groups + consensus, return_counts=True)
    sampled = cells // num_groups
    offsets = np.searchsorted(sampled, np.arange(int(labels.max()) + 2))
    return offsets, cells % num_groups, counts


def cells_of(offsets: np.ndarray, sampled: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """For items in the sampled groups `sampled`, every cell of its group (see
    `contingency`): the pairs (item, cell) as two arrays."""
    starts = offsets[sampled]
    lengths = offsets[sampled + 1] - starts
    items = np.repeat(np.arange(len(sampled)), lengths)
    # Cell k of an item's group is its group's start + k.
    cells = np.arange(len(items)) + np.repeat(starts - (np.cumsum(lengths) - lengths), lengths)
    return items, cells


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
    itself on the diagonal. The table has a cell for every two consensus
    groups: its callers keep them to `MAX_MATRIX_GROUPS`."""
    groups, members = np.unique(consensus, return_inverse=True)
    num_groups = len(groups)
    together = np.zeros(num_groups * num_groups)
    # A cell pairs with at most one cell per consensus group.
    step = max(1, SLICE_CELLS // num_groups)
    for labels in partitions:
        offsets, cell_groups, counts = contingency(labels, members, num_groups)
        sampled = np.repeat(np.arange(len(offsets) - 1), np.diff(offsets))
        for start in range(0, len(counts), step):
            first, second = cells_of(offsets, sampled[start : start + step])
            first += start
            pairs = cell_groups[first] * num_groups + cell_groups[second]
            np.add.at(together, pairs, (counts[first] * counts[second]).astype(np.float64))
    together = together.reshape(num_groups, num_groups)
    sizes = np.bincount(members, minlength=num_groups).astype(np.float64)
    num_samples = len(partitions)
    together[np.diag_indices(num_groups)] -= num_samples * sizes
    pairs = np.outer(sizes, sizes)
    pairs[np.diag_indices(num_groups)] = sizes * (sizes - 1)
    with np.errstate(divide="ignore", invalid="ignore"):
        mean = np.where(pairs > 0, together / (num_samples * pairs), np.nan)
    return groups, mean
