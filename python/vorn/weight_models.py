"""What an edge weight means: a count of parallel edges, or data of its own.

Under ``"count"`` a weight of 3 is three parallel edges, so the answer depends
on the weights' unit. Under every other model the block model scores the
graph's structure (which node pairs are joined, each edge once) and each
edge's weight is a draw from a distribution whose parameters belong to its
pair of groups, integrated out under a conjugate prior. The description length
is the structure's plus the weights', so a partition wins by explaining the
structure, the weights, or both:

- ``"exponential"``: positive weights (similarities, strengths, volumes);
- ``"log-normal"``: positive weights, normal on their logarithm;
- ``"normal"``: any real weights, negative ones included (correlations);
- ``"geometric"`` and ``"poisson"``: whole-number weights of at least 1 (the
  weight minus one is geometric or Poisson): counts of interactions.

The priors are proper, with their scale set from the weights of the whole
graph (their mean, and their variance where the model has one), so the
description length is a code length given those few numbers, and multiplying
every weight by a constant shifts the description length of the real models by
the same amount for every partition: their answer does not depend on the
weights' unit.

``"auto"`` fits, from its start and descent alone, each model that applies to
the weights and keeps the one with the lowest description length; the
posterior then runs once, for that model. It compares only codes of the same
data: whole-number weights (of at least 1) are counts, and ``"count"``,
``"geometric"`` and ``"poisson"`` compete for them; other positive weights
are measurements, and ``"exponential"`` and ``"log-normal"`` compete; weights
with a negative one are fitted by ``"normal"``. A real density and a discrete
mass are never compared, since a density's description length depends on the
precision the weights are written to. Weights that are all equal carry
nothing: the graph is fitted unweighted, as ``"count"`` with every weight 1.
"""

from __future__ import annotations

import numpy as np

from .edge_arrays import EdgeArrays

WEIGHT_MODELS = ("auto", "count", "exponential", "normal", "log-normal", "geometric", "poisson")
# The models whose weights are whole numbers of at least 1, and the real ones
# for positive weights.
DISCRETE_MODELS = ("count", "geometric", "poisson")
POSITIVE_MODELS = ("exponential", "log-normal")


def checked_name(weights) -> str:
    if not isinstance(weights, str) or weights not in WEIGHT_MODELS:
        raise ValueError(f"weights must be one of {', '.join(map(repr, WEIGHT_MODELS))}, not {weights!r}")
    return weights


def summed_edges(edges: EdgeArrays) -> EdgeArrays:
    """One edge per joined node pair, in first-seen order, weighing the sum of
    its parallel edges' weights; pairs whose weights sum to exactly 0 are no
    edge. Refuses sums that overflow."""
    pairs, totals = edges.summed()
    if not np.isfinite(totals).all():
        u, v = pairs[int(np.argmax(~np.isfinite(totals)))].tolist()
        raise ValueError(
            f"the edges between node positions {u} and {v} weigh more than the largest number once summed"
        )
    kept = totals != 0
    return EdgeArrays(pairs[kept], totals[kept])


def candidates(weights: np.ndarray) -> tuple[str, ...]:
    """The models "auto" compares for these weights (parallel edges summed,
    each edge once); ("count",) alone for weights that are all equal."""
    if len(weights) == 0 or np.all(weights == weights[0]):
        return ("count",)
    if np.any(weights < 0):
        return ("normal",)
    if _whole_at_least_one(weights):
        return DISCRETE_MODELS
    return POSITIVE_MODELS


def _whole_at_least_one(weights: np.ndarray) -> bool:
    return bool(np.all((weights >= 1) & (weights == np.floor(weights))))


def model_edges(summed: EdgeArrays, weight_model: str) -> EdgeArrays:
    """The edges of `summed_edges` as a model other than "count" reads them,
    each weight checked against the model's support."""
    if not len(summed):
        raise ValueError(f"the graph has no edge with a non-zero weight to fit with weights={weight_model!r}")
    weights = summed.weights
    positive = weight_model in ("exponential", "log-normal")
    whole = weight_model in ("geometric", "poisson")
    if positive and np.any(weights <= 0):
        raise ValueError(
            f"weights={weight_model!r} needs positive weights, but {int(np.count_nonzero(weights <= 0))} "
            f"edges (parallel edges summed) weigh less than 0: use weights='normal' for signed weights"
        )
    if whole and not _whole_at_least_one(weights):
        raise ValueError(
            f"weights={weight_model!r} needs whole-number weights of at least 1 (parallel edges summed): "
            f"use 'exponential' or 'log-normal' for other positive weights"
        )
    if weight_model in ("normal", "log-normal"):
        values = np.log(weights) if weight_model == "log-normal" else weights
        if np.all(values == values[0]):
            raise ValueError(f"weights={weight_model!r} needs weights that are not all equal")
    return summed
