"""vorn.fit with its defaults on large generated graphs: wall time, CPU time,
peak memory above the interpreter, and the time to a partition within 1 % of
the final description length, beside Leiden's time on the same graph.

The graphs are planted partitions (equal groups, 30 % of the edges between
groups, mean degree 20): 10^4 nodes with 10^5 edges and 10^5 nodes with 10^6
edges. Every measurement runs in a fresh interpreter; its memory figure is the
highest resident size during the call minus the resident size just before it
(interpreter, vorn and the edge array already in place). Its CPU time is the
user + system time of that process during the call, all threads together: on
a shared machine it varies less with the load than the wall time does.

Time to within 1 %: the same fit (same seed, same chains) is run again with
growing warm-up budgets of 0, 1, 3, 10, 30, ... sweeps and one sample; the
figure is the wall time of the first run whose best description length is
within 1 % of the full default fit's. When a seeded chain does not depend on
its budget (fit_backend's does not), each run is a prefix of the next one and
of the full fit, so the figure is the time that fit took to get there.

A run that exceeds --max-seconds is stopped and reported as "> limit".

Usage: python benchmarks/speed.py [--sizes 10000,100000] [--engine E] [--max-seconds S]
"""

from __future__ import annotations

import argparse
import importlib.util
import inspect
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import community_graphs as cg  # noqa: E402
from child_runs import in_child  # noqa: E402
from fit_benchmark import reset_peak, status_kib  # noqa: E402

MEAN_DEGREE = 20
MIXING = 0.3
GROUPS = {10_000: 20, 100_000: 100}
BUDGETS = (0, 1, 3, 10, 30, 100, 300, 1000)
TOLERANCE = 0.01


def graph_of(num_nodes: int) -> cg.Graph:
    return cg.planted_partition(num_nodes, GROUPS[num_nodes], MEAN_DEGREE, MIXING, seed=num_nodes)


def fit_once(num_nodes: int, engine: str | None, budget: int | None) -> dict:
    """One vorn.fit in this process: its defaults, or a warm-up budget and one sample."""
    import warnings

    import vorn

    edges = graph_of(num_nodes).edges
    arguments: dict = {"progress": False}
    if engine is not None and "engine" in inspect.signature(vorn.fit).parameters:
        arguments["engine"] = engine
    if budget is not None:
        arguments.update(burn=budget, samples=1, sweeps=1)
    reset_peak()
    before = status_kib("VmRSS")
    started, cpu_started = time.perf_counter(), time.process_time()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorn.ConvergenceWarning)
        fit = vorn.fit(edges, **arguments)
    wall, cpu = time.perf_counter() - started, time.process_time() - cpu_started
    return {
        "wall_seconds": wall,
        "cpu_seconds": cpu,
        "peak_mib_above_baseline": (status_kib("VmHWM") - before) / 1024.0,
        "mdl_value": fit.mdl_value,
        "num_groups": int(fit.mdl_partition.nunique()),
    }


def leiden_once(num_nodes: int) -> dict:
    import igraph
    import leidenalg

    graph = graph_of(num_nodes)
    g = igraph.Graph(n=graph.num_nodes, edges=graph.edges.tolist())
    started, cpu_started = time.perf_counter(), time.process_time()
    found = leidenalg.find_partition(g, leidenalg.ModularityVertexPartition, seed=1)
    return {
        "wall_seconds": time.perf_counter() - started,
        "cpu_seconds": time.process_time() - cpu_started,
        "num_groups": len(set(found.membership)),
    }


def measure(num_nodes: int, engine: str | None, max_seconds: float) -> dict:
    engine_flag = ["--engine", engine] if engine else []
    row: dict = {"nodes": num_nodes, "edges": len(graph_of(num_nodes).edges)}
    row["fit"] = in_child(__file__, ["fit", str(num_nodes), *engine_flag], max_seconds)
    row["time_to_1pct"] = None
    if row["fit"] is not None:
        final = row["fit"]["mdl_value"]
        for budget in BUDGETS:
            run = in_child(
                __file__, ["fit", str(num_nodes), "--budget", str(budget), *engine_flag], max_seconds
            )
            if run is None:
                break
            if abs(run["mdl_value"] - final) <= TOLERANCE * abs(final):
                row["time_to_1pct"] = {"budget": budget, **run}
                break
    if all(importlib.util.find_spec(p) for p in ("igraph", "leidenalg")):
        row["leiden"] = in_child(__file__, ["leiden", str(num_nodes)], max_seconds)
    return row


def print_table(rows: list[dict], max_seconds: float) -> None:
    def seconds(run):
        return f"> {max_seconds:.0f}" if run is None else f"{run['wall_seconds']:.1f}"

    def cpu(run):
        return "-" if run is None else f"{run['cpu_seconds']:.1f}"

    print(
        f"{'nodes':>7} {'edges':>8} {'fit s':>8} {'cpu s':>8} {'peak MiB':>9} {'groups':>7} {'to 1% s':>8} {'(burn)':>7} {'leiden s':>9}"
    )
    for row in rows:
        fit, near = row["fit"], row["time_to_1pct"]
        leiden = seconds(row["leiden"]) if "leiden" in row else "-"
        print(
            f"{row['nodes']:>7} {row['edges']:>8} {seconds(fit):>8} {cpu(fit):>8} "
            f"{'-' if fit is None else format(fit['peak_mib_above_baseline'], '.0f'):>9} "
            f"{'-' if fit is None else fit['num_groups']:>7} "
            f"{'-' if near is None else format(near['wall_seconds'], '.1f'):>8} "
            f"{'-' if near is None else near['budget']:>7} {leiden:>9}"
        )


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--sizes", default=",".join(map(str, GROUPS)), help="node counts, from " + ", ".join(map(str, GROUPS))
    )
    parser.add_argument(
        "--engine",
        choices=("merge_split", "fit_backend"),
        help="vorn.fit's engine (default: its own default)",
    )
    parser.add_argument(
        "--max-seconds", type=float, default=900.0, help="stop any single run after this long"
    )
    parser.add_argument("--json", type=Path, help="also write the figures to this file")
    parser.add_argument("--child", nargs="+", help=argparse.SUPPRESS)
    parser.add_argument("--budget", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        kind, num_nodes = args.child[0], int(args.child[1])
        result = fit_once(num_nodes, args.engine, args.budget) if kind == "fit" else leiden_once(num_nodes)
        print(json.dumps(result))
        return 0
    sizes = [int(s) for s in args.sizes.split(",") if s]
    for size in sizes:
        if size not in GROUPS:
            parser.error(f"unknown size {size}; choose from {', '.join(map(str, GROUPS))}")
    rows = [measure(size, args.engine, args.max_seconds) for size in sizes]
    print_table(rows, args.max_seconds)
    if args.json:
        args.json.write_text(json.dumps(rows, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
