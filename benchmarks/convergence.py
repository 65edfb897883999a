"""Convergence of the default fit: the R-hat and bulk ESS that `vorn.fit`
with its defaults reaches, for the description length and the number of
groups, on every recovery-benchmark graph up to 10^4 nodes and on the classic
small networks.

The recovery graphs are those of recovery.py's families (planted,
degree-corrected, LFR with 10^3 and 10^4 nodes, the karate club by its clubs),
fitted as recovery.py fits them (unweighted); the classic networks are the
karate club weighted (data/karate_club.csv) and unweighted, Les Misérables
(weighted), the Davis Southern women and the Florentine families. A fit passes
when both quantities have R-hat <= 1.01 and ESS >= 100, by the fit's own rule:
a quantity that took one value in every sample of every chain passes, and the
table says so ("K constant"); otherwise it says which fell short. CPU time is this
process's user + system time during the fit, all threads together. When the
fit says how its schedule stopped (an attribute such as `stopped_by`, of the
fit or of its settings), that is printed too.

Usage: python benchmarks/convergence.py [--quick] [--families planted,...,classic] [--seed S] [--json FILE]
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import time
import warnings
from pathlib import Path

import networkx as nx

sys.path.insert(0, str(Path(__file__).resolve().parent))

import recovery  # noqa: E402

import vorn  # noqa: E402
from vorn.edge_files import read_edge_file  # noqa: E402

MAX_NODES = 10_000
FAMILIES = (*recovery.FAMILIES, "classic")
# Recovery families a quick run keeps (the 10^4-node LFR graphs take longest).
QUICK_FAMILIES = ("planted", "degree-corrected", "lfr-1000", "classic")
KARATE_CSV = Path(__file__).resolve().parents[1] / "data" / "karate_club.csv"
# Attributes through which a fit may say how its schedule ended.
STOP_ATTRIBUTES = ("stopped_by", "schedule_report")


def classic_graphs():
    """(name, graph, weight attribute or None) of the classic small networks."""
    yield "karate (weighted)", read_edge_file(KARATE_CSV), "weight"
    yield "karate (unweighted)", nx.karate_club_graph(), None
    yield "les miserables (weighted)", nx.les_miserables_graph(), "weight"
    yield "davis southern women", nx.davis_southern_women_graph(), None
    yield "florentine families", nx.florentine_families_graph(), None


def graphs(families, quick: bool, seed: int):
    for family in families:
        if family == "classic":
            yield from (("classic", *entry) for entry in classic_graphs())
            continue
        for graph in recovery.family_graphs(family, quick, seed):
            if graph.num_nodes <= MAX_NODES:
                yield family, graph.name, graph.to_networkx(), None


def how_it_stopped(fit) -> str:
    """What the fit, or its settings, say ended its schedule; "-" when neither says."""
    for holder in (fit, fit.settings):
        for name in STOP_ATTRIBUTES:
            value = getattr(holder, name, None)
            if value is not None:
                return str(value)
    return "-"


def measure(family: str, name: str, graph, weight, seed: int) -> dict:
    wall, cpu = time.perf_counter(), time.process_time()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorn.ConvergenceWarning)
        fit = vorn.fit(graph, progress=False, seed=seed, weight=weight)
    row = {
        "family": family,
        "graph": name,
        "nodes": len(fit.nodes),
        "edges": fit.num_edges,
        "wall_seconds": time.perf_counter() - wall,
        "cpu_seconds": time.process_time() - cpu,
        "samples": len(fit.samples),
        "stopped": how_it_stopped(fit),
    }
    row.update(recovery.chain_diagnostics(fit))
    row["why_not"] = recovery.shortfalls(row)
    row["constant"] = recovery.constant_quantities(row)
    row["passes"] = not row["why_not"]
    return row


def _number(value: float, digits: int) -> str:
    return "-" if math.isnan(value) else "inf" if math.isinf(value) else f"{value:.{digits}f}"


def print_table(rows: list[dict]) -> None:
    width = max(len(row["graph"]) for row in rows)
    header = (
        f"{'graph':<{width}} {'nodes':>6} {'edges':>7} {'samples':>7}  {'R-hat DL':>8} {'ESS DL':>7}"
        f"  {'R-hat K':>8} {'ESS K':>7}  {'cpu s':>7} {'wall s':>7}  {'stopped':<8} why not"
    )
    print(header)
    print("-" * len(header))
    for row in rows:
        verdict = row["why_not"] or "passes"
        if row["constant"]:
            verdict += f" ({row['constant']})"
        print(
            f"{row['graph']:<{width}} {row['nodes']:>6} {row['edges']:>7} {row['samples']:>7}  "
            f"{_number(row['rhat_description_length'], 3):>8} {_number(row['ess_description_length'], 1):>7}  "
            f"{_number(row['rhat_num_groups'], 3):>8} {_number(row['ess_num_groups'], 1):>7}  "
            f"{row['cpu_seconds']:>7.1f} {row['wall_seconds']:>7.1f}  {row['stopped']:<8} "
            f"{verdict}"
        )
    passed = sum(row["passes"] for row in rows)
    print(
        f"\n{passed} of {len(rows)} fits reach R-hat <= {recovery.RHAT_LIMIT} and ESS >= {recovery.ESS_TARGET} for both quantities"
    )


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--families", help="comma-separated, from " + ", ".join(FAMILIES) + " (default: all)")
    parser.add_argument(
        "--quick",
        action="store_true",
        help="recovery.py's quick graphs, without the 10^4-node LFR family, and the classic networks",
    )
    parser.add_argument(
        "--seed", type=int, default=1, help="first graph seed, as recovery.py's; also the fits' seed"
    )
    parser.add_argument("--json", type=Path, help="also write the figures to this file")
    args = parser.parse_args(argv)
    if args.families:
        families = [f for f in args.families.split(",") if f]
    else:
        families = list(QUICK_FAMILIES if args.quick else FAMILIES)
    for family in families:
        if family not in FAMILIES:
            parser.error(f"unknown family {family!r}")

    rows = []
    for family, name, graph, weight in graphs(families, args.quick, args.seed):
        row = measure(family, name, graph, weight, args.seed)
        print(
            f"  {name}: R-hat {_number(row['rhat_description_length'], 3)} / {_number(row['rhat_num_groups'], 3)}, "
            f"{row['cpu_seconds']:.1f} s CPU",
            flush=True,
        )
        rows.append(row)
    print()
    print_table(rows)
    if args.json:
        args.json.write_text(json.dumps(rows, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
