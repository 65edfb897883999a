"""How sure the posterior is of each node's group.

A node's certainty compares the company it keeps across the samples: with the
other members of its consensus group, against the members of any other
consensus group. With P[i, j] the fraction of samples that put nodes i and j
together,

    own(i)   = mean of P[i, j] over the other members j of i's consensus group
               (1 for a node alone in its group),
    other(i) = the largest mean of P[i, j] over the members j of another
               consensus group (0 when there is none),
    certainty(i) = max(0, own(i) - other(i)).

It is 1 for a node that every sample puts with all of its group and with
nobody else, falls towards 0 as the samples share the node between its group
and another, and is 0 when the node sits with another group at least as often
as with its own.
"""

from __future__ import annotations

import numpy as np

from .coclustering import SLICE_CELLS, cells_of, contingency

# Adding a node's cells one by one costs about this many times as much per
# cell as adding dense rows.
_SCATTER_COST = 48


def node_certainty(partitions: np.ndarray, consensus: np.ndarray) -> np.ndarray:
    """Certainty of every node from the (samples x nodes) labels and the consensus labels.

    Works group by group, never node by node pairs: per sample it counts how
    many members of each consensus group share each node's sampled group.
    Those counts, nodes x consensus groups, are summed a slice of nodes at a
    time from the samples' sparse tables (see `coclustering.contingency`), so
    memory grows with nodes and samples, not with nodes x groups."""
    num_nodes = partitions.shape[1]
    groups = int(consensus.max()) + 1
    sizes = np.bincount(consensus, minlength=groups).astype(np.float64)
    tables = [contingency(labels, consensus, groups) for labels in partitions]
    certainty = np.empty(num_nodes)
    step = max(1, SLICE_CELLS // groups)
    for start in range(0, num_nodes, step):
        stop = min(start + step, num_nodes)
        together = np.zeros((stop - start, groups))
        for labels, (offsets, cell_groups, counts) in zip(partitions, tables):
            sampled = labels[start:stop]
            if np.diff(offsets)[sampled].sum() * _SCATTER_COST < together.size:
                # Few cells per node (many small groups): each node's added one by one.
                nodes, cells = cells_of(offsets, sampled)
                np.add.at(together.ravel(), nodes * groups + cell_groups[cells], counts[cells])
                continue
            # Dense rows of the sampled groups the slice's nodes are in, each node given its row.
            present, rows = np.unique(sampled, return_inverse=True)
            table = np.zeros((len(present), groups))
            owners, cells = cells_of(offsets, present)
            table[owners, cell_groups[cells]] = counts[cells]
            together += table[rows]
        certainty[start:stop] = _certainty(together, consensus[start:stop], sizes, len(partitions))
    return certainty


def _certainty(together: np.ndarray, consensus: np.ndarray, sizes: np.ndarray, num_samples: int):
    """The certainty of a slice of nodes from `together` (theirs x consensus
    groups: the members of each group that shared a node's sampled group,
    summed over the samples), their consensus groups and the groups' sizes."""
    own_size = sizes[consensus]
    rows = np.arange(len(consensus))
    # Every sample counts a node with itself; leave that out.
    own_together = together[rows, consensus] - num_samples
    own = np.where(own_size > 1, own_together / (num_samples * np.maximum(own_size - 1, 1)), 1.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        mean_with = np.where(sizes > 0, together / (num_samples * sizes), 0.0)
    mean_with[rows, consensus] = 0.0
    other = mean_with.max(axis=1) if len(sizes) > 1 else np.zeros(len(consensus))
    return np.clip(own - other, 0.0, 1.0)
