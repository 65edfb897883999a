"""A graph's edges between node positions, as arrays."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True, eq=False)
class EdgeArrays:
    """Edges between node positions as two parallel arrays: `ends` (m x 2,
    int64) and `weights` (m, float64). Edges stay arrays from the user's input
    to the native fit: a million of them as Python tuples take hundreds of
    megabytes."""

    ends: np.ndarray
    weights: np.ndarray

    def __len__(self) -> int:
        return len(self.weights)

    def __eq__(self, other) -> bool:
        if not isinstance(other, EdgeArrays):
            return NotImplemented
        return np.array_equal(self.ends, other.ends) and np.array_equal(self.weights, other.weights)

    def summed(self, scale: float = 1.0) -> tuple[np.ndarray, np.ndarray]:
        """Each joined node pair once, in first-seen order, and the sum of its
        parallel edges' weights times `scale` (possibly not finite when they
        overflow)."""
        width = int(self.ends.max(initial=-1)) + 1
        _, first, inverse = np.unique(
            self.ends[:, 0] * width + self.ends[:, 1], return_index=True, return_inverse=True
        )
        # bincount adds each pair's weights one by one in edge order, as a
        # running sum would.
        totals = np.bincount(inverse, weights=self.weights * scale, minlength=len(first))
        order = np.argsort(first, kind="stable")
        return self.ends[first[order]], totals[order]

    def triples(self) -> list[tuple[int, int, float]]:
        """The edges as (u, v, w) tuples of Python numbers."""
        return list(zip(self.ends[:, 0].tolist(), self.ends[:, 1].tolist(), self.weights.tolist()))

    def block_counts(self, labels: np.ndarray, groups: int, dtype=np.float64) -> np.ndarray:
        """The groups x groups matrix of summed edge weight between the groups
        of `labels` (one group per node position), counted over ordered node
        pairs as the model counts it: an edge inside a group, a self-loop too,
        adds twice its weight to the diagonal, so each row sums to the group's
        total degree."""
        u, v = labels[self.ends[:, 0]], labels[self.ends[:, 1]]
        cells = np.concatenate([u * groups + v, v * groups + u])
        counts = np.bincount(cells, weights=np.tile(self.weights, 2), minlength=groups * groups)
        return counts.reshape(groups, groups).astype(dtype, copy=False)
