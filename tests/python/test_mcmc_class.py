import collections.abc
import fractions
import math
import subprocess
import sys
import types

import numpy as np
import pytest

import _vorn
from conftest import MCMC_ATTRIBUTES, TWO_TRIANGLES, neighbor_maps

NEIGHBORS = neighbor_maps(6, TWO_TRIANGLES)
PARTITION = [0, 0, 0, 1, 1, 1]
# degree_correction 1.0 (the default) gives a degree term that is not a number.
SCORABLE = {"degree_correction": 0.5}


class Index:
    def __index__(self):
        return 2


class IntOnly:
    def __int__(self):
        return 2


class FloatOnly:
    def __float__(self):
        return 0.5


class ReadOnlyMap(collections.abc.Mapping):
    def __init__(self, data):
        self._data = data

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)


def make(**overrides):
    arguments = {"neighbors": NEIGHBORS, "partition": PARTITION, "num_groups": 2, **SCORABLE}
    arguments.update(overrides)
    return _vorn.MCMC(**arguments)


def total(sampler):
    return ((sampler.H_A_G_k_M_b + sampler.H_k) + sampler.H_M) + sampler.H_b


@pytest.mark.parametrize(
    "overrides",
    [
        {"num_groups": True},
        {"num_groups": np.int64(2)},
        {"num_groups": Index()},
        {"num_groups": IntOnly()},
        {"seed": 2**31 - 1},
        {"seed": -(2**31)},
        {"neighbors": tuple(NEIGHBORS)},
        {"neighbors": [ReadOnlyMap(m) for m in NEIGHBORS]},
        {"neighbors": [types.MappingProxyType(m) for m in NEIGHBORS]},
        {"neighbors": (m for m in NEIGHBORS)},
        {"partition": (0, 0, 0, 1, 1, 1)},
        {"partition": np.array(PARTITION)},
        {"partition": map(int, "000111")},
        {"partition": dict(enumerate(PARTITION)).values()},
        {"partition": bytearray(PARTITION)},
        {"variation_in": 1},
        {"variation_in": np.float32(0.5)},
        {"variation_in": FloatOnly()},
        {"variation_in": fractions.Fraction(1, 4)},
        {"num_groups_fixed": None},
        {"num_groups_fixed": 0},
        {"num_groups_fixed": 1.0},
        {"num_groups_fixed": np.bool_(True)},
    ],
    ids=repr,
)
def test_accepted_conversions(overrides):
    sampler = make(**overrides)
    assert sampler.num_groups == 2


@pytest.mark.parametrize(
    "overrides",
    [
        {"num_groups": 2.0},
        {"num_groups": np.float64(2.0)},
        {"num_groups": "2"},
        {"num_groups": 2**31},
        {"seed": 2**31},
        {"seed": -(2**31) - 1},
        {"seed": 2**70},
        {"neighbors": "abc"},
        {"neighbors": b"abc"},
        {"neighbors": [[1, 2]] * 6},
        {"neighbors": [{1: "heavy"}] * 6},
        {"partition": "000111"},
        {"partition": [0, 0, 0, 1, 1, 1.0]},
        {"variation_in": "0.5"},
        {"variation_in": None},
        {"num_groups_fixed": "yes"},
        {"num_groups_fixed": [True]},
        {"num_groups_fixed": {}},
        {"unknown": 1},
    ],
    ids=repr,
)
def test_refused_conversions_raise_type_error(overrides):
    with pytest.raises(TypeError):
        make(**overrides)


def test_missing_required_argument_raises_type_error():
    with pytest.raises(TypeError):
        _vorn.MCMC(NEIGHBORS, PARTITION)


def test_set_and_dict_views_are_accepted_as_lists():
    # A set of labels only works as a partition when its order is the node order.
    sampler = _vorn.MCMC([{}, {}, {}], {0, 1, 2}, 3, **SCORABLE)
    assert sampler.partition == [0, 1, 2]
    sampler = _vorn.MCMC([{}, {}], {0: "a", 1: "b"}.keys(), 2, **SCORABLE)
    assert sampler.partition == [0, 1]
    sampler = _vorn.MCMC([{}, {}], frozenset({0}) | {1}, 2, **SCORABLE)
    assert sampler.num_groups == 2


