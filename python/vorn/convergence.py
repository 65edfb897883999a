"""Convergence diagnostics across chains: rank-normalised split R-hat and the
bulk effective sample size, computed natively (the default schedule checks
them between its rounds with the same code).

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

import warnings

import numpy as np
import pandas as pd

from . import _engine

# Chains whose R-hat exceeds this are taken to disagree; the default schedule
# runs until both quantities are within it and have this effective sample size.
RHAT_LIMIT = _engine.AGREED_RHAT
ESS_WANTED = _engine.AGREED_ESS
# The quantities checked: columns of the samples table.
CHECKED_QUANTITIES = ("description_length", "num_groups")


class ConvergenceWarning(UserWarning):
    """The chains of a fit disagree: their samples are not yet from one posterior."""


def rhat(draws) -> float:
    """Rank-normalised split R-hat of draws shaped (chains, draws per chain).

    About 1 when the chains agree; NaN when it cannot be told (fewer than four
    draws per chain, NaN draws, or every draw equal); infinite when every split
    chain is constant but they differ."""
    return _engine.rhat(_as_chains(draws))


def ess(draws) -> float:
    """Bulk effective sample size (rank-normalised, split chains) of draws shaped
    (chains, draws per chain); NaN when it cannot be told, as for `rhat`."""
    return _engine.ess(_as_chains(draws))


def convergence_table(samples: pd.DataFrame) -> pd.DataFrame:
    """R-hat and bulk ESS of the description length and the number of groups
    across the chains of a samples table (one row per quantity)."""
    rows = {}
    for quantity in CHECKED_QUANTITIES:
        draws = _by_chain(samples, quantity)
        rows[quantity] = {"rhat": rhat(draws), "ess": ess(draws)}
    return pd.DataFrame.from_dict(rows, orient="index")


# What to do about chains that disagree.
LONGER_SCHEDULE = "run longer chains, with more burn-in or more samples"


def warn_if_chains_disagree(table: pd.DataFrame, stacklevel: int = 2, advice: str = LONGER_SCHEDULE) -> None:
    """A ConvergenceWarning naming each quantity whose R-hat exceeds RHAT_LIMIT."""
    failing = [f"{name} {value:.2f}" for name, value in table["rhat"].items() if value > RHAT_LIMIT]
    if failing:
        warnings.warn(
            f"the chains disagree (R-hat {', '.join(failing)}; above {RHAT_LIMIT} means not converged): {advice}",
            ConvergenceWarning,
            stacklevel=stacklevel + 1,
        )


def _by_chain(samples: pd.DataFrame, quantity: str) -> np.ndarray:
    return np.stack([group[quantity].to_numpy(dtype=np.float64) for _, group in samples.groupby("chain_id")])


def _as_chains(draws) -> np.ndarray:
    draws = np.asarray(draws, dtype=np.float64)
    if draws.ndim == 1:
        draws = draws[np.newaxis, :]
    if draws.ndim != 2:
        raise ValueError(f"draws must be shaped (chains, draws per chain), not {draws.shape}")
    return draws
