import inspect
import math
import threading
import time

import pytest

import _vorn
from conftest import TWO_TRIANGLES, ring_with_chords

QUICK = {"sweeps": 2, "burn_sweeps": 2}
TEST_EDGES = [(0, 1, 1.0)]
POINT = {
    "num_nodes": 6,
    "train_edges": TWO_TRIANGLES,
    "test_edges": TEST_EDGES,
    "partition": [0, 0, 0, 1, 1, 1],
    "density_in": 0.5,
    "density_out": 0.1,
    "concentration_in": 1.0,
    "concentration_out": 1.0,
    "degree_correction_concentration": 1.0,
    "f": 0.5,
}


@pytest.fixture(scope="module")
def stored_fit():
    return _vorn.fit_backend(
        6, TWO_TRIANGLES, num_chains=2, samples_per_chain=3, store_posterior_predictive_data=True, **QUICK
    )


def test_fit_result_has_no_python_constructor():
    with pytest.raises(TypeError):
        _vorn.FitResult()


def test_defaults_give_two_chains_of_one_sample():
    result = _vorn.fit_backend(3, [(0, 1, 1.0)])
    assert type(result) is _vorn.FitResult
    assert result.summary["num_samples"] == 2
    assert result.samples_df()["chain_id"].tolist() == [0, 1]


def test_chains_times_samples_per_chain():
    result = _vorn.fit_backend(3, [(0, 1, 1.0)], num_chains=4, samples_per_chain=5, **QUICK)
    assert result.samples_df()["chain_id"].tolist() == [c for c in range(4) for _ in range(5)]


@pytest.mark.parametrize(
    "arguments",
    [
        {"model": b"vorn"},
        {"model": bytearray(b"VORN")},
        {"initial_partition": ()},
        {"initial_partition": (7, 7, 7, 2, 2, 2), "num_groups_fixed": True},
        {"edges": [list(edge) for edge in TWO_TRIANGLES]},
        {"edges": zip(*zip(*TWO_TRIANGLES))},
        {"edges": ((u, v, int(w)) for u, v, w in TWO_TRIANGLES)},
        {"degree_correction": None, "show_progress": 0, "seed": True},
    ],
    ids=repr,
)
def test_accepted_arguments(arguments):
    call = {"num_nodes": 6, "edges": TWO_TRIANGLES, **QUICK, **arguments}
    result = _vorn.fit_backend(**call)
    assert result.summary["num_samples"] == 2


def test_a_fixed_initial_partition_keeps_its_groups():
    result = _vorn.fit_backend(
        6, TWO_TRIANGLES, initial_partition=[5, 5, 5, 2, 2, 2], num_groups_fixed=True, **QUICK
    )
    assert result.summary["mean_num_groups"] == 2.0


@pytest.mark.parametrize(
    "arguments",
    [
        {"edges": [(0, 1)]},
        {"edges": [(0, 1, 1.0, 1.0)]},
        {"edges": [(0.0, 1, 1.0)]},
        {"edges": "012"},
        {"model": 3},
        {"model": None},
        {"num_nodes": 6.0},
        {"sweeps": 2**31},
        {"initial_partition": "000111"},
        {"show_progress": "no"},
    ],
    ids=repr,
)
def test_refused_arguments_raise_type_error(arguments):
    call = {"num_nodes": 6, "edges": TWO_TRIANGLES, **QUICK, **arguments}
    with pytest.raises(TypeError):
        _vorn.fit_backend(**call)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"num_nodes": -1, "sweeps": 0}, "num_nodes must be non-negative"),
        ({"sweeps": 0}, "invalid MCMC schedule parameters"),
        ({"burn_sweeps": -1}, "invalid MCMC schedule parameters"),
        ({"num_chains": 0}, "invalid MCMC schedule parameters"),
        ({"samples_per_chain": 0}, "invalid MCMC schedule parameters"),
        ({"thinning": 0}, "invalid MCMC schedule parameters"),
        ({"model": "", "edges": [(0, 9, 1.0)]}, "unknown model ''. Accepted: vorn, "),
        ({"model": " vorn"}, "unknown model ' vorn'. Accepted: "),
        ({"edges": [(0, 6, 1.0)]}, "edge contains out-of-range node index"),
        ({"edges": [(-1, 2, 1.0)]}, "edge contains out-of-range node index"),
    ],
)
def test_bad_input_raises_value_error_with_its_message(arguments, message):
    call = {"num_nodes": 6, "edges": TWO_TRIANGLES, **QUICK, **arguments}
    with pytest.raises(ValueError) as raised:
        _vorn.fit_backend(**call)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "arguments",
    [
        {"num_nodes": 0, "edges": []},
        {"initial_partition": [0, 1]},
        {"initial_partition": [0] * 7},
        {"edges": [(0, 1, -2.0)]},
        {"edges": [(0, 1, 1e300)]},
    ],
    ids=repr,
)
def test_input_the_fit_cannot_hold_is_refused(arguments):
    call = {"num_nodes": 6, "edges": TWO_TRIANGLES, **QUICK, **arguments}
    with pytest.raises(ValueError):
        _vorn.fit_backend(**call)


