"""Community recovery on graphs with known groups: vorn.fit beside Leiden,
Louvain and Infomap (each when its package is installed).

For every graph and method it records NMI and ARI against the truth, the error
in the number of groups, the wall and CPU seconds taken (CPU: this process's
user + system time, all threads together), for vorn the R-hat and bulk ESS its
chains reached, and the description length (nats)
of the found partition and of the true one, both scored under the model at one
parameter point: that of the MDL sample of vorn's fit of the same graph
(`--score-at sample`, its two densities and three variations), or with the
variations of that sample and the densities each partition implies
(`--score-at own-densities`). It then prints one table per graph family.

Peers (see peers.py): Leiden maximises modularity (leidenalg's
ModularityVertexPartition), Louvain is networkx's louvain_communities
(modularity, resolution 1), Infomap runs two-level.

Usage:
  python benchmarks/recovery.py [--families planted,lfr-1000,...] [--quick]
      [--engine merge_split|fit_backend] [--burn B --samples S --sweeps W --chains C]
      [--methods vorn,leiden,louvain,infomap] [--per-graph] [--json FILE]
"""

from __future__ import annotations

import argparse
import inspect
import json
import math
import sys
import time
import warnings
from dataclasses import asdict, dataclass
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

import community_graphs as cg  # noqa: E402
import partition_scores as ps  # noqa: E402
import peers  # noqa: E402

import vorn  # noqa: E402

FAMILIES = ("planted", "degree-corrected", "lfr-1000", "lfr-10000", "power-law-sizes", "real")
METHODS = ("vorn", "leiden", "louvain", "infomap")
DEGREE_EXPONENT = 2.5
# LFR graphs whose number of groups counts as recovered within this share.
GROUP_COUNT_TOLERANCE = 0.2
LFR_TOLERANCE_MAX_MIXING = 0.4
# The chains agree when both quantities reach R-hat <= RHAT_LIMIT and ESS >= ESS_TARGET.
RHAT_LIMIT = 1.01
ESS_TARGET = 100
QUANTITIES = ("description_length", "num_groups")


def family_graphs(family: str, quick: bool, seed: int):
    """The graphs of one family, each from its own seed."""
    if family in ("planted", "degree-corrected"):
        num_nodes = 200 if quick else 1_000
        groups = (2, 4) if quick else (2, 4, 8)
        degrees = (10,) if quick else (5, 10)
        # Shares of the detectability limit's mixing.
        levels = (0.5, 0.9) if quick else (0.25, 0.5, 0.75, 0.9)
        exponent = DEGREE_EXPONENT if family == "degree-corrected" else None
        index = 0
        for b in groups:
            for c in degrees:
                for level in levels:
                    mixing = level * cg.detectability_mixing(b, c)
                    yield cg.planted_partition(num_nodes, b, c, mixing, seed + index, exponent, family)
                    index += 1
    elif family.startswith("lfr-"):
        mixings = (0.1, 0.3, 0.5) if quick else (0.1, 0.2, 0.3, 0.4, 0.5)
        num_nodes = int(family[4:])
        for index, mixing in enumerate(mixings):
            yield cg.lfr(num_nodes, mixing, seed + index)
    elif family == "power-law-sizes":
        # Many groups, most of them small: about 50 for 3000 nodes.
        mixings = (0.1, 0.3, 0.5) if quick else (0.1, 0.2, 0.3, 0.4, 0.5)
        for index, mixing in enumerate(mixings):
            yield cg.power_law_planted(1_000 if quick else 3_000, 10, mixing, seed + index)
    elif family == "real":
        yield cg.karate_club()
    else:
        raise ValueError(f"unknown family {family!r}; choose from {', '.join(FAMILIES)}")


@dataclass
class Outcome:
    family: str
    graph: str
    method: str
    nmi: float
    ari: float
    true_groups: int
    found_groups: int
    seconds: float
    cpu_seconds: float
    found_dl: float
    true_dl: float
    mixing: float
    # vorn's chains only; NaN for the peers.
    rhat_description_length: float = math.nan
    ess_description_length: float = math.nan
    rhat_num_groups: float = math.nan
    ess_num_groups: float = math.nan


def engine_arguments(engine: str | None) -> dict:
    """The engine keyword for vorn.fit; a vorn.fit without an engine argument
    runs the fit_backend moves, so that engine needs none."""
    if engine is None:
        return {}
    if "engine" in inspect.signature(vorn.fit).parameters:
        return {"engine": engine}
    if engine == "fit_backend":
        return {}
    raise SystemExit(f"this vorn.fit has no engine argument, so it cannot run the {engine!r} engine")


def chain_diagnostics(fit) -> dict:
    """The R-hat and bulk ESS of each quantity (NaN when the fit has none)."""
    diagnostics = fit.diagnostics
    figures = {}
    for quantity in QUANTITIES:
        present = diagnostics is not None and quantity in diagnostics.index
        figures[f"rhat_{quantity}"] = float(diagnostics.loc[quantity, "rhat"]) if present else math.nan
        figures[f"ess_{quantity}"] = float(diagnostics.loc[quantity, "ess"]) if present else math.nan
    return figures


