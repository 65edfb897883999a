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

    def triples(self) -> list[tuple[int, int, float]]:
        """The edges as (u, v, w) tuples of Python numbers."""
        return list(zip(self.ends[:, 0].tolist(), self.ends[:, 1].tolist(), self.weights.tolist()))
