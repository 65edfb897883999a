"""Point summaries of posterior samples gathered from chains that ran apart
(executor tasks), whose native results stayed with the tasks.

They follow the native result's arithmetic step for step (left-to-right sums,
a share of 1/S added once per sample, earliest sample on ties), so the samples
summarise to exactly the numbers one native fit of the same chains reports.
"""

from __future__ import annotations

import math
from functools import cached_property

import numpy as np
import pandas as pd

# The per-sample columns of the native samples table; one "node_<j>_group"
# column per node follows them.
SAMPLE_COLUMNS = [
    "sample_id",
    "chain_id",
    "description_length",
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
]


def split_samples(frame: pd.DataFrame) -> tuple[pd.DataFrame, np.ndarray]:
    """The per-sample columns and the (samples x nodes) matrix of group labels."""
    node_columns = frame.columns[len(SAMPLE_COLUMNS) :]
    return frame[SAMPLE_COLUMNS].copy(), frame[node_columns].to_numpy(dtype=np.int64)


def join_chains(frames: list[pd.DataFrame]) -> pd.DataFrame:
    """Single-chain sample tables as the table of one fit: chain c's rows c-th,
    with its chain id and the samples numbered through."""
    joined = pd.concat(
        [frame.assign(chain_id=chain) for chain, frame in enumerate(frames)], ignore_index=True
    )
    joined["sample_id"] = np.arange(len(joined), dtype=np.int64)
    return joined


def sequential_sum(values: np.ndarray) -> float:
    """The sum taken left to right, as a plain loop adds (np.sum adds pairwise)."""
    return float(np.cumsum(values)[-1]) if len(values) else 0.0


def best_index(description_lengths: np.ndarray) -> int:
    """The sample with the smallest description length: the earliest on ties;
    a NaN is never chosen, but a NaN first sample is never replaced."""
    if math.isnan(description_lengths[0]):
        return 0
    return int(np.nanargmin(description_lengths))


def summary(num_groups: np.ndarray, description_lengths: np.ndarray) -> dict:
    count = float(len(num_groups))
    groups = num_groups.astype(np.float64)
    mean_groups = sequential_sum(groups) / count
    variance = sequential_sum(groups * groups) / count - mean_groups * mean_groups
    usable = description_lengths[~np.isnan(description_lengths)]
    return {
        "num_samples": len(num_groups),
        "mean_num_groups": mean_groups,
        "var_num_groups": 0.0 if math.isnan(variance) or variance < 0.0 else variance,
        "mean_description_length": sequential_sum(description_lengths) / count,
        "best_description_length": float(usable.min()) if len(usable) else math.inf,
    }


def _same_group(labels: np.ndarray) -> np.ndarray:
    return labels[:, None] == labels[None, :]


def pair_counts(partitions: np.ndarray) -> np.ndarray:
    """Entry [i, j]: the number of samples that put nodes i and j together."""
    num_nodes = partitions.shape[1]
    counts = np.zeros((num_nodes, num_nodes), dtype=np.int64)
    for labels in partitions:
        counts += _same_group(labels)
    return counts


def coincidence_matrix(counts: np.ndarray, num_samples: int) -> np.ndarray:
    """The fraction of samples putting each pair together, as 1/S added once per sample."""
    share = 1.0 / float(num_samples)
    accumulated = np.concatenate(([0.0], np.cumsum(np.full(num_samples, share))))
    return accumulated[counts]


def consensus_index(partitions: np.ndarray, counts: np.ndarray) -> int:
    """The sample minimising Binder's loss with equal costs, the earliest on ties.

    Sample k's loss is the sum of 1 - 2 P_ij over the pairs it puts together,
    which is its own pair count minus 2/S times the pairs it shares with every
    sample; both counts are integers, so the losses come out exactly as the
    native result computes them."""
    num_samples, num_nodes = partitions.shape
    own = np.empty(num_samples, dtype=np.int64)
    shared = np.empty(num_samples, dtype=np.int64)
    for k, labels in enumerate(partitions):
        sizes = np.bincount(labels)
        own[k] = int(np.sum(sizes * (sizes - 1) // 2))
        # The diagonal holds S for every node; only pairs i < j count.
        shared[k] = (int(counts[_same_group(labels)].sum()) - num_nodes * num_samples) // 2
    losses = own.astype(np.float64) - 2.0 * shared.astype(np.float64) / float(num_samples)
    return int(np.argmin(losses))


class CombinedSummaries:
    """The point summaries of the samples table of several chains and its
    (samples x nodes) matrix of group labels."""

    def __init__(self, samples: pd.DataFrame, partitions: np.ndarray):
        self._lengths = samples["description_length"].to_numpy()
        self._num_groups = samples["num_groups"].to_numpy()
        self._partitions = partitions

    @property
    def summary(self) -> dict:
        return summary(self._num_groups, self._lengths)

    @cached_property
    def _best(self) -> int:
        return best_index(self._lengths)

    @property
    def mdl_value(self) -> float:
        return float(self._lengths[self._best])

    @property
    def mdl_partition(self) -> np.ndarray:
        return self._partitions[self._best]

    @cached_property
    def _pair_counts(self) -> np.ndarray:
        return pair_counts(self._partitions)

    @cached_property
    def consensus_partition(self) -> np.ndarray:
        return self._partitions[consensus_index(self._partitions, self._pair_counts)]

    @property
    def coincidence_matrix(self) -> np.ndarray:
        return coincidence_matrix(self._pair_counts, len(self._partitions))
