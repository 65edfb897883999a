"""Running the chains of a fit: all of them in one native call on this machine,
or each as its own task on an executor (a process pool, a cluster).

Chain c of a fit is seeded with seed + c, so one native call with a single
chain and seed + c yields exactly the samples of chain c of the whole fit. The
executor tasks take and return plain data only (a `FitResult` cannot be
pickled): a task runs its chain and sends back the samples table.

A fit that stops waiting for its tasks (Ctrl-C, or a task that failed) marks
their token abandoned. A task running in this process (a thread pool) sees
the mark within a poll of its chains and stops, so the interpreter, which
joins the pool's threads at exit, is not held until the chains end. A task in
another process (a process pool, a cluster) never sees it: it runs its chain
to the end unless that process is interrupted itself, as a terminal's Ctrl-C
interrupts a local process pool's workers.
"""

from __future__ import annotations

import concurrent.futures
import secrets
import threading
from dataclasses import dataclass, replace
from functools import cached_property

import numpy as np
import pandas as pd

import _vorn

from . import _engine, posterior, progress, scoring
from .edge_arrays import EdgeArrays
from .settings import INT32_MIN, INT32_VALUES, FitSettings


@dataclass(frozen=True)
class ChainTask:
    """One chain of a fit as plain, picklable data; `token` names the
    gathering it was submitted by (see `_gather`), "" none."""

    num_nodes: int
    edges: EdgeArrays
    settings: FitSettings
    chain: int
    token: str = ""

    def run(self) -> _vorn.FitResult:
        single = replace(self.settings, chains=1, seed=chain_seed(self.settings.seed, self.chain))
        return run_native(
            self.num_nodes,
            self.edges,
            single,
            progress=None,
            place=(self.chain, self.settings.chains),
            stop=_StopWhenAbandoned(self.token),
        )


class ChainsAbandoned(Exception):
    """Raised by a task whose fit stopped waiting for it."""


# Tokens of gatherings that stopped waiting while some of their tasks ran on;
# each leaves once all of its tasks have ended.
_abandoned: set[str] = set()


@dataclass(frozen=True)
class _StopWhenAbandoned:
    """The stop callable of a task's native call (polled from its thread)."""

    token: str

    def __call__(self) -> None:
        if self.token in _abandoned:
            raise ChainsAbandoned("the fit this chain belongs to stopped waiting for it")


def chain_seed(seed: int, chain: int) -> int:
    """seed + chain with 32-bit wrap-around, as the native runner seeds its chains."""
    return (seed + chain - INT32_MIN) % INT32_VALUES + INT32_MIN


def _agglomerated_groups(settings: FitSettings) -> int:
    """The exact group count the merge-split engine's start is brought to, or
    0: it applies to that engine without a given start."""
    exact = settings.num_groups is not None and settings.num_groups[0] == settings.num_groups[1]
    if exact and settings.engine == "merge_split" and not settings.initial_partition:
        return settings.num_groups[0]
    return 0


def run_native(
    num_nodes,
    edges: EdgeArrays,
    settings: FitSettings,
    *,
    progress: progress.ProgressLine | None,
    place: tuple[int, int] = (0, 0),
    stop=None,
) -> _vorn.FitResult:
    """All chains of a fit in one native call, keeping no block counts (see
    NativeChains), reporting to `progress`. `place`: (first chain, chains of the fit)
    when these chains are part of a fit run apart, (0, 0) for a whole fit.
    `stop`: None, or a callable polled while the chains run that raises to stop them."""
    if settings.num_groups is not None and settings.num_groups[0] != settings.num_groups[1]:
        # Either engine can hold the number of groups fixed (the exact case
        # arrives as a start with that many groups and num_groups_fixed), but
        # neither's moves can keep it within a range.
        raise ValueError(
            f"the sampler cannot keep the number of groups between {settings.num_groups[0]} and "
            f"{settings.num_groups[1]}: give num_groups=k to fit exactly k groups"
        )
    return _engine.fit_chains(
        num_nodes,
        edges.ends,
        edges.weights,
        model=settings.model,
        degree_correction=settings.degree_correction,
        sweeps=settings.sweeps,
        burn_sweeps=settings.burn,
        num_chains=settings.chains,
        samples_per_chain=settings.samples,
        thinning=settings.thinning,
        seed=settings.seed,
        initial_partition=list(settings.initial_partition),
        num_groups_fixed=settings.num_groups_fixed,
        num_groups=_agglomerated_groups(settings),
        store_posterior_predictive_data=False,
        moves=settings.engine,
        progress=progress,
        first_chain=place[0],
        chains_in_fit=place[1],
        until_agreement=settings.until_agreement,
        time_limit=settings.time_limit,
        stop=stop,
        weight_model=settings.weight_model,
    )


def sample_chain(task: ChainTask) -> pd.DataFrame:
    """Executor task: the samples table of one chain."""
    return task.run().samples_df()


