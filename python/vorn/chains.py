"""Running the chains of a fit: all of them in one native call on this machine,
or each as its own task on an executor (a process pool, a cluster).

Chain c of a fit is seeded with seed + c, so one native call with a single
chain and seed + c yields exactly the samples of chain c of the whole fit. The
executor tasks take and return plain data only (a `FitResult` cannot be
pickled): a task runs its chain and sends back the samples table.
"""

from __future__ import annotations

import sys
from dataclasses import dataclass, replace
from functools import cached_property

import numpy as np
import pandas as pd

import _vorn

from . import posterior

# The native seeds and counts are 32-bit signed integers.
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


@dataclass(frozen=True)
class FitSettings:
    """The model and the sampling schedule; `samples` counts per chain."""

    model: str = "vorn"
    chains: int = 2
    samples: int = 100
    sweeps: int = 10
    burn: int = 1000
    thinning: int = 1
    seed: int = 0
    degree_correction: bool = True
    initial_partition: tuple[int, ...] = ()
    num_groups_fixed: bool = False
    store_posterior_predictive_data: bool = True


@dataclass(frozen=True)
class ChainTask:
    """One chain of a fit as plain, picklable data."""

    num_nodes: int
    edges: list[tuple[int, int, float]]
    settings: FitSettings
    chain: int

    def run(self, *, store_posterior_predictive_data: bool) -> _vorn.FitResult:
        single = replace(self.settings, chains=1, seed=chain_seed(self.settings.seed, self.chain))
        return run_native(
            self.num_nodes,
            self.edges,
            single,
            show_progress=False,
            store_posterior_predictive_data=store_posterior_predictive_data,
        )


def chain_seed(seed: int, chain: int) -> int:
    """seed + chain with 32-bit wrap-around, as the native runner seeds its chains."""
    return (seed + chain - INT32_MIN) % 2**32 + INT32_MIN


def run_native(
    num_nodes, edges, settings: FitSettings, *, show_progress: bool, store_posterior_predictive_data: bool
) -> _vorn.FitResult:
    return _vorn.fit_backend(
        num_nodes,
        edges,
        model=settings.model,
        degree_correction=settings.degree_correction,
        sweeps=settings.sweeps,
        burn_sweeps=settings.burn,
        num_chains=settings.chains,
        samples_per_chain=settings.samples,
        thinning=settings.thinning,
        seed=settings.seed,
        show_progress=show_progress,
        initial_partition=list(settings.initial_partition),
        num_groups_fixed=settings.num_groups_fixed,
        store_posterior_predictive_data=store_posterior_predictive_data,
    )


def sample_chain(task: ChainTask) -> pd.DataFrame:
    """Executor task: the samples table of one chain."""
    return task.run(store_posterior_predictive_data=False).samples_df()


def score_chain(task: ChainTask, test_edges, f) -> tuple[float, int]:
    """Executor task: one chain's log mean predictive probability of the test
    edges, and its number of samples."""
    result = task.run(store_posterior_predictive_data=True)
    return result.log_posterior_predictive(test_edges, f), result.summary["num_samples"]


class NativeSummaries:
    """The point summaries of a native result, as it computes them."""

    def __init__(self, result: _vorn.FitResult):
        self._result = result

    @property
    def summary(self) -> dict:
        return self._result.summary

    @property
    def mdl_value(self) -> float:
        return self._result.mdl_value

    @property
    def mdl_partition(self) -> np.ndarray:
        return np.asarray(self._result.mdl_partition, dtype=np.int64)

    @cached_property
    def consensus_partition(self) -> np.ndarray:
        return np.asarray(self._result.consensus_partition(), dtype=np.int64)

    @property
    def coincidence_matrix(self) -> np.ndarray:
        return self._result.coincidence_matrix()


class LocalChains:
    """All chains from one native call; the result stays in this process."""

    def __init__(self, num_nodes, edges, settings: FitSettings, progress: bool):
        self.result = run_native(
            num_nodes,
            edges,
            settings,
            show_progress=progress,
            store_posterior_predictive_data=settings.store_posterior_predictive_data,
        )

    def samples(self) -> pd.DataFrame:
        return self.result.samples_df()

    def summaries(self, samples: pd.DataFrame, partitions) -> NativeSummaries:
        return NativeSummaries(self.result)

    def score_parts(self, test_edges, f) -> list[tuple[float, int]]:
        return [(self.result.log_posterior_predictive(test_edges, f), self.result.summary["num_samples"])]


class ExecutorChains:
    """One executor task per chain. Only the samples come back, so scoring
    test edges runs every chain again (with its block counts kept) as a new
    task on the same executor: the chains are deterministic, so the scores are
    those of the fitted samples, at the cost of a second run."""

    def __init__(self, num_nodes, edges, settings: FitSettings, progress: bool, executor):
        self.result = None
        self.executor = executor
        self.tasks = [ChainTask(num_nodes, edges, settings, chain) for chain in range(settings.chains)]
        self._frames = _gather(executor, [(sample_chain, task) for task in self.tasks], "chain", progress)

    def samples(self) -> pd.DataFrame:
        return posterior.join_chains(self._frames)

    def summaries(self, samples: pd.DataFrame, partitions) -> posterior.CombinedSummaries:
        return posterior.CombinedSummaries(samples, partitions)

    def score_parts(self, test_edges, f) -> list[tuple[float, int]]:
        calls = [(score_chain, task, test_edges, f) for task in self.tasks]
        return _gather(self.executor, calls, "scored chain", progress=False)


def _gather(executor, calls, what: str, progress: bool) -> list:
    """Submit every call, then collect the results in order; on any failure or
    interruption the calls not yet finished are cancelled."""
    futures = [executor.submit(*call) for call in calls]
    try:
        results = []
        for done, future in enumerate(futures, start=1):
            results.append(future.result())
            if progress:
                print(f"vorn: {what} {done} of {len(futures)} done", file=sys.stderr, flush=True)
        return results
    except BaseException:
        for future in futures:
            future.cancel()
        raise
