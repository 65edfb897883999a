"""Scaling: vorn.fit with its defaults and with samples=0 (the start and the
descent alone) beside Leiden, igraph multilevel and Infomap, on planted graphs
of 10^4 to 10^7 edges, in one table.

The graphs (`community_graphs.heterogeneous_planted`) have unequal groups
(Dirichlet shares) and power-law degrees (exponent 2.5), mean degree 20, 30 %
of the edges drawn between groups, and about sqrt(N) / 3 groups; duplicate
pairs are dropped, so a graph has somewhat fewer edges than its size names.
Each graph is drawn once and kept under build/scaling/.

Every method runs in a fresh interpreter, one after the other. Its CPU time is
that process's user + system time during the call, all threads together; its
memory is the highest resident size during the call minus the size just
before it (interpreter, the method's packages and the edge array already in
place). vorn's
figures cover the whole `vorn.fit` call, reading the edge array included; a
peer's cover its algorithm alone, after it has built its own graph. ARI is
against the planted groups (a node without edges counts as a group of its
own); "cpu / leiden" is the CPU time over Leiden's on the same graph. A peer
that is not installed (`make bench-extra`) is skipped with a note, and a run
that exceeds --max-seconds is shown as "> limit".

Usage: python benchmarks/scaling.py [--sizes 1e4,1e5,1e6[,1e7]]
    [--methods vorn,vorn-fast,leiden,multilevel,infomap] [--max-seconds S] [--json FILE]
"""

from __future__ import annotations

import argparse
import importlib
import json
import math
import sys
import time
import warnings
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

import community_graphs as cg  # noqa: E402
import partition_scores as ps  # noqa: E402
import peers  # noqa: E402
from child_runs import in_child  # noqa: E402
from fit_benchmark import reset_peak, status_kib  # noqa: E402

MEAN_DEGREE = 20
MIXING = 0.3
DEFAULT_SIZES = (10**4, 10**5, 10**6)
# 10^7 edges is opt-in: the default fit takes a long while there.
SIZES = (*DEFAULT_SIZES, 10**7)
# vorn.fit's arguments for its two rows.
VORN_RUNS = {"vorn": {}, "vorn-fast": {"samples": 0}}
METHODS = (*VORN_RUNS, "leiden", "multilevel", "infomap")
GRAPHS = Path(__file__).resolve().parents[1] / "build" / "scaling"


def graph_of(num_edges: int) -> cg.Graph:
    """The graph named by its size, drawn from a seed of its own."""
    num_nodes = round(2 * num_edges / MEAN_DEGREE)
    groups = max(2, round(math.sqrt(num_nodes) / 3))
    return cg.heterogeneous_planted(num_nodes, groups, MEAN_DEGREE, MIXING, seed=num_edges)


def stored_graph(num_edges: int) -> Path:
    """The graph's file, drawn and written on first use."""
    path = GRAPHS / f"heterogeneous-{num_edges}.npz"
    if not path.exists():
        GRAPHS.mkdir(parents=True, exist_ok=True)
        graph = graph_of(num_edges)
        np.savez(path, edges=graph.edges, truth=graph.truth, mixing=graph.mixing)
    return path


def loaded(path: Path) -> cg.Graph:
    with np.load(path) as stored:
        edges, truth = stored["edges"], stored["truth"]
        return cg.Graph("heterogeneous", path.stem, len(truth), edges, truth, float(stored["mixing"]))


def vorn_labels(fit, num_nodes: int) -> np.ndarray:
    """vorn's MDL groups by node number; a node without edges (absent from the
    fit's edge list) gets a group of its own."""
    partition = fit.mdl_partition
    labels = -1 - np.arange(num_nodes)
    labels[np.asarray(partition.index, dtype=np.int64)] = partition.to_numpy()
    return labels