def shortfalls(figures: dict) -> str:
    """What keeps the chains from agreeing, by the fit's own rule: a quantity
    whose R-hat is NaN took one value in every sample of every chain (chains
    that each held a different value give an infinite R-hat), so it passes."""
    reasons = []
    for quantity, short in zip(QUANTITIES, ("DL", "K")):
        rhat, ess = figures[f"rhat_{quantity}"], figures[f"ess_{quantity}"]
        if rhat > RHAT_LIMIT:
            reasons.append(f"R-hat {short}")
        if ess < ESS_TARGET:
            reasons.append(f"ESS {short}")
    return ", ".join(reasons)


def constant_quantities(figures: dict) -> str:
    """The quantities that never changed, as "K constant"."""
    return ", ".join(
        f"{short} constant"
        for quantity, short in zip(QUANTITIES, ("DL", "K"))
        if math.isnan(figures[f"rhat_{quantity}"])
    )


def timed_fit(graph: cg.Graph, fit_arguments: dict, seed: int):
    """vorn.fit of the graph (with its weights, if any) and the wall and CPU
    seconds it took; chains that disagree are not warned about."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vorn.ConvergenceWarning)
        wall, cpu = time.perf_counter(), time.process_time()
        fit = vorn.fit(graph.to_networkx(), progress=False, seed=seed, **fit_arguments)
        return fit, time.perf_counter() - wall, time.process_time() - cpu


def run_vorn(graph: cg.Graph, fit_arguments: dict, seed: int):
    fit, seconds, cpu_seconds = timed_fit(graph, fit_arguments, seed)
    partition = fit.mdl_partition.reindex(range(graph.num_nodes)).to_numpy()
    samples = fit.samples
    # A fit without samples (samples=0) has no sampled point to score at.
    best = samples.loc[samples["description_length"].idxmin()] if len(samples) else None
    return peers.Found(partition, seconds, cpu_seconds), best, chain_diagnostics(fit)


def available(method: str) -> bool:
    return method == "vorn" or peers.available(method)


def evaluate(graph: cg.Graph, methods, fit_arguments, seed, score_at) -> list[Outcome]:
    neighbors = ps.neighbor_maps(graph.num_nodes, graph.edges)
    point = None
    found = {}
    diagnostics = {}
    if "vorn" in methods:
        found["vorn"], best, diagnostics = run_vorn(graph, fit_arguments, seed)
        if best is not None:
            point = ps.ScoringPoint.of_sample(best, densities=score_at == "sample")
    for method in methods:
        if method != "vorn":
            found[method] = peers.RUNNERS[method](graph, seed)
    true_dl = ps.description_length(neighbors, graph.truth, point) if point else math.nan
    return [
        Outcome(
            graph.family,
            graph.name,
            method,
            ps.nmi(graph.truth, result.partition),
            ps.ari(graph.truth, result.partition),
            graph.num_groups,
            len(np.unique(result.partition)),
            result.seconds,
            result.cpu_seconds,
            ps.description_length(neighbors, result.partition, point) if point else math.nan,
            true_dl,
            graph.mixing,
            **(diagnostics if method == "vorn" else {}),
        )
        for method, result in found.items()
    ]


def _mean(values) -> float:
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else math.nan


def family_table(outcomes: list[Outcome]) -> list[dict]:
    """One row per family and method."""
    rows = []
    keys = list(dict.fromkeys((o.family, o.method) for o in outcomes))
    for family, method in keys:
        mine = [o for o in outcomes if o.family == family and o.method == method]
        scored = [o for o in mine if not (math.isnan(o.found_dl) or math.isnan(o.true_dl))]
        row = {
            "family": family,
            "method": method,
            "graphs": len(mine),
            "NMI": _mean([o.nmi for o in mine]),
            "ARI": _mean([o.ari for o in mine]),
            "|dK|": _mean([abs(o.found_groups - o.true_groups) for o in mine]),
            "seconds": _mean([o.seconds for o in mine]),
            "cpu s": _mean([o.cpu_seconds for o in mine]),
            "dDL%": _mean([100 * (o.found_dl - o.true_dl) / o.true_dl for o in scored]),
            # A tolerance of 1e-9 relative keeps rounding from deciding a tie.
            "DL<=truth": _mean([float(o.found_dl <= o.true_dl * (1 + 1e-9)) for o in scored]),
            "K+-20%": math.nan,
            "agree": math.nan,
        }
        if method == "vorn" and not any(math.isnan(o.rhat_description_length) for o in mine):
            # Share of fits whose chains agree on both quantities.
            row["agree"] = _mean([float(not shortfalls(asdict(o))) for o in mine])
        if family.startswith("lfr-"):
            clear = [o for o in mine if o.mixing <= LFR_TOLERANCE_MAX_MIXING + 1e-9]
            row["K+-20%"] = _mean(
                [
                    float(abs(o.found_groups - o.true_groups) <= GROUP_COUNT_TOLERANCE * o.true_groups)
                    for o in clear
                ]
            )
        rows.append(row)
    return rows


COLUMNS = (
    "family",
    "method",
    "graphs",
    "NMI",
    "ARI",
    "|dK|",
    "seconds",
    "cpu s",
    "dDL%",
    "DL<=truth",
    "K+-20%",
    "agree",
)


def format_table(rows: list[dict]) -> str:
    def cell(value):
        if isinstance(value, float):
            return "-" if math.isnan(value) else f"{value:.3g}" if abs(value) >= 100 else f"{value:.3f}"
        return str(value)

    cells = [list(COLUMNS)] + [[cell(row[c]) for c in COLUMNS] for row in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(COLUMNS))]
    lines = [
        "  ".join(v.ljust(w) if i < 2 else v.rjust(w) for i, (v, w) in enumerate(zip(r, widths)))
        for r in cells
    ]
    lines.insert(1, "-" * len(lines[0]))
    return "\n".join(lines)


def named_list(parser, text: str, known, what: str) -> list[str]:
    """The comma-separated names of `text`, each one of `known` (else a usage error naming it)."""
    names = [name for name in text.split(",") if name]
    for name in names:
        if name not in known:
            parser.error(f"unknown {what} {name!r}")
    return names


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--families", default=",".join(FAMILIES), help="comma-separated, from " + ", ".join(FAMILIES)
    )
    parser.add_argument(
        "--methods", default=",".join(METHODS), help="comma-separated; peers not installed are skipped"
    )
    parser.add_argument(
        "--quick",
        action="store_true",
        help="smaller planted graphs and fewer graphs per family, for a smoke run",
    )
    parser.add_argument(
        "--engine",
        choices=("merge_split", "fit_backend"),
        help="vorn.fit's engine (default: its own default)",
    )
    for name in ("burn", "samples", "sweeps", "chains"):
        parser.add_argument(f"--{name}", type=int, help=f"vorn.fit's {name} (default: vorn.fit's default)")
    parser.add_argument("--seed", type=int, default=1, help="first graph seed; also the methods' seed")
    parser.add_argument("--score-at", choices=("sample", "own-densities"), default="sample")
    parser.add_argument("--per-graph", action="store_true", help="also print one line per graph and method")
    parser.add_argument("--json", type=Path, help="write every graph's figures to this file")
    args = parser.parse_args(argv)

    families = named_list(parser, args.families, FAMILIES, "family")
    methods = named_list(parser, args.methods, METHODS, "method")
    skipped = [m for m in methods if not available(m)]
    methods = [m for m in methods if m not in skipped]
    fit_arguments = engine_arguments(args.engine)
    fit_arguments.update(
        {k: getattr(args, k) for k in ("burn", "samples", "sweeps", "chains") if getattr(args, k) is not None}
    )

    engine_note = (
        ""
        if "engine" in inspect.signature(vorn.fit).parameters
        else " (this vorn.fit runs the fit_backend moves)"
    )
    print(
        f"vorn.fit arguments: {fit_arguments or 'defaults'}{engine_note}; scored at: {args.score_at}",
        flush=True,
    )
    if skipped:
        print(f"not installed, skipped: {', '.join(skipped)} (pip install -e '.[bench]')", flush=True)
    outcomes: list[Outcome] = []
    start = time.perf_counter()
    for family in families:
        for graph in family_graphs(family, args.quick, args.seed):
            results = evaluate(graph, methods, fit_arguments, args.seed, args.score_at)
            outcomes += results
            if args.per_graph:
                for o in results:
                    chains = ""
                    if not math.isnan(o.rhat_description_length):
                        chains = (
                            f" R-hat {o.rhat_description_length:.3f}/{o.rhat_num_groups:.3f}"
                            f" ESS {o.ess_description_length:.0f}/{o.ess_num_groups:.0f}"
                            f" {shortfalls(asdict(o)) or 'agree'}"
                            + (f" ({constant})" if (constant := constant_quantities(asdict(o))) else "")
                        )
                    print(
                        f"  {o.graph:42s} {o.method:8s} NMI {o.nmi:.3f} ARI {o.ari:.3f} "
                        f"K {o.found_groups}/{o.true_groups} {o.seconds:8.2f}s {o.cpu_seconds:8.2f}s CPU "
                        f"DL {o.found_dl:.1f} vs {o.true_dl:.1f}{chains}",
                        flush=True,
                    )
    print()
    print(format_table(family_table(outcomes)))
    print(f"\ntotal {time.perf_counter() - start:.0f} s")
    if args.json:
        args.json.write_text(json.dumps([asdict(o) for o in outcomes], indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
