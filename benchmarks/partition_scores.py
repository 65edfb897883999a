"""Scores of a found partition against the true one: NMI, ARI, and the
description length of any partition under the model.

Partitions are integer arrays, one label per node; labels need not be dense.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
import pandas as pd

import _vorn
from vorn.agreement import adjusted_rand_index, normalized_mutual_information

# The sampler keeps a groups x groups table of 32-bit counts; beyond this many
# cells a partition is not scored (NaN) rather than allocating gigabytes.
MAX_SCORED_CELLS = 25_000_000


def nmi(a, b) -> float:
    """Normalised mutual information of two label arrays, as the package computes it."""
    return normalized_mutual_information(pd.Series(np.asarray(a)), pd.Series(np.asarray(b)))


def ari(a, b) -> float:
    """Adjusted Rand index of two label arrays, as the package computes it."""
    return adjusted_rand_index(pd.Series(np.asarray(a)), pd.Series(np.asarray(b)))


@dataclass(frozen=True)
class ScoringPoint:
    """A point of the model's parameters. With densities None each partition
    is scored at the sampler's own estimate of the two densities from that
    partition (what a chain starting from it would use)."""

    variation_in: float
    variation_out: float
    degree_correction: float
    density_in: float | None
    density_out: float | None

    @classmethod
    def of_sample(cls, row, densities: bool = True) -> ScoringPoint:
        """The parameters of one row of `Fit.samples`."""
        return cls(
            float(row["variation_in"]),
            float(row["variation_out"]),
            float(row["degree_correction"]),
            float(row["density_in"]) if densities else None,
            float(row["density_out"]) if densities else None,
        )


def neighbor_maps(num_nodes: int, edges) -> list[dict[int, float]]:
    maps: list[dict[int, float]] = [{} for _ in range(num_nodes)]
    for u, v in np.asarray(edges).tolist():
        maps[u][v] = maps[u].get(v, 0.0) + 1.0
        maps[v][u] = maps[v].get(u, 0.0) + 1.0
    return maps


def description_length(neighbors, partition, point: ScoringPoint) -> float:
    """H_A_b of the partition under the assortative model (the "vorn" preset)
    at the given parameters, in nats; NaN when the partition has too many
    groups to score."""
    _, labels = np.unique(np.asarray(partition), return_inverse=True)
    groups = int(labels.max()) + 1
    if groups * groups > MAX_SCORED_CELLS:
        return math.nan
    sampler = _vorn.MCMC(
        neighbors,
        labels.tolist(),
        groups,
        assortative=True,
        variation_in=point.variation_in,
        variation_out=point.variation_out,
        degree_correction=point.degree_correction,
        density_in=-1.0 if point.density_in is None else point.density_in,
        density_out=-1.0 if point.density_out is None else point.density_out,
    )
    return sampler.H_A_b