def run_method(method: str, path: Path, seed: int) -> dict:
    """One method on the stored graph, in this process."""
    graph = loaded(path)
    # Imported before the peak is reset: the figure is the method's, not its packages'.
    for package in ("vorn",) if method in VORN_RUNS else peers.PACKAGES[method]:
        importlib.import_module(package)
    reset_peak()
    before = status_kib("VmRSS")
    if method in VORN_RUNS:
        import vorn

        wall, cpu = time.perf_counter(), time.process_time()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", vorn.ConvergenceWarning)
            fit = vorn.fit(graph.edges, progress=False, seed=seed, **VORN_RUNS[method])
        found = peers.Found(
            vorn_labels(fit, graph.num_nodes), time.perf_counter() - wall, time.process_time() - cpu
        )
    else:
        found = peers.RUNNERS[method](graph, seed)
    return {
        "wall_seconds": found.seconds,
        "cpu_seconds": found.cpu_seconds,
        "peak_mib": (status_kib("VmHWM") - before) / 1024.0,
        "ari": ps.ari(graph.truth, found.partition),
        "groups": len(np.unique(found.partition)),
    }


def size(text: str) -> int:
    value = float(text)
    if value not in SIZES:
        raise argparse.ArgumentTypeError(f"sizes are {', '.join(f'{s:.0e}' for s in SIZES)}, not {text}")
    return int(value)


def print_table(rows: list[dict], max_seconds: float) -> None:
    header = (
        f"{'edges':>9} {'nodes':>8} {'groups':>6}  {'method':<11}{'wall s':>9}{'cpu s':>9}"
        f"{'cpu / leiden':>13}{'peak MiB':>10}{'ARI':>7}{'found':>7}"
    )
    print(header)
    print("-" * len(header))
    for row in rows:
        leiden = row["runs"].get("leiden")
        for method, run in row["runs"].items():
            head = f"{row['edges']:>9} {row['nodes']:>8} {row['groups']:>6}  {method:<11}"
            if run is None:
                print(f"{head}{'> ' + format(max_seconds, '.0f'):>9}")
                continue
            ratio = "-" if not leiden else f"{run['cpu_seconds'] / max(leiden['cpu_seconds'], 1e-9):.1f}x"
            print(
                f"{head}{run['wall_seconds']:>9.2f}{run['cpu_seconds']:>9.2f}{ratio:>13}"
                f"{run['peak_mib']:>10.0f}{run['ari']:>7.3f}{run['groups']:>7}"
            )


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--sizes",
        default=",".join(str(s) for s in DEFAULT_SIZES),
        help="edge counts, from 1e4, 1e5, 1e6 and 1e7 (default: up to 1e6)",
    )
    parser.add_argument(
        "--methods", default=",".join(METHODS), help="comma-separated, from " + ", ".join(METHODS)
    )
    parser.add_argument("--seed", type=int, default=1, help="the methods' seed")
    parser.add_argument(
        "--max-seconds", type=float, default=3600.0, help="stop any single run after this long"
    )
    parser.add_argument("--json", type=Path, help="also write the figures to this file")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        print(json.dumps(run_method(args.child[0], Path(args.child[1]), args.seed)))
        return 0

    try:
        sizes = [size(s) for s in args.sizes.split(",") if s]
    except argparse.ArgumentTypeError as error:
        parser.error(str(error))
    methods = [m for m in args.methods.split(",") if m]
    for method in methods:
        if method not in METHODS:
            parser.error(f"unknown method {method!r}")
    skipped = [m for m in methods if m not in VORN_RUNS and not peers.available(m)]
    if skipped:
        print(f"not installed, skipped: {', '.join(skipped)} (make bench-extra installs them)", flush=True)
    methods = [m for m in methods if m not in skipped]
    # Leiden runs first, so each line can be set against it.
    methods.sort(key=lambda m: m != "leiden")

    rows = []
    for num_edges in sizes:
        started = time.perf_counter()
        path = stored_graph(num_edges)
        graph = loaded(path)
        print(f"graph of {num_edges:.0e} edges ready in {time.perf_counter() - started:.1f} s", flush=True)
        row = {"edges": len(graph.edges), "nodes": graph.num_nodes, "groups": graph.num_groups, "runs": {}}
        for method in methods:
            row["runs"][method] = in_child(
                __file__, [method, str(path), "--seed", str(args.seed)], args.max_seconds
            )
            run = row["runs"][method]
            shown = "out of time" if run is None else f"{run['cpu_seconds']:.1f} s CPU, ARI {run['ari']:.3f}"
            print(f"  {method}: {shown}", flush=True)
        rows.append(row)
    print()
    print_table(rows, args.max_seconds)
    if args.json:
        args.json.write_text(json.dumps(rows, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
