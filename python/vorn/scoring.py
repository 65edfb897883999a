"""Scoring held-out edges: the log posterior-predictive probability over the samples.

A fit keeps no block counts: K x K counts per sample would take gigabytes at
a few thousand groups, and each follows from the sample's partition and the
training edges, so scoring rebuilds them a few samples at a time and averages
the parts' probabilities.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np

import _vorn

from . import _engine
from .edge_arrays import EdgeArrays

# Samples scored together hold their block counts at once, 4 K^2 bytes for a
# sample of K groups: a group of samples stops growing at this many cells
# (a sample with more groups is scored alone).
SCORED_CELLS = 2**24


def checked_ratio(f):
    """`f` as a float above 0, or None for the default."""
    if f is None:
        return None
    try:
        ratio = float(f)
    except (TypeError, ValueError):
        ratio = math.nan
    if isinstance(f, bool) or not (math.isfinite(ratio) and ratio > 0):
        raise ValueError(
            f"f must be a finite number above 0 (the ratio of test to training weight), not {f!r}"
        )
    return ratio


@dataclass(frozen=True)
class EdgeSetScore:
    """The log predictive probability of a set of test edges (a test
    self-loop of weight w being w loops, as in training)."""

    test_edges: EdgeArrays
    f: float | None

    def __call__(self, result: _vorn.FitResult) -> float:
        return _engine.log_posterior_predictive(result, self.test_edges.triples(), self.f)


@dataclass(frozen=True)
class PairScores:
    """For each row (u, v) of `pairs` (node positions), the log predictive
    probability of one edge of unit weight between u and v."""

    pairs: np.ndarray
    f: float | None

    def __call__(self, result: _vorn.FitResult) -> np.ndarray:
        return _engine.log_pair_probabilities(result, self.pairs, self.f)


def score_parts(result: _vorn.FitResult, edges: EdgeArrays, score, has_block_counts: bool = False) -> list:
    """`score` (an EdgeSetScore or PairScores) of groups of the samples of
    `result` (fitted to the training `edges`), each with its number of
    samples: the log mean predictive probability over the group. A result
    that kept its block counts is scored in one part."""
    if has_block_counts:
        return [(score(result), result.summary["num_samples"])]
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
        parts.append((score(_engine.restore_fit_result(num_nodes, group)), stop - start))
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


def log_mean_exp(parts: list):
    """The log of the mean probability over all samples, from (log of the mean
    probability, number of samples) of disjoint parts of them; the values are
    numbers, or arrays scored pair by pair. With a single part it is that
    part's value unchanged. NaN wherever a part is NaN."""
    if len(parts) == 1:
        return parts[0][0]
    values = np.array([value for value, _ in parts], dtype=np.float64)
    counts = np.array([count for _, count in parts], dtype=np.float64)
    counts = counts.reshape((-1,) + (1,) * (values.ndim - 1))
    top = values.max(axis=0)
    with np.errstate(invalid="ignore", divide="ignore"):
        shift = np.where(np.isfinite(top), top, 0.0)
        mean = shift + np.log((counts * np.exp(values - shift)).sum(axis=0) / counts.sum())
    # An infinite top (every part impossible, or a certain one) is the answer itself.
    mean = np.where(np.isinf(top), top, mean)
    mean = np.where(np.isnan(values).any(axis=0), np.nan, mean)
    return float(mean) if mean.ndim == 0 else mean