def test_int_weights_arrive_as_floats():
    as_ints = [{k: int(w) for k, w in m.items()} for m in NEIGHBORS]
    assert make(neighbors=as_ints).H_A_b == make().H_A_b


def test_none_is_false_for_a_flag():
    # Without assortativity the two densities are one parameter.
    plain = make(assortative=None, density_in=0.2, density_out=0.4)
    assert plain.density_out == plain.density_in == 0.2
    assert make(assortative=True, density_in=0.2, density_out=0.4).density_out == 0.4


def test_constructor_arguments_reach_their_fields():
    sampler = make(
        variation_in=0.25,
        variation_out=0.75,
        degree_correction=0.5,
        density_in=0.3,
        density_out=0.1,
        num_groups=7,
    )
    assert (sampler.variation_in, sampler.variation_out, sampler.degree_correction) == (0.25, 0.75, 0.5)
    assert (sampler.density_in, sampler.density_out) == (0.3, 0.1)
    assert sampler.num_groups == 2  # recounted from the partition
    assert sampler.partition == PARTITION


def test_keyword_only_construction_in_any_order():
    positional = _vorn.MCMC(NEIGHBORS, PARTITION, 3, False, True, 1.0, False, 1.0, False, 0.5, False, 7)
    shuffled = _vorn.MCMC(
        seed=7, degree_correction=0.5, num_groups=3, partition=PARTITION, neighbors=NEIGHBORS
    )
    assert shuffled.H_A_b == positional.H_A_b
    assert shuffled.partition == positional.partition


@pytest.mark.parametrize("name", MCMC_ATTRIBUTES)
def test_attributes_are_read_only(name):
    sampler = make()
    with pytest.raises(AttributeError):
        setattr(sampler, name, getattr(sampler, name))
    with pytest.raises(AttributeError):
        delattr(sampler, name)


def test_attribute_types():
    sampler = make()
    assert type(sampler.num_groups) is int
    assert type(sampler.partition) is list and all(type(g) is int for g in sampler.partition)
    assert all(
        type(getattr(sampler, name)) is float
        for name in MCMC_ATTRIBUTES
        if name not in ("num_groups", "partition")
    )


def test_partition_is_a_new_list_on_every_read():
    sampler = make()
    first = sampler.partition
    first.append(9)
    assert sampler.partition == PARTITION
    assert sampler.partition is not sampler.partition


def test_total_is_the_sum_of_the_terms_after_construction_and_sweeps():
    sampler = make(seed=3)
    assert sampler.H_A_b == total(sampler)
    assert sampler.H_A_G_b == (sampler.H_A_G_k_M_b + sampler.H_k) + sampler.H_M
    for _ in range(5):
        sampler.MCMC_sweep()
        assert sampler.H_A_b == total(sampler)
        assert sampler.num_groups == len(set(sampler.partition))


def test_sweep_timings_reach_their_attributes():
    sampler = make()
    assert sampler.time_single_site_proposals == sampler.time_parameter_proposals == 0.0
    for _ in range(3):
        sampler.MCMC_sweep(beta=0.5)
    assert sampler.time_single_site_proposals > 0.0
    assert sampler.time_parameter_proposals > 0.0
    assert sampler.time_merge_proposals == sampler.time_split_proposals == 0.0


def test_one_group_is_scored_and_swept_whatever_the_unset_between_density():
    # One group has no pair of groups, so density_out=-1 reaches no term.
    sampler = _vorn.MCMC(
        [{1: 3.0}, {0: 3.0}],
        [0, 0],
        1,
        assortative=False,
        variation_in=0.0,
        variation_out=0.5,
        degree_correction=0.5,
        density_in=0.4,
        density_out=-1.0,
    )
    assert sampler.H_M == pytest.approx(-(3 * math.log(0.8) - 0.8 - math.log(6)), abs=1e-12)
    for _ in range(20):
        sampler.MCMC_sweep()
        assert math.isfinite(sampler.H_A_b)


def test_sweep_refuses_a_degree_term_that_is_not_a_number():
    sampler = _vorn.MCMC(NEIGHBORS, PARTITION, 2)  # degree_correction defaults to 1.0
    assert math.isnan(sampler.H_k)
    with pytest.raises(ValueError, match="H_k"):
        sampler.MCMC_sweep()


