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

from .coclustering import members_by_sampled_group


def node_certainty(partitions: np.ndarray, consensus: np.ndarray) -> np.ndarray:
    """Certainty of every node from the (samples x nodes) labels and the consensus labels.

    Works group by group, never node by node pairs: per sample it counts how
    many members of each consensus group share each node's sampled group, so
    memory grows with nodes x consensus groups."""
    num_samples, num_nodes = partitions.shape
    groups = int(consensus.max()) + 1
    together = np.zeros((num_nodes, groups))
    for labels in partitions:
        together += members_by_sampled_group(labels, consensus, groups)[labels]
    sizes = np.bincount(consensus, minlength=groups).astype(np.float64)
    own_size = sizes[consensus]
    rows = np.arange(num_nodes)
    # Every sample counts a node with itself; leave that out.
    own_together = together[rows, consensus] - num_samples
    own = np.where(own_size > 1, own_together / (num_samples * np.maximum(own_size - 1, 1)), 1.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        mean_with = np.where(sizes > 0, together / (num_samples * sizes), 0.0)
    mean_with[rows, consensus] = 0.0
    other = mean_with.max(axis=1) if groups > 1 else np.zeros(num_nodes)
    return np.clip(own - other, 0.0, 1.0)
