"""Fits and samplers used from several threads, or side by side from one."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pandas as pd
from child_runner import run_alone

import _vorn
import conftest
from conftest import ring_with_chords

MODELS = [
    "vorn",
    "simple_vorn",
    "hybrid_vorn",
    "planted_partition",
    "traditional_DCSBM",
    "traditional_GDCSBM",
]


def fit(index):
    """A different request for every index: graph, model, seed and schedule."""
    num_nodes = 24 + 6 * index
    return _vorn.fit_backend(
        num_nodes,
        ring_with_chords(num_nodes),
        model=MODELS[index % len(MODELS)],
        seed=100 + index,
        num_chains=2 + index % 3,
        samples_per_chain=3,
        sweeps=3,
        burn_sweeps=400,
        store_posterior_predictive_data=True,
    )


def views(result):
    return (
        result.samples_df(),
        result.coincidence_matrix(),
        result.consensus_partition(),
        result.log_posterior_predictive([(0, 1, 1.0), (2, 5, 2.0)]),
    )


def assert_same_views(expected, actual):
    pd.testing.assert_frame_equal(expected[0], actual[0])
    np.testing.assert_array_equal(expected[1], actual[1])
    assert expected[2:] == actual[2:]


def test_fits_running_in_parallel_threads_equal_sequential_fits():
    calls = range(6)
    sequential = [views(fit(index)) for index in calls]

    start = threading.Barrier(len(calls))
    spans = {}

    def in_thread(index):
        start.wait()
        began = time.monotonic()
        result = fit(index)
        spans[index] = (began, time.monotonic())
        return views(result)

    with ThreadPoolExecutor(len(calls)) as pool:
        parallel = list(pool.map(in_thread, calls))
    # The fits really overlapped: each released the interpreter lock, so each
    # ran while another did. (All six at once is not guaranteed on two cores:
    # a short fit may end before the last thread is scheduled.)
    for index, (begin, end) in spans.items():
        assert any(b < end and begin < e for other, (b, e) in spans.items() if other != index), index
    for expected, actual in zip(sequential, parallel):
        assert_same_views(expected, actual)


def test_a_fit_with_64_chains():
    result = _vorn.fit_backend(
        40, ring_with_chords(40), num_chains=64, samples_per_chain=2, sweeps=2, burn_sweeps=5, seed=9
    )
    table = result.samples_df()
    assert table["chain_id"].tolist() == [chain for chain in range(64) for _ in range(2)]
    assert result.coincidence_matrix().shape == (40, 40)
    # Chains share nothing: the first two are those of a two-chain fit.
    pair = _vorn.fit_backend(
        40, ring_with_chords(40), num_chains=2, samples_per_chain=2, sweeps=2, burn_sweeps=5, seed=9
    ).samples_df()
    pd.testing.assert_frame_equal(table.iloc[:4], pair)


def test_samplers_swept_from_their_own_threads_equal_samplers_swept_alone():
    together_start = threading.Barrier(6)

    def sampler_run(index, barrier=None):
        num_nodes = 20 + index
        edges = ring_with_chords(num_nodes)
        neighbors = [{} for _ in range(num_nodes)]
        for u, v, w in edges:
            neighbors[u][v] = neighbors[u].get(v, 0.0) + w
            neighbors[v][u] = neighbors[v].get(u, 0.0) + w
        sampler = _vorn.MCMC(
            neighbors, [i % 3 for i in range(num_nodes)], 3, degree_correction=0.5, seed=index
        )
        if barrier is not None:
            barrier.wait()  # all constructed, now sweeping in turns
        for _ in range(30):
            sampler.MCMC_sweep(1.0)
        return sampler.partition, sampler.H_A_b

    def on_fresh_thread(index):
        # A new thread has an engine nothing else has drawn from.
        with ThreadPoolExecutor(1) as pool:
            return pool.submit(sampler_run, index).result()

    alone = [on_fresh_thread(index) for index in range(6)]
    with ThreadPoolExecutor(6) as pool:
        together = list(pool.map(sampler_run, range(6), [together_start] * 6))
    assert together == alone


# Run in a child: a sampler whose bookkeeping went wrong would end the process
# at the end of its sweep.
ALTERNATE_SWEEPS = """
from conftest import ring_with_chords

def build(index):
    num_nodes = 15 + 2 * index
    neighbors = [{} for _ in range(num_nodes)]
    for u, v, w in ring_with_chords(num_nodes):
        neighbors[u][v] = neighbors[u].get(v, 0.0) + w
        neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    arguments = dict(neighbors=neighbors, num_groups=1, assortative=index % 2 == 0,
                     variation_in=0.3, variation_out=0.6, degree_correction=0.25 * (index % 4),
                     degree_correction_fixed=index % 3 == 0, seed=index)
    return arguments, _vorn.MCMC(partition=[i % (1 + index % 4) for i in range(num_nodes)], **arguments)

def alternate(rounds):
    built = [build(index) for index in range(16)]
    for round_ in range(rounds):
        for index, (_, sampler) in enumerate(built):
            sampler.MCMC_sweep(1.0 if index % 3 else 0.5)
    return built

built = alternate(25)
for arguments, sampler in built:
    # Each sampler's terms are those of a fresh sampler in its state: no
    # sweep of one touched another's bookkeeping.
    fresh = _vorn.MCMC(partition=sampler.partition, **{**arguments,
                       "variation_in": sampler.variation_in, "variation_out": sampler.variation_out,
                       "degree_correction": sampler.degree_correction,
                       "density_in": sampler.density_in, "density_out": sampler.density_out})
    for term in ("H_b", "H_M", "H_k", "H_A_G_k_M_b", "H_A_b"):
        assert math.isclose(getattr(fresh, term), getattr(sampler, term), rel_tol=1e-9, abs_tol=1e-9), term
# One thread's engine serves all of them in turn, so the interleaving is part
# of each chain, and the same interleaving gives the same chains.
again = alternate(25)
assert [s.partition for _, s in built] == [s.partition for _, s in again]
assert [s.H_A_b for _, s in built] == [s.H_A_b for _, s in again]
"""


def test_many_samplers_swept_alternately_from_one_thread_stay_consistent():
    preamble = f"import math, sys\nsys.path.insert(0, {str(Path(conftest.__file__).parent)!r})\n"
    outcome = run_alone(preamble + ALTERNATE_SWEEPS, budget=120.0)
    assert outcome.returned, outcome.describe()
