"""What an edge weight means to the model: a count of parallel edges.

The model scores whole edge counts. A weight of 3 is three edges between the
same two nodes; a weight of 0.4 is no edge at all, and a graph whose weights are
all 10 looks ten times as dense as the same graph with weights 1, so its fit
splits into far more groups. Weights are therefore rounded to whole counts here,
before the fit, and the user is told what that did; weights on another scale
(similarities in (0, 1], distances, volumes) are brought to counts with
`weight_scale` or dropped with `weight=None`.
"""

from __future__ import annotations

import math
import os
import warnings

import numpy as np

from .edge_arrays import EdgeArrays

_PACKAGE_DIRECTORY = os.path.dirname(__file__)
# A scaled weight this close to a whole number, relatively or absolutely, is
# that number (math.isclose's default tolerance): scaling leaves float dust.
WHOLE_TOLERANCE = 1e-9


class WeightWarning(UserWarning):
    """Edge weights that the model reads differently from what they probably mean."""


def warn(message: str, category: type[Warning] = UserWarning) -> None:
    """A warning attributed to the caller's own line, outside this package."""
    warnings.warn(message, category, skip_file_prefixes=(_PACKAGE_DIRECTORY,))


def checked_scale(weight_scale) -> float:
    try:
        scale = float(weight_scale)
    except (TypeError, ValueError):
        scale = math.nan
    if isinstance(weight_scale, bool) or not (math.isfinite(scale) and scale > 0):
        raise ValueError(f"weight_scale must be a finite number above 0, not {weight_scale!r}")
    return scale


def as_edge_counts(edges: EdgeArrays, scale: float, training: bool = True) -> EdgeArrays:
    """One edge per joined node pair, in first-seen order, weighing its summed
    weight times `scale`, rounded to the nearest whole number (halves up);
    pairs that round to 0 are dropped. Warns when rounding changed a weight or,
    for a `training` graph, when its weights look like a scale rather than
    counts (a few test edges often share a factor); refuses a graph that would
    be left with no edge at all."""
    pairs, totals = edges.summed(scale)
    if not np.isfinite(totals).all():
        # Finite weights can still overflow once summed or scaled.
        u, v = pairs[int(np.argmax(~np.isfinite(totals)))].tolist()
        raise ValueError(
            f"the edges between node positions {u} and {v} weigh more than the largest number once "
            f"summed{_scale_text(scale)}: use a smaller weight_scale or smaller weights"
        )
    counts = np.floor(totals + 0.5)
    kept = counts > 0
    dropped = int(np.count_nonzero((counts == 0) & (totals > 0)))
    if not kept.any() and dropped:
        smallest = float(totals[totals > 0].min())
        raise ValueError(
            f"every edge weight rounds to 0, so the graph would have no edges: the model reads a "
            f"weight as a number of parallel edges. Pass weight=None (--unweighted) to fit the "
            f"unweighted graph, or weight_scale={scale / smallest:.3g} (--weight-scale {scale / smallest:.3g}) "
            f"to make the smallest weight count as one edge"
        )
    # Scaling leaves float dust (0.7 * 10 is 7.000000000000001): that is not a
    # fraction (see WHOLE_TOLERANCE).
    with np.errstate(invalid="ignore"):
        scale_of_pair = np.maximum(np.abs(totals), np.abs(counts))
        error = np.abs(totals - counts)
    fractional = int(np.count_nonzero(error > np.maximum(WHOLE_TOLERANCE * scale_of_pair, WHOLE_TOLERANCE)))
    counted = EdgeArrays(pairs[kept], counts[kept])
    if fractional:
        _warn_about_rounding(fractional, dropped, len(totals), scale)
    elif training:
        _warn_about_common_factor(counted, scale)
    return counted


def _scale_text(scale: float) -> str:
    return "" if scale == 1.0 else f" (after weight_scale={scale:g})"


def _warn_about_rounding(fractional: int, dropped: int, total: int, scale: float) -> None:
    loss = (
        f"; {dropped} of them round to 0 and are dropped from the graph" if dropped else "; none rounds to 0"
    )
    warn(
        f"{fractional} of {total} edge weights{_scale_text(scale)} (parallel edges summed) are not "
        f"whole numbers. The model "
        f"reads a weight as a number of parallel edges, so each was rounded to the nearest whole "
        f"number{loss}. If the weights are on another scale, pass weight_scale= to turn them into "
        f"counts, or weight=None to fit the unweighted graph",
        WeightWarning,
    )


def _warn_about_common_factor(edges: EdgeArrays, scale: float) -> None:
    # Exact on Python integers, however large the counts; few of them differ.
    factor = math.gcd(*(int(w) for w in np.unique(edges.weights).tolist())) if len(edges) else 1
    if factor > 1:
        warn(
            f"every edge weight{_scale_text(scale)} is a multiple of {factor}. The model reads a "
            f"weight as a number of parallel edges, so the graph looks {factor} times as dense as "
            f"with weights 1 and its fit splits into more groups. If the weights are a scale rather "
            f"than counts, pass weight_scale={scale / factor:.3g} or weight=None",
            WeightWarning,
        )
