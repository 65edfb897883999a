"""Convergence diagnostics across chains: rank-normalised split R-hat and the
bulk effective sample size.

Both work on draws shaped (chains, draws per chain). Each chain is split into
halves (the middle draw of an odd-length chain is left out), so a chain that
drifts disagrees with itself. The draws are replaced by normal scores of their
pooled ranks, z = Phi^-1((rank - 3/8) / (S + 1/4)) with ties sharing their
average rank, which makes both measures insensitive to heavy tails and to any
monotone change of scale. R-hat is the larger of the value on these scores
(location) and on the scores of the distances to the pooled median (spread).
The effective sample size sums the chains' autocorrelations in pairs, cut at
the first pair that is not positive and made non-increasing (Geyer's initial
monotone sequence).
"""

from __future__ import annotations

import math
import warnings
from statistics import NormalDist

import numpy as np
import pandas as pd

# Chains whose R-hat exceeds this are taken to disagree.
RHAT_LIMIT = 1.01
# The quantities checked: columns of the samples table.
CHECKED_QUANTITIES = ("description_length", "num_groups")
_RANK_OFFSET = 3.0 / 8.0


class ConvergenceWarning(UserWarning):
    """The chains of a fit disagree: their samples are not yet from one posterior."""


def rhat(draws) -> float:
    """Rank-normalised split R-hat of draws shaped (chains, draws per chain).

    About 1 when the chains agree; NaN when it cannot be told (fewer than four
    draws per chain, NaN draws, or every draw equal); infinite when every split
    chain is constant but they differ."""
    halves = _split_halves(draws)
    if halves is None:
        return math.nan
    location = _plain_rhat(_normal_scores(halves))
    spread = _plain_rhat(_normal_scores(np.abs(halves - np.median(halves))))
    return float(np.fmax(location, spread))


def ess(draws) -> float:
    """Bulk effective sample size (rank-normalised, split chains) of draws shaped
    (chains, draws per chain); NaN when it cannot be told, as for `rhat`."""
    halves = _split_halves(draws)
    if halves is None:
        return math.nan
    return _effective_size(_normal_scores(halves))


def convergence_table(samples: pd.DataFrame) -> pd.DataFrame:
    """R-hat and bulk ESS of the description length and the number of groups
    across the chains of a samples table (one row per quantity)."""
    rows = {}
    for quantity in CHECKED_QUANTITIES:
        draws = _by_chain(samples, quantity)
        rows[quantity] = {"rhat": rhat(draws), "ess": ess(draws)}
    return pd.DataFrame.from_dict(rows, orient="index")


def warn_if_chains_disagree(table: pd.DataFrame, stacklevel: int = 2) -> None:
    """A ConvergenceWarning naming each quantity whose R-hat exceeds RHAT_LIMIT."""
    failing = [f"{name} {value:.2f}" for name, value in table["rhat"].items() if value > RHAT_LIMIT]
    if failing:
        warnings.warn(
            f"the chains disagree (R-hat {', '.join(failing)}; above {RHAT_LIMIT} means not converged): "
            "run longer chains, with more burn-in or more samples",
            ConvergenceWarning,
            stacklevel=stacklevel + 1,
        )


def _by_chain(samples: pd.DataFrame, quantity: str) -> np.ndarray:
    return np.stack([group[quantity].to_numpy(dtype=np.float64) for _, group in samples.groupby("chain_id")])


def _split_halves(draws) -> np.ndarray | None:
    """Each chain's first and last half as separate rows; None when the draws
    are too few (under two per half) or hold a NaN."""
    draws = np.asarray(draws, dtype=np.float64)
    if draws.ndim == 1:
        draws = draws[np.newaxis, :]
    if draws.ndim != 2:
        raise ValueError(f"draws must be shaped (chains, draws per chain), not {draws.shape}")
    half = draws.shape[1] // 2
    if half < 2 or np.isnan(draws).any():
        return None
    return np.concatenate([draws[:, :half], draws[:, -half:]])


def _normal_scores(draws: np.ndarray) -> np.ndarray:
    ranks = _average_ranks(draws.ravel())
    quantiles = (ranks - _RANK_OFFSET) / (ranks.size - 2.0 * _RANK_OFFSET + 1.0)
    inverse = NormalDist().inv_cdf
    return np.array([inverse(q) for q in quantiles]).reshape(draws.shape)


def _average_ranks(values: np.ndarray) -> np.ndarray:
    """1-based ranks, tied values sharing the mean of their ranks."""
    order = np.argsort(values, kind="stable")
    ordered = values[order]
    starts = np.flatnonzero(np.r_[True, ordered[1:] != ordered[:-1]])
    ends = np.r_[starts[1:], len(values)]
    ranks = np.empty(len(values))
    ranks[order] = np.repeat((starts + ends + 1) / 2.0, ends - starts)
    return ranks


def _plain_rhat(chains: np.ndarray) -> float:
    length = chains.shape[1]
    within = chains.var(axis=1, ddof=1).mean()
    between = chains.mean(axis=1).var(ddof=1)
    pooled = (length - 1) / length * within + between
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(np.sqrt(np.float64(pooled) / within))


def _autocovariances(chains: np.ndarray) -> np.ndarray:
    """Each chain's autocovariance at lags 0 .. n-1 (divided by n), by FFT."""
    length = chains.shape[1]
    centred = chains - chains.mean(axis=1, keepdims=True)
    size = 1 << (2 * length - 1).bit_length()
    spectrum = np.fft.rfft(centred, n=size, axis=1)
    return np.fft.irfft(spectrum * np.conj(spectrum), n=size, axis=1)[:, :length] / length


def _effective_size(chains: np.ndarray) -> float:
    num_chains, length = chains.shape
    covariances = _autocovariances(chains)
    within = covariances[:, 0].mean() * length / (length - 1)
    pooled = within * (length - 1) / length
    if num_chains > 1:
        pooled += chains.mean(axis=1).var(ddof=1)
    if pooled == 0:
        return math.nan
    correlations = 1.0 - (within - covariances.mean(axis=0)) / pooled
    correlations[0] = 1.0
    paired_sum, previous = 0.0, math.inf
    for lag in range(0, length - 1, 2):
        pair = correlations[lag] + correlations[lag + 1]
        if pair <= 0:
            break
        previous = min(previous, pair)
        paired_sum += previous
    total = num_chains * length
    # tau stays at least 1/log10(total), as the usual estimator bounds it.
    autocorrelation_time = max(-1.0 + 2.0 * paired_sum, 1.0 / math.log10(total))
    return total / autocorrelation_time