def score_chain(task: ChainTask, score) -> list:
    """Executor task: one chain's `score` (see `scoring.score_parts`) over
    groups of its samples, each with its number of samples."""
    return NativeChains(task.run(), task.edges).score_parts(score)


class NativeChains:
    """Chains whose native result is held in this process: run here, or
    rebuilt from a saved fit. The result holds no block counts (unless a file
    saved before brought them): scoring rebuilds them (see `scoring`)."""

    def __init__(self, result: _vorn.FitResult, edges: EdgeArrays, has_block_counts: bool = False):
        self.result = result
        self._edges = edges
        self._has_block_counts = has_block_counts

    def samples(self) -> tuple[pd.DataFrame, np.ndarray]:
        """The samples table without its node columns, and the (samples x nodes)
        matrix of group labels: read as arrays, since a table with one column
        of Python integers per node costs hundreds of megabytes on large graphs."""
        return self._table

    @cached_property
    def _table(self) -> tuple[pd.DataFrame, np.ndarray]:
        arrays = _engine.fit_result_arrays(self.result, block_counts=False)
        table = {"sample_id": np.arange(len(arrays["chain_id"]), dtype=np.int64)}
        for column in posterior.SAMPLE_COLUMNS[1:]:
            values = arrays[column]
            table[column] = values.astype(np.int64) if values.dtype.kind == "i" else values
        return pd.DataFrame(table), arrays["partition"].astype(np.int64)

    @property
    def summarised(self) -> _vorn.FitResult:
        """The native result the fit's summaries are read from."""
        return self.result

    def score_parts(self, score) -> list:
        return scoring.score_parts(self.result, self._edges, score, self._has_block_counts)


class LocalChains(NativeChains):
    """All chains from one native call; the result stays in this process.
    `settings` are those the chains ended with (see `FitSettings.ran`)."""

    def __init__(self, num_nodes, edges: EdgeArrays, settings: FitSettings, line: progress.ProgressLine):
        result = run_native(num_nodes, edges, settings, progress=line)
        super().__init__(result, edges)
        self.settings = settings.ran(_engine.agreement_report(result))


class ExecutorChains:
    """One executor task per chain. Only the samples come back, so scoring
    test edges runs every chain again (with its block counts kept) as a new
    task on the same executor: the chains are deterministic, so the scores are
    those of the fitted samples, at the cost of a second run."""

    def __init__(
        self, num_nodes, edges: EdgeArrays, settings: FitSettings, line: progress.ProgressLine, executor
    ):
        self.result = None
        self.executor = executor
        self.settings = settings
        self.tasks = [ChainTask(num_nodes, edges, settings, chain) for chain in range(settings.chains)]
        frames = _gather(executor, sample_chain, self.tasks, line=line)
        self._table = posterior.split_samples(posterior.join_chains(frames))
        self.summarised = posterior.restored_result(*self._table)

    def samples(self) -> tuple[pd.DataFrame, np.ndarray]:
        return self._table

    def score_parts(self, score) -> list:
        parts = _gather(self.executor, score_chain, self.tasks, score)
        return [part for chain_parts in parts for part in chain_parts]


# Seconds between looks at the tasks while waiting for one: a Ctrl-C that
# reaches the interpreter without waking its wait is raised after at most this.
_WAIT_SLICE = 0.2


def _gather(executor, function, tasks: list[ChainTask], *args, line: progress.ProgressLine | None = None):
    """function(task, *args) of every task, each submitted as its own call,
    collected in order. A call that fails ends the wait at once, whichever
    chain it is. On any failure or interruption the calls not yet started
    are cancelled and the running ones of this process told to stop (see
    the module docstring). `line` shows how many of the chains are collected."""
    token = secrets.token_hex(16)
    futures = []
    try:
        for task in tasks:
            futures.append(executor.submit(function, replace(task, token=token), *args))
        results = []
        for done, future in enumerate(futures):
            if line is not None:
                line.step("running chains", f"{done} of {len(futures)} done")
            results.append(_result(future, futures))
        return results
    except BaseException:
        _abandon(token, futures)
        raise


def _result(future: concurrent.futures.Future, futures: list[concurrent.futures.Future]):
    """The result of `future`, or the error of the first of `futures` to fail meanwhile."""
    while not future.done():
        finished, _ = concurrent.futures.wait(
            futures, timeout=_WAIT_SLICE, return_when=concurrent.futures.FIRST_EXCEPTION
        )
        for other in finished:
            if not other.cancelled() and other.exception() is not None:
                other.result()
    return future.result()


def _abandon(token: str, futures: list[concurrent.futures.Future]) -> None:
    """Cancels the calls not yet started and marks `token` abandoned until every call has ended."""
    if not futures:
        return
    _abandoned.add(token)
    remaining = [len(futures)]
    lock = threading.Lock()

    def ended(_future) -> None:
        with lock:
            remaining[0] -= 1
            if remaining[0] == 0:
                _abandoned.discard(token)

    for future in futures:
        future.cancel()
        future.add_done_callback(ended)
