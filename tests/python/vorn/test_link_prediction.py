"""Scoring held-out edges and candidate links."""

from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vorn
from vorn import scoring

PAIRS = [("ann", "bob"), ("ann", "hal"), ("dee", "eve"), ("cy", "cy"), ("hal", "bob")]


@pytest.mark.parametrize("engine", ["merge_split", "fit_backend"])
def test_self_loops_of_any_whole_weight_are_scored_as_loops(labelled_rows, quick, engine):
    fit = vorn.fit(labelled_rows + [("ann", "ann", 1.0)], engine=engine, **quick)
    one, three = (fit.log_posterior_predictive([("bob", "bob", w)]) for w in (1.0, 3.0))
    assert np.isfinite(one) and np.isfinite(three) and three < one
    # A pair score is the score of that one edge, self-loops included.
    assert fit.score_pairs([("bob", "bob")])[0] == pytest.approx(one, rel=1e-10)


@pytest.mark.parametrize("engine", ["merge_split", "fit_backend"])
def test_pair_scores_are_the_one_edge_scores_in_the_given_order(labelled_rows, quick, engine, monkeypatch):
    fit = vorn.fit(labelled_rows, engine=engine, **quick)
    one_by_one = [fit.log_posterior_predictive([pair]) for pair in PAIRS]
    assert fit.score_pairs(PAIRS) == pytest.approx(one_by_one, rel=1e-10)
    assert fit.score_pairs(PAIRS[::-1]) == pytest.approx(one_by_one[::-1], rel=1e-10)
    # Samples scored a few at a time give the same mean.
    monkeypatch.setattr(scoring, "SCORED_CELLS", 1)
    assert fit.score_pairs(PAIRS) == pytest.approx(one_by_one, rel=1e-10)


def test_test_edges_are_counted_as_training_edges_are(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    # Repeated pairs are summed, in either orientation: a probability, never above 1.
    assert fit.log_posterior_predictive([("ann", "bob")] * 2 + [("bob", "ann")]) == pytest.approx(
        fit.log_posterior_predictive([("ann", "bob", 3.0)]), rel=1e-12
    )
    assert fit.log_posterior_predictive([("ann", "bob")] * 1000) < 0
    assert fit.log_posterior_predictive([("cy", "cy", 100.0)]) < 0


@pytest.mark.parametrize("f", [0, -1.0, float("nan"), float("inf"), "half", True])
def test_a_ratio_that_is_not_above_zero_is_refused(labelled_rows, quick, f):
    fit = vorn.fit(labelled_rows, **quick)
    with pytest.raises(ValueError, match="f must be a finite number above 0"):
        fit.log_posterior_predictive([("ann", "bob")], f=f)
    with pytest.raises(ValueError, match="f must be a finite number above 0"):
        fit.score_pairs([("ann", "bob")], f=f)


def test_pair_scores_of_chains_run_on_an_executor(labelled_rows, quick):
    here = vorn.fit(labelled_rows, **quick)
    with ThreadPoolExecutor(2) as executor:
        remote = vorn.fit(labelled_rows, executor=executor, **quick)
        assert remote.score_pairs(PAIRS) == pytest.approx(here.score_pairs(PAIRS), rel=1e-12)


def test_pair_scores_refuse_what_they_cannot_score(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    assert fit.score_pairs([]).shape == (0,)
    with pytest.raises(ValueError, match="names node 'zed', which is not in the fitted graph"):
        fit.score_pairs([("ann", "zed")])
    bare = vorn.fit(labelled_rows, store_posterior_predictive_data=False, **quick)
    with pytest.raises(ValueError, match="kept no block counts to score pairs with"):
        bare.score_pairs(PAIRS)
    with pytest.raises(ValueError):
        vorn.fit(labelled_rows, samples=0, progress=False).score_pairs(PAIRS)


@pytest.mark.parametrize(
    "parts, expected",
    [
        ([(-1.0, 3)], -1.0),
        ([(np.log(0.2), 1), (np.log(0.6), 3)], np.log(0.5)),
        ([(-np.inf, 2), (-np.inf, 1)], -np.inf),
        ([(-np.inf, 2), (np.log(0.3), 1)], np.log(0.1)),
        ([(np.nan, 2), (-1.0, 1)], np.nan),
    ],
)
def test_log_mean_exp_of_parts_numbers_and_arrays(parts, expected):
    assert scoring.log_mean_exp(parts) == pytest.approx(expected, nan_ok=True)
    pairs_at_once = [(np.array([value, value]), count) for value, count in parts]
    assert scoring.log_mean_exp(pairs_at_once) == pytest.approx([expected] * 2, nan_ok=True)
