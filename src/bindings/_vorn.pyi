"""vorn consolidated bindings (thin wrapper over native C++)"""

from collections.abc import Iterable, Mapping, Sequence
from typing import Any, SupportsFloat, SupportsIndex, SupportsInt, final

import numpy
import numpy.typing

# Integers: int, bool or anything with __index__/__int__, within the 32-bit
# signed range; a float is always refused.
_Int = SupportsInt | SupportsIndex
_Float = SupportsFloat | SupportsIndex
# Flags: also None (False) and anything with a numeric truth test.
_Bool = bool | SupportsInt | SupportsFloat | None
# Model names: str (UTF-8), bytes or bytearray.
_Str = str | bytes | bytearray
# Lists: any sequence except str/bytes, or a generator, set, frozenset, dict
# view, map or zip object.
_IntList = Sequence[_Int] | Iterable[_Int]
# An edge (u, v, weight): any sequence of exactly three items.
_Edge = Sequence[_Int | _Float]
_EdgeList = Sequence[_Edge] | Iterable[_Edge]
# Neighbour maps: one mapping per node, neighbour index -> weight.
_NeighborMaps = Sequence[Mapping[_Int, _Float]] | Iterable[Mapping[_Int, _Float]]

@final
class MCMC:
    """One Markov chain over partitions of a weighted undirected graph."""

    def __init__(
        self,
        neighbors: _NeighborMaps,
        partition: _IntList,
        num_groups: _Int,
        num_groups_fixed: _Bool = False,
        assortative: _Bool = True,
        variation_in: _Float = 1.0,
        variation_in_fixed: _Bool = False,
        variation_out: _Float = 1.0,
        variation_out_fixed: _Bool = False,
        degree_correction: _Float = 1.0,
        degree_correction_fixed: _Bool = False,
        seed: _Int = 0,
        density_in: _Float = -1.0,
        density_out: _Float = -1.0,
    ) -> None: ...
    @property
    def num_groups(self) -> int: ...
    @property
    def density_in(self) -> float: ...
    @property
    def density_out(self) -> float: ...
    @property
    def variation_in(self) -> float: ...
    @property
    def variation_out(self) -> float: ...
    @property
    def degree_correction(self) -> float: ...
    @property
    def H_A_b(self) -> float: ...
    @property
    def H_b(self) -> float: ...
    @property
    def H_M(self) -> float: ...
    @property
    def H_k(self) -> float: ...
    @property
    def H_A_G_k_M_b(self) -> float: ...
    @property
    def H_A_G_b(self) -> float: ...
    @property
    def partition(self) -> list[int]:
        """A new list on every read."""
    @property
    def time_H_k(self) -> float: ...
    @property
    def time_H_M(self) -> float: ...
    @property
    def time_H_A_G_k_M_b(self) -> float: ...
    @property
    def time_single_site_proposals(self) -> float: ...
    @property
    def time_merge_proposals(self) -> float: ...
    @property
    def time_split_proposals(self) -> float: ...
    @property
    def time_parameter_proposals(self) -> float: ...
    def MCMC_sweep(self, beta: _Float = 1.0) -> None:
        """One sweep: num_nodes proposals, then the bookkeeping self-check."""
    def check_state_bookkeeping(self, throw_error: _Bool = True) -> None:
        """Recompute all bookkeeping; with throw_error, a mismatch ends the process (status 1)."""

@final
class FitResult:
    """The posterior samples of a fit. Created only by fit_backend."""

    @property
    def mdl_value(self) -> float: ...
    @property
    def mdl_partition(self) -> list[int]: ...
    @property
    def summary(self) -> dict[str, Any]:
        """num_samples, mean_num_groups, var_num_groups, mean_description_length, best_description_length."""
    def samples_df(self) -> Any:
        """A pandas.DataFrame, one row per sample: 14 columns, then node_<j>_group for every node."""
    def consensus_partition(self) -> list[int]: ...
    def coincidence_matrix(self) -> numpy.typing.NDArray[numpy.float64]:
        """A new float64 array of shape (num_nodes, num_nodes), C-ordered."""
    def log_posterior_predictive(
        self, test_edges: _EdgeList, f: _Float | None = None
    ) -> float: ...

def fit_backend(
    num_nodes: _Int,
    edges: _EdgeList,
    model: _Str = "vorn",
    degree_correction: _Bool = True,
    sweeps: _Int = 100,
    burn_sweeps: _Int = 100,
    num_chains: _Int = 2,
    samples_per_chain: _Int = 1,
    thinning: _Int = 1,
    seed: _Int = 0,
    show_progress: _Bool = False,
    initial_partition: _IntList = [],
    num_groups_fixed: _Bool = False,
    store_posterior_predictive_data: _Bool = False,
) -> FitResult:
    """Run num_chains chains in parallel, without the interpreter lock; Ctrl-C stops them."""

def log_posterior_predictive_at_point(
    num_nodes: _Int,
    train_edges: _EdgeList,
    test_edges: _EdgeList,
    partition: _IntList,
    density_in: _Float,
    density_out: _Float,
    concentration_in: _Float,
    concentration_out: _Float,
    degree_correction_concentration: _Float,
    f: _Float,
) -> float: ...
