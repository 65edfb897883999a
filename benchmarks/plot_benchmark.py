"""`Fit.save_plots` (what `python -m vorn fit --plot` writes) on a large fit:
its wall time, CPU time and peak memory above the fit. The targets at 10^4
nodes are 20 s and 500 MB.

The graph is `community_graphs.heterogeneous_planted` (unequal groups,
power-law degrees, mean degree 20, 30 % of the edges between groups, about
sqrt(N) / 3 groups: some 10^5 edges at 10^4 nodes). The fit runs the default
merge-split schedule (2 chains x 25 samples, 1 sweep apart, 10 warm-up
sweeps), fixed so that every run plots the same number of samples. Fit and
plots run in a fresh interpreter; the memory figure is the highest resident
size during `save_plots` minus the size just before it, with the fit in place.
CPU time is the process's, all threads together.

Usage: python benchmarks/plot_benchmark.py [--nodes N] [--keep FILE] [--json FILE]
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import community_graphs as cg  # noqa: E402
from child_runs import in_child  # noqa: E402
from fit_benchmark import reset_peak, status_kib  # noqa: E402

MEAN_DEGREE = 20
MIXING = 0.3
SCHEDULE = dict(chains=2, samples=25, sweeps=1, burn=10)
MAX_SECONDS = 3600


def run_child(num_nodes: int, keep: str | None) -> dict:
    import vorn

    graph = cg.heterogeneous_planted(
        num_nodes, max(2, round(math.sqrt(num_nodes) / 3)), MEAN_DEGREE, MIXING, seed=1
    )
    started = time.perf_counter()
    fit = vorn.fit(graph.edges, **SCHEDULE, seed=1, progress=False)
    fit_seconds = time.perf_counter() - started
    with tempfile.TemporaryDirectory() as folder:
        path = keep or str(Path(folder) / "plots.png")
        reset_peak()
        before = status_kib("VmRSS")
        wall, cpu = time.perf_counter(), time.process_time()
        fit.save_plots(path)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        peak = status_kib("VmHWM")
        image_kib = Path(path).stat().st_size / 1024.0
    return {
        "nodes": num_nodes,
        "edges": fit.num_edges,
        "samples": len(fit.samples),
        "consensus_groups": int(fit.consensus_partition.nunique()),
        "fit_wall_seconds": fit_seconds,
        "plot_wall_seconds": wall,
        "plot_cpu_seconds": cpu,
        "plot_peak_mib_above_fit": (peak - before) / 1024.0,
        "image_kib": image_kib,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=10_000)
    parser.add_argument("--keep", help="write the plots to this file (else to a temporary one)")
    parser.add_argument("--json", help="write the figures to this file instead of printing them")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(run_child(args.nodes, args.keep)))
        return
    arguments = ["--nodes", str(args.nodes)] + (
        ["--keep", str(Path(args.keep).resolve())] if args.keep else []
    )
    result = in_child(__file__, arguments, MAX_SECONDS)
    if result is None:
        sys.exit(f"the fit and its plots took more than {MAX_SECONDS} s")
    if args.json:
        Path(args.json).write_text(json.dumps(result, indent=1))
        return
    for key, value in result.items():
        print(f"{key:>26} {value:.2f}" if isinstance(value, float) else f"{key:>26} {value}")


if __name__ == "__main__":
    main()
