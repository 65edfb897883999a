"""The default schedule: chains run until they agree, within a budget and a time limit."""

import warnings
from concurrent.futures import ThreadPoolExecutor

import pandas as pd
import pytest

import vorn
from vorn.convergence import ESS_WANTED, RHAT_LIMIT


def test_default_fit_runs_until_the_chains_agree_and_a_seed_repeats_it(labelled_rows):
    with warnings.catch_warnings():
        warnings.simplefilter("error", vorn.ConvergenceWarning)
        fit = vorn.fit(labelled_rows, seed=3, progress=False)
    settings = fit.settings
    assert settings.until_agreement and settings.stopped_by == "agreed"
    # The samples kept are the last round's, as the settings say.
    assert len(fit.samples) == settings.chains * settings.samples
    assert settings.burn + settings.samples * settings.sweeps <= settings.sweep_budget
    diagnostics = fit.diagnostics
    assert (diagnostics["rhat"].dropna() <= RHAT_LIMIT).all()
    assert (diagnostics["ess"].dropna() >= ESS_WANTED).all()
    again = vorn.fit(labelled_rows, seed=3, progress=False)
    pd.testing.assert_frame_equal(fit.samples, again.samples)


@pytest.mark.parametrize(
    "schedule",
    [dict(samples=5), dict(burn=0), dict(sweeps=2), dict(thinning=2), dict(engine="fit_backend")],
    ids=["samples", "burn", "sweeps", "thinning", "fit_backend"],
)
def test_any_schedule_given_is_a_fixed_one(labelled_rows, schedule):
    fit = vorn.fit(labelled_rows, progress=False, **schedule)
    assert not fit.settings.until_agreement and fit.settings.stopped_by == ""
    for name, value in schedule.items():
        assert getattr(fit.settings, name) == value


def test_executor_chains_run_apart_on_the_fixed_schedule(labelled_rows):
    with ThreadPoolExecutor(2) as executor:
        fit = vorn.fit(labelled_rows, progress=False, executor=executor)
    assert not fit.settings.until_agreement and fit.settings.samples == 25


def test_time_limit_ends_the_chains_and_says_so(labelled_rows):
    fit = vorn.fit(labelled_rows, progress=False, time_limit=1e-6)
    assert fit.settings.stopped_by == "time_limit" and fit.settings.time_limit == 1e-6
    assert len(fit.samples) >= fit.num_chains and len(fit.samples) % fit.num_chains == 0
    assert fit.mdl_value <= fit.summary["best_description_length"]


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(time_limit=10, samples=5), "time_limit applies"),
        (dict(time_limit=10, engine="fit_backend"), "time_limit applies"),
        (dict(time_limit=0), "positive number of seconds"),
        (dict(time_limit=-1.0), "positive number of seconds"),
        (dict(time_limit=float("nan")), "positive number of seconds"),
        (dict(time_limit=True), "positive number of seconds"),
        (dict(time_limit="5"), "positive number of seconds"),
    ],
)
def test_time_limit_refusals(labelled_rows, arguments, message):
    with pytest.raises(ValueError, match=message):
        vorn.fit(labelled_rows, progress=False, **arguments)