@pytest.mark.parametrize(
    "arguments",
    [
        ([], [], 1),
        (NEIGHBORS, [0, -1, 0, 1, 1, 1], 2),
        (NEIGHBORS, [0, 0, 0, 1, 1, 2**31 - 1], 2),
        ([{6: 1.0}] + NEIGHBORS[1:], PARTITION, 2),
        ([{-1: 1.0}] + NEIGHBORS[1:], PARTITION, 2),
        (NEIGHBORS[:3], PARTITION, 2),
        ([{1: math.nan}] + NEIGHBORS[1:], PARTITION, 2),
        (NEIGHBORS, PARTITION, 2, False, True, 1.5),
        (NEIGHBORS, PARTITION, 2, False, True, math.nan),
        (NEIGHBORS, PARTITION, 2, False, True, 0.5, False, -0.1),
        (NEIGHBORS, PARTITION, 2, False, True, 0.5, False, 0.5, False, 2.0),
        (NEIGHBORS, PARTITION, 2, False, True, 0.5, False, 0.5, False, 0.5, False, 0, math.inf),
    ],
    ids=range(12),
)
def test_bad_samplers_are_refused_with_value_error(arguments):
    with pytest.raises(ValueError):
        _vorn.MCMC(*arguments)


def test_sweep_refuses_a_partition_with_an_empty_group():
    sampler = make(partition=[0, 0, 0, 2, 2, 2], num_groups=3)
    with pytest.raises(ValueError):
        sampler.MCMC_sweep()


@pytest.mark.parametrize("beta", [0.0, 1e308, math.inf, -math.inf, math.nan])
def test_extreme_inverse_temperatures_keep_the_sampler_consistent(beta):
    sampler = make()
    sampler.MCMC_sweep(beta)
    sampler.check_state_bookkeeping()
    assert sampler.H_A_b == total(sampler)


def test_init_again_on_a_live_sampler_is_refused():
    sampler = make(seed=3)
    before = (sampler.partition, sampler.H_A_b)
    for args, kwargs in [((NEIGHBORS, [0] * 6, 1), SCORABLE), (("not neighbors",), {})]:
        with pytest.raises(TypeError, match="already initialised"):
            sampler.__init__(*args, **kwargs)
    assert (sampler.partition, sampler.H_A_b) == before
    sampler.MCMC_sweep()
    # An instance made without __init__ can still be initialised once.
    fresh = _vorn.MCMC.__new__(_vorn.MCMC)
    fresh.__init__(NEIGHBORS, PARTITION, 2, **SCORABLE)
    assert fresh.H_A_b == make().H_A_b


def run_child(code):
    return subprocess.run(
        [sys.executable, "-c", "import _vorn\n" + code], capture_output=True, text=True, timeout=60
    )


def test_failed_self_check_ends_the_process_with_status_1():
    # A degree term that is not a number never matches its recomputation.
    child = run_child(
        "_vorn.MCMC([{1: 1.0}, {0: 1.0}], [0, 1], 2).check_state_bookkeeping()\nprint('still running')"
    )
    assert child.returncode == 1
    assert child.stderr.startswith("Error: H_k does not match the actual value.\n")
    assert "still running" not in child.stdout


def test_two_large_cliques_under_the_smallest_concentration_are_scored_and_swept():
    # Each clique's within-group count (19,900) loses a concentration of 1e-12 in (c + k) - 1.
    child = run_child(
        "import math\n"
        "n = [{v: 1.0 for v in range(200 * (u // 200), 200 * (u // 200 + 1)) if v != u}"
        " for u in range(400)]\n"
        "m = _vorn.MCMC(n, [u // 200 for u in range(400)], 2, seed=1, degree_correction=0.5)\n"
        "assert math.isfinite(m.H_M), m.H_M\n"
        "m.MCMC_sweep(1.0)\n"
        "assert math.isfinite(m.H_A_b), m.H_A_b\n"
        "print('swept')"
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout == "swept\n"


def test_repair_mode_of_the_self_check_does_not_exit():
    child = run_child(
        "m = _vorn.MCMC([{1: 1.0}, {0: 1.0}], [0, 1], 2)\n"
        "m.check_state_bookkeeping(False)\n"
        "m.check_state_bookkeeping(throw_error=0)\n"
        "print('still running')"
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout == "still running\n"
