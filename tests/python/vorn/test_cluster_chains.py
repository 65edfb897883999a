import pickle
import signal
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager

import numpy as np
import pandas as pd
import pytest

import vorn
from vorn.chains import ChainTask, chain_seed, sample_chain
from vorn.graphs import index_graph
from vorn.settings import FitSettings

distributed = pytest.importorskip("distributed")

SETTINGS = dict(chains=3, samples=8, sweeps=2, burn=4, progress=False)


@contextmanager
def deadline(seconds):
    """Fail instead of hanging when a cluster stops answering."""

    def expire(signum, frame):
        raise TimeoutError(f"no answer within {seconds} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def assert_same_fit(remote, local):
    pd.testing.assert_frame_equal(remote.samples, local.samples)
    pd.testing.assert_frame_equal(remote.partitions, local.partitions)
    assert remote.summary == local.summary
    assert remote.mdl_value == local.mdl_value
    pd.testing.assert_series_equal(remote.mdl_partition, local.mdl_partition)
    pd.testing.assert_series_equal(remote.consensus_partition, local.consensus_partition)
    pd.testing.assert_frame_equal(remote.coincidence_matrix, local.coincidence_matrix)
    pd.testing.assert_frame_equal(remote.diagnostics, local.diagnostics)


# Seed near the top of the 32-bit range: the chain seeds wrap around.
@pytest.mark.parametrize("seed", [11, 2**31 - 2])
def test_chains_on_a_dask_cluster_give_the_local_fit(karate, seed):
    local = vorn.fit(karate, seed=seed, **SETTINGS)
    test_edges = [(0, 1, 1.0), (32, 33, 2.0), (5, 16, 1.0)]
    with (
        deadline(60),
        distributed.LocalCluster(
            n_workers=1, threads_per_worker=2, processes=False, dashboard_address=None
        ) as cluster,
    ):
        with distributed.Client(cluster) as client:
            remote = vorn.fit(karate, seed=seed, executor=client.get_executor(), **SETTINGS)
            assert_same_fit(remote, local)
            assert remote.result is None and remote.num_chains == 3
            assert remote.log_posterior_predictive(test_edges) == pytest.approx(
                local.log_posterior_predictive(test_edges), rel=1e-12
            )


def test_chain_tasks_travel_as_plain_data(karate):
    nodes, edges = index_graph(karate)
    task = ChainTask(len(nodes), edges, FitSettings(chains=3, samples=4, sweeps=1, burn=2, seed=7), chain=2)
    travelled = pickle.loads(pickle.dumps(task))
    assert travelled == task
    samples = pickle.loads(pickle.dumps(sample_chain(travelled)))
    # Chain 2 alone is chain 2 of the whole fit.
    whole = vorn.fit(
        karate, chains=3, samples=4, sweeps=1, burn=2, seed=7, progress=False, weights="count"
    ).result.samples_df()
    chain_two = whole[whole["chain_id"] == 2].drop(columns=["sample_id", "chain_id"]).reset_index(drop=True)
    pd.testing.assert_frame_equal(samples.drop(columns=["sample_id", "chain_id"]), chain_two)


@pytest.mark.parametrize(
    "seed, chain, expected", [(0, 3, 3), (2**31 - 1, 1, -(2**31)), (-(2**31), 2, -(2**31) + 2)]
)
def test_chain_seeds_wrap_like_the_native_runner(seed, chain, expected):
    assert chain_seed(seed, chain) == expected


def test_failing_chain_reaches_the_caller(karate):
    with ThreadPoolExecutor(2) as executor, pytest.raises(ValueError, match="unknown model 'nonsense'"):
        vorn.fit(karate, "nonsense", executor=executor, **SETTINGS)


class FinishingInOrder(ThreadPoolExecutor):
    """Runs every task at once, each returning only after those before it in
    `order` (indices of submission): an order of finishing that a loaded
    machine could give, made certain."""

    def __init__(self, order):
        super().__init__(len(order))
        self._order = list(order)
        self._submitted = 0
        self._finished = 0
        self._turn = threading.Condition()

    def submit(self, function, /, *args, **kwargs):
        index = self._submitted
        self._submitted += 1

        def in_turn():
            try:
                return function(*args, **kwargs)
            finally:
                with self._turn:
                    self._turn.wait_for(lambda: self._order[self._finished] == index)
                    self._finished += 1
                    self._turn.notify_all()

        return super().submit(in_turn)


# The line counts chains in their order, so the frames do not depend on which finishes first.
@pytest.mark.parametrize("order", [(0, 1, 2), (2, 1, 0)])
def test_executor_progress_counts_the_finished_chains(karate, make_terminal, monkeypatch, order):
    terminal = make_terminal()
    monkeypatch.setattr(sys, "stderr", terminal)
    with FinishingInOrder(order) as executor:
        remote = vorn.fit(karate, executor=executor, **{**SETTINGS, "progress": True})
    drawn = [frame.split("  elapsed")[0] for frame in terminal.getvalue().split("\r")[1:]]
    assert drawn == [
        "Starting chains",
        # The club's whole-number weights have three readings to choose among, on this machine.
        *(f"Choosing the weight model  {name}" for name in ("count", "geometric", "poisson")),
        *(f"Running chains  {done} of 3 done" for done in range(3)),
        "Summarising",
        "Lowering the MDL partition",
        "Done",
    ]
    assert np.isfinite(remote.mdl_value)
