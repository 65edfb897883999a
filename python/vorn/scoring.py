"""Scoring held-out edges: the log posterior-predictive probability over the samples.

A fit keeps no block counts: K x K counts per sample would take gigabytes at
a few thousand groups, and each follows from the sample's partition and the
training edges, so scoring rebuilds them a few samples at a time and averages
the parts' probabilities.
"""

from __future__ import annotations

import math

import numpy as np

import _vorn

from . import _engine
from .edge_arrays import EdgeArrays

# Samples scored together hold their block counts at once, 4 K^2 bytes for a
# sample of K groups: a group of samples stops growing at this many cells
# (a sample with more groups is scored alone).
SCORED_CELLS = 2**24


def score_parts(
    result: _vorn.FitResult, edges: EdgeArrays, test_edges: EdgeArrays, f, has_block_counts: bool = False
) -> list[tuple[float, int]]:
    """The log mean predictive probability of `test_edges` over groups of the
    samples of `result` (fitted to the training `edges`), each with its number
    of samples. A result that kept its block counts is scored in one part."""
    triples = test_edges.triples()
    if has_block_counts:
        return [(result.log_posterior_predictive(triples, f), result.summary["num_samples"])]
    arrays = _engine.fit_result_arrays(result, block_counts=False)
    num_nodes = arrays["partition"].shape[1]
    parts = []
    for start, stop in _sample_groups(arrays["num_groups"]):
        group = {name: values[start:stop] for name, values in arrays.items() if name != "training_degrees"}
        group["training_degrees"] = arrays["training_degrees"]
        sizes, counts = [], []
        for labels, groups in zip(group["partition"], group["num_groups"].tolist()):
            sizes.append(np.bincount(labels, minlength=groups))
            counts.append(edges.block_counts(labels, groups, dtype=np.int64).ravel())
        group["node_counts"] = np.concatenate(sizes)
        group["edge_counts"] = np.concatenate(counts)
        scored = _engine.restore_fit_result(num_nodes, group)
        parts.append((scored.log_posterior_predictive(triples, f), stop - start))
    return parts


def _sample_groups(num_groups: np.ndarray):
    """Consecutive (start, stop) ranges of samples whose block counts stay
    within SCORED_CELLS together, each holding at least one sample."""
    start, cells = 0, 0
    for index, groups in enumerate(num_groups.tolist()):
        if index > start and cells + groups * groups > SCORED_CELLS:
            yield start, index
            start, cells = index, 0
        cells += groups * groups
    if start < len(num_groups):
        yield start, len(num_groups)


def log_mean_exp(parts: list[tuple[float, int]]) -> float:
    """The log of the mean probability over all samples, from (log of the mean
    probability, number of samples) of disjoint parts of them. With a single
    part it is that part's value unchanged."""
    values = [value for value, _ in parts]
    if any(math.isnan(value) for value in values):
        return math.nan
    top = max(values)
    if math.isinf(top):
        return top
    total = sum(count * math.exp(value - top) for value, count in parts)
    return top + math.log(total / sum(count for _, count in parts))
