import math
import warnings

import numpy as np
import pandas as pd
import pytest

import vorn
from vorn.convergence import RHAT_LIMIT, convergence_table, warn_if_chains_disagree


@pytest.fixture
def rng():
    return np.random.default_rng(20240611)


def autoregressive(rng, chains, draws, phi):
    """AR(1) chains in stationarity; their integrated autocorrelation time is (1 + phi) / (1 - phi)."""
    noise = rng.normal(size=(chains, draws))
    values = np.empty_like(noise)
    values[:, 0] = noise[:, 0] / math.sqrt(1 - phi**2)
    for t in range(1, draws):
        values[:, t] = phi * values[:, t - 1] + noise[:, t]
    return values


def test_agreeing_chains(rng):
    draws = rng.standard_normal((4, 1000))
    assert abs(vorn.rhat(draws) - 1.0) < 0.005
    assert vorn.ess(draws) == pytest.approx(4000, rel=0.1)
    # Rank-based: any increasing transform leaves the bulk ESS unchanged.
    assert vorn.ess(np.exp(draws)) == vorn.ess(draws)


def test_autocorrelated_chains_have_fewer_effective_draws(rng):
    draws = autoregressive(rng, 4, 4000, phi=0.8)
    assert vorn.rhat(draws) < RHAT_LIMIT
    assert vorn.ess(draws) == pytest.approx(16000 * 0.2 / 1.8, rel=0.2)


@pytest.mark.parametrize(
    "disagreement, fewer_effective_draws",
    [
        pytest.param(lambda d: d + np.array([[0.0], [0.0], [0.0], [2.0]]), True, id="one-chain-elsewhere"),
        pytest.param(lambda d: d * np.array([[1.0], [1.0], [1.0], [5.0]]), False, id="one-chain-wider"),
        pytest.param(lambda d: d + np.linspace(0.0, 3.0, d.shape[1]), True, id="all-drifting"),
    ],
)
def test_disagreeing_chains(rng, disagreement, fewer_effective_draws):
    draws = disagreement(rng.standard_normal((4, 500)))
    assert vorn.rhat(draws) > 1.1
    # The bulk ESS measures the location only.
    assert (vorn.ess(draws) < 1000) == fewer_effective_draws


@pytest.mark.parametrize(
    "draws, expected_rhat",
    [
        (np.ones((3, 10)), math.nan),  # every draw equal: nothing to tell
        (np.array([[1.0] * 10, [2.0] * 10]), math.inf),  # constant chains apart
        (np.array([[0.0] * 14, [1.0] * 14]), math.inf),  # ... whose scores sum with rounding
        (np.arange(6.0).reshape(2, 3), math.nan),  # under two draws per half
        (np.array([[0.0, 1.0, math.nan, 2.0], [1.0, 2.0, 3.0, 4.0]]), math.nan),
    ],
)
def test_degenerate_draws(draws, expected_rhat):
    value = vorn.rhat(draws)
    assert (math.isnan(value) and math.isnan(expected_rhat)) or value == expected_rhat


def test_one_chain_is_split_into_halves(rng):
    assert abs(vorn.rhat(rng.standard_normal(400)) - 1.0) < 0.02
    assert vorn.rhat(np.linspace(0, 1, 400)) > 2
    with pytest.raises(ValueError, match="shaped"):
        vorn.rhat(np.zeros((2, 2, 10)))


def samples_table(description_lengths, num_groups):
    chains, draws = description_lengths.shape
    return pd.DataFrame(
        {
            "chain_id": np.repeat(np.arange(chains), draws),
            "description_length": description_lengths.ravel(),
            "num_groups": num_groups.ravel(),
        }
    )


def test_table_and_warning_for_chains_that_disagree(rng):
    lengths = rng.normal(100.0, 1.0, (2, 200)) + np.array([[0.0], [3.0]])
    groups = rng.integers(3, 6, (2, 200))
    table = convergence_table(samples_table(lengths, groups))
    assert list(table.index) == ["description_length", "num_groups"] and list(table.columns) == [
        "rhat",
        "ess",
    ]
    assert table.loc["description_length", "rhat"] > 1.5 and table.loc["num_groups", "rhat"] < RHAT_LIMIT
    with pytest.warns(vorn.ConvergenceWarning, match=r"R-hat description_length \d\.\d\d; above 1.01"):
        warn_if_chains_disagree(table)


def test_no_warning_for_chains_that_agree(rng):
    table = convergence_table(samples_table(rng.normal(size=(3, 300)), rng.integers(3, 6, (3, 300))))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warn_if_chains_disagree(table)


def test_fit_warns_while_its_chains_still_descend(karate):
    # No warm-up: every chain starts from a random partition and is still
    # shedding description length, so each chain's halves disagree.
    with pytest.warns(vorn.ConvergenceWarning, match="chains disagree") as caught:
        fit = vorn.fit(karate, chains=2, samples=20, sweeps=1, burn=0, progress=False)
    # It points at the caller; other warnings (a library's, at collection
    # time) may be recorded beside it.
    (warning,) = [w for w in caught if issubclass(w.category, vorn.ConvergenceWarning)]
    assert warning.filename == __file__
    assert fit.diagnostics.loc["description_length", "rhat"] > RHAT_LIMIT
