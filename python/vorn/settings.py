"""The settings of a fit: the engines, their default schedules and `FitSettings`."""

from __future__ import annotations

from dataclasses import dataclass, replace

# The native seeds and counts are 32-bit signed integers.
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
# How many values a 32-bit integer holds: seeds wrap around modulo this.
INT32_VALUES = 2**32

# The engines a fit can run: "merge_split" (posterior acceptance,
# neighbour-guided single-node moves, merge-split moves, agglomerative start)
# and "fit_backend" (the moves of _vorn.fit_backend, sample for sample).
ENGINES = ("merge_split", "fit_backend")


@dataclass(frozen=True)
class Schedule:
    """A chain's schedule: `samples` recorded `sweeps` apart after `burn` warm-up sweeps."""

    samples: int
    sweeps: int
    burn: int


# The merge-split engine starts from an agglomerative fit and mixes in a few
# sweeps; the single-node moves of fit_backend need long warm-ups.
SCHEDULE_DEFAULTS = {
    "merge_split": Schedule(samples=25, sweeps=1, burn=10),
    "fit_backend": Schedule(samples=100, sweeps=10, burn=1000),
}

# The merge-split engine's warm-up grows on small graphs, where a sweep is
# cheap and a longer one still finds lower description lengths near the
# detectability limit: about WARMUP_EDGE_SWEEPS edges swept in all, between
# the default burn and MAX_SIZED_BURN sweeps.
WARMUP_EDGE_SWEEPS = 1_000_000
MAX_SIZED_BURN = 100


def default_burn(engine: str, num_edges: int) -> int:
    """The engine's warm-up sweeps for a graph with `num_edges` edges."""
    burn = SCHEDULE_DEFAULTS[engine].burn
    if engine != "merge_split":
        return burn
    return max(burn, min(MAX_SIZED_BURN, WARMUP_EDGE_SWEEPS // max(num_edges, 1)))


_DEFAULT_SCHEDULE = SCHEDULE_DEFAULTS["merge_split"]


@dataclass(frozen=True)
class FitSettings:
    """The model and the sampling schedule; `samples` counts per chain."""

    model: str = "vorn"
    chains: int = 2
    samples: int = _DEFAULT_SCHEDULE.samples
    sweeps: int = _DEFAULT_SCHEDULE.sweeps
    burn: int = _DEFAULT_SCHEDULE.burn
    thinning: int = 1
    seed: int = 0
    degree_correction: bool = True
    initial_partition: tuple[int, ...] = ()
    num_groups_fixed: bool = False
    store_posterior_predictive_data: bool = True
    engine: str = "merge_split"
    # (fewest, most) groups a sample may have; None: any number.
    num_groups: tuple[int, int] | None = None
    # Every weight was multiplied by this before rounding to whole edge counts
    # (the "count" weight model only).
    weight_scale: float = 1.0
    # What a weight means (see vorn.weight_models), and when the fit chose it
    # among several, each candidate's description length of the graph.
    weight_model: str = "count"
    weight_candidates: tuple[tuple[str, float], ...] = ()
    # Run the merge-split chains until they agree, for at most time_limit
    # seconds (0: no limit); the schedule above is then the one they ended
    # with: `samples` kept `sweeps` apart after `burn` sweeps.
    until_agreement: bool = False
    time_limit: float = 0.0
    # How such a run ended: "agreed", "sweep_budget" or "time_limit" ("" for a
    # fixed schedule), and the budget of sweeps per chain it had.
    stopped_by: str = ""
    sweep_budget: int = 0

    def ran(self, report: dict | None) -> FitSettings:
        """These settings with the schedule a run until agreement ended with
        (`report` as `_engine.agreement_report` gives it; None: unchanged)."""
        if report is None:
            return self
        samples, spacing = report["samples_per_chain"], report["spacing"]
        return replace(
            self,
            samples=samples,
            sweeps=spacing,
            thinning=1,
            # A round cut short by the time limit leaves its later sweeps unrecorded.
            burn=max(0, report["sweeps_per_chain"] - samples * spacing),
            stopped_by=report["stop"],
            sweep_budget=report["sweep_budget"],
        )
