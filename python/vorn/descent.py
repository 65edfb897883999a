"""The MDL partition of a merge-split fit: its best sample, lowered by a greedy
descent at that sample's parameters.

A posterior sample is a draw near the mode, not the mode: on a thousand-node
graph the best of fifty samples lies tens of nats above the local minimum
beside it. The descent (single-node moves, merges and splits, each kept only
when it lowers the description length) finds that minimum in a fraction of the
fit's time. The samples themselves are left as the chains drew them.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, replace

import numpy as np
import pandas as pd

from . import _engine
from .chains import run_native
from .edge_arrays import EdgeArrays

PARAMETERS = _engine.PARAMETERS


@dataclass(frozen=True)
class MdlPoint:
    """A partition (group labels by node position) and its description length."""

    partition: np.ndarray
    value: float


def start_only(settings):
    """The settings of a fit without samples (``samples=0``) and of the run
    behind it: one chain that records its start (the agglomerative start, or
    the given partition) without sweeping, for `descended` to lower. The run's
    one record is no posterior sample: the fit keeps it out of its samples."""
    if settings.engine != "merge_split":
        raise ValueError(
            f"samples=0 (the start and the descent, without posterior samples) needs the "
            f"merge_split engine, not {settings.engine!r}"
        )
    run = replace(settings, chains=1, samples=1, sweeps=0, burn=0, thinning=1)
    return replace(run, samples=0), run


def partition_path_length(num_nodes: int, edges: EdgeArrays, settings) -> float:
    """The description length that a fit without samples reaches: one
    chain's start, lowered by the descent."""
    _, run = start_only(replace(settings, until_agreement=False))
    arrays = _engine.fit_result_arrays(run_native(num_nodes, edges, run, progress=None), block_counts=False)
    samples = pd.DataFrame({name: arrays[name] for name in _engine.SAMPLE_FIELDS})
    start = float(samples["description_length"].iloc[0])
    lowered = descended(num_nodes, edges, run, samples, arrays["partition"], start)
    return start if lowered is None else lowered.value


def descended(
    num_nodes: int, edges: EdgeArrays, settings, samples: pd.DataFrame, partitions, best_value: float
) -> MdlPoint | None:
    """The best sample of a merge-split fit descended; None for the other
    engine (whose fits stay those of `_vorn.fit_backend`), without samples, or
    when the descent finds nothing lower. `best_value` is the smallest
    description length sampled, as the native summaries report it: the best
    sample is the earliest with that value."""
    if settings.engine != "merge_split" or not math.isfinite(best_value):
        return None
    best = int(np.flatnonzero(samples["description_length"].to_numpy() == best_value)[0])
    row = samples.iloc[best]
    if not all(math.isfinite(row[name]) for name in PARAMETERS):
        return None
    result = _engine.descend(
        num_nodes,
        edges.ends,
        edges.weights,
        partitions[best].tolist(),
        density_in=float(row["density_in"]),
        density_out=float(row["density_out"]),
        variation_in=float(row["variation_in"]),
        variation_out=float(row["variation_out"]),
        degree_correction_value=float(row["degree_correction"]),
        model=settings.model,
        degree_correction=settings.degree_correction,
        keep_num_groups=settings.num_groups_fixed,
        seed=settings.seed,
        weight_model=settings.weight_model,
    )
    arrays = _engine.fit_result_arrays(result, block_counts=False)
    partition = arrays["partition"][0].astype(np.int64)
    value = float(arrays["description_length"][0])
    # Both partitions are numbered by first appearance, so an unchanged one is
    # equal; its value may differ in the last bits, rescored from scratch.
    if np.array_equal(partition, partitions[best]) or not value < row["description_length"]:
        return None
    return MdlPoint(partition, value)
