"""The posterior samples as tables, and their point summaries as the native
result computes them.

Chains that ran apart (executor tasks) send back only their samples tables; a
native result restored from those tables summarises them with the same code,
and so to exactly the numbers one native fit of the same chains reports.
"""

from __future__ import annotations

import math
from functools import cached_property

import numpy as np
import pandas as pd

import _vorn

from . import _engine

# The per-sample columns of the native samples table; one "node_<j>_group"
# column per node follows them.
SAMPLE_COLUMNS = list(_engine.SAMPLE_COLUMNS)


def split_samples(frame: pd.DataFrame) -> tuple[pd.DataFrame, np.ndarray]:
    """The per-sample columns and the (samples x nodes) matrix of group labels."""
    node_columns = frame.columns[len(SAMPLE_COLUMNS) :]
    return frame[SAMPLE_COLUMNS].copy(), frame[node_columns].to_numpy(dtype=np.int64)


def join_chains(frames: list[pd.DataFrame]) -> pd.DataFrame:
    """Single-chain sample tables as the table of one fit: chain c's rows c-th,
    with its chain id and the samples numbered through."""
    joined = pd.concat(
        [frame.assign(chain_id=chain) for chain, frame in enumerate(frames)], ignore_index=True
    )
    joined["sample_id"] = np.arange(len(joined), dtype=np.int64)
    return joined


# Fields of a native sample that a samples table does not carry (the
# concentrations): the restored result has none of them and no training
# degrees, so it summarises but cannot score test edges.
_STORED_ONLY = tuple(name for name in _engine.SAMPLE_FIELDS if name not in SAMPLE_COLUMNS)


def sample_arrays(samples: pd.DataFrame, partitions: np.ndarray) -> dict:
    """A samples table and its partitions as the arrays `_engine.restore_fit_result` takes."""
    arrays = {name: samples[name].to_numpy() for name in SAMPLE_COLUMNS if name != "sample_id"}
    arrays["partition"] = np.asarray(partitions, dtype=np.int64)
    for name in _STORED_ONLY:
        arrays[name] = np.full(len(samples), math.nan)
    arrays["training_degrees"] = np.zeros(0)
    return arrays


def restored_result(samples: pd.DataFrame, partitions: np.ndarray) -> _vorn.FitResult:
    """The native result of a samples table and its (samples x nodes) partitions."""
    return _engine.restore_fit_result(partitions.shape[1], sample_arrays(samples, partitions))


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
    def consensus_known(self) -> bool:
        """Whether `consensus_partition` is computed already (it compares every
        two samples over all nodes)."""
        # A cached_property keeps its value in the instance's __dict__.
        return "consensus_partition" in vars(self)

    @property
    def coincidence_matrix(self) -> np.ndarray:
        return self._result.coincidence_matrix()