@pytest.mark.parametrize(
    "name, kind",
    [("mdl_value", float), ("mdl_partition", list), ("summary", dict)],
)
def test_properties_are_read_without_a_call(stored_fit, name, kind):
    assert isinstance(inspect.getattr_static(_vorn.FitResult, name), property)
    value = getattr(stored_fit, name)
    assert type(value) is kind
    with pytest.raises(TypeError):
        value()
    with pytest.raises(AttributeError):
        setattr(stored_fit, name, value)


@pytest.mark.parametrize(
    "name", ["samples_df", "consensus_partition", "coincidence_matrix", "log_posterior_predictive"]
)
def test_methods_must_be_called(name):
    assert callable(inspect.getattr_static(_vorn.FitResult, name))
    assert not isinstance(inspect.getattr_static(_vorn.FitResult, name), property)


def test_point_summaries_agree_with_the_samples(stored_fit):
    table = stored_fit.samples_df()
    best = table["description_length"].idxmin()
    assert stored_fit.mdl_value == table.loc[best, "description_length"]
    groups = [f"node_{j}_group" for j in range(6)]
    assert stored_fit.mdl_partition == table.loc[best, groups].tolist()
    assert stored_fit.consensus_partition() in table[groups].values.tolist()


def test_log_posterior_predictive_takes_f_absent_none_or_given(stored_fit):
    absent = stored_fit.log_posterior_predictive(TEST_EDGES)
    assert math.isfinite(absent)
    assert stored_fit.log_posterior_predictive(TEST_EDGES, None) == absent
    # Without f, the ratio of test to training weight is used: 1 / 7 here.
    assert stored_fit.log_posterior_predictive(TEST_EDGES, 1 / 7) == pytest.approx(absent)
    given = stored_fit.log_posterior_predictive(test_edges=TEST_EDGES, f=0.5)
    assert given != pytest.approx(absent)
    assert stored_fit.log_posterior_predictive([], f=math.nan) == 0.0


@pytest.mark.parametrize(
    "test_edges, error, message",
    [
        ([(0, 1, 1.0), (0, 6, 1.0)], RuntimeError, "test edge contains out-of-range node index"),
        ([(0, 0, 1.0)], RuntimeError, "log_factorial2 called with odd integer: 1"),
        (
            [(0, 1, 1.0), (1, 2, -1.0)],
            ValueError,
            "test edge (1, 2) has weight -1.000000, which is not a finite non-negative number",
        ),
        ([(0, 1, math.inf)], ValueError, None),
        ([(0, 1, math.nan)], ValueError, None),
        ([(0, 1)], TypeError, None),
    ],
)
def test_log_posterior_predictive_errors(stored_fit, test_edges, error, message):
    with pytest.raises(error) as raised:
        stored_fit.log_posterior_predictive(test_edges)
    assert message is None or str(raised.value) == message


def test_fit_without_stored_counts_scores_nan():
    result = _vorn.fit_backend(6, TWO_TRIANGLES, **QUICK)
    assert math.isnan(result.log_posterior_predictive(TEST_EDGES, 0.5))


def test_log_posterior_predictive_at_point_by_position_or_keyword():
    by_keyword = _vorn.log_posterior_predictive_at_point(**POINT)
    assert type(by_keyword) is float and math.isfinite(by_keyword)
    assert _vorn.log_posterior_predictive_at_point(*POINT.values()) == by_keyword


def test_log_posterior_predictive_at_point_needs_all_ten_arguments():
    with pytest.raises(TypeError):
        _vorn.log_posterior_predictive_at_point(*list(POINT.values())[:9])


@pytest.mark.parametrize(
    "overrides, error",
    [
        ({"test_edges": [(0, 6, 1.0)]}, RuntimeError),
        ({"train_edges": [(0, 6, 1.0)]}, ValueError),
        ({"partition": [0, 0, 0]}, ValueError),
        ({"partition": [0, 0, 0, 1, 1, -1]}, ValueError),
        ({"partition": [0, 0, 0, 1, 1, 2**31 - 1]}, ValueError),
        ({"num_nodes": -6}, ValueError),
    ],
    ids=repr,
)
def test_log_posterior_predictive_at_point_refuses_bad_input(overrides, error):
    with pytest.raises(error):
        _vorn.log_posterior_predictive_at_point(**{**POINT, **overrides})


def test_other_python_threads_run_during_a_fit():
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        start = time.monotonic()
        _vorn.fit_backend(60, ring_with_chords(60), sweeps=150, burn_sweeps=150, num_chains=1)
        end = time.monotonic()
    finally:
        stop.set()
        thread.join()
    during = [t for t in ticks if start < t < end]
    # With the lock held for the whole fit the ticker could not tick at all.
    assert len(during) >= 0.25 * (end - start) / 0.005
