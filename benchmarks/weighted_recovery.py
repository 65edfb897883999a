"""Weighted recovery: vorn.fit beside weighted Leiden, Louvain (igraph
multilevel) and Infomap on graphs whose weights carry the groups, or do not,
with one table per family.

Families (graphs of 200 nodes in four groups of 50, see weighted_graphs.py):
  uninformative  a planted partition (p_in 0.25, p_out 0.02) whose weights all
                 come from one distribution (exponential mean 1, log-normal
                 mu 0 sigma 1, geometric mean 5), and the same structure unweighted;
  weights-only   an Erdős–Rényi graph G(200, 0.15), exponential weights of mean
                 4 (and, harder, 2) inside groups and 1 between; unweighted as
                 the reference, whose structure shows no groups;
  both           a weak planted partition (p_in 0.08, p_out 0.04), exponential
                 weights of mean 3 inside groups and 1 between, and unweighted;
  unit-free      a k-nearest-neighbour graph (k = 10) of four Gaussian blobs,
                 weights exp(-d^2 / s^2) in (0, 1], fitted as given, x10 and
                 x0.001; the table is followed by whether vorn's partition is
                 the same at all three scales.

vorn runs as vorn.fit(graph, weights=MODEL, seed=s) with its own schedule, and
with samples=0 (its start and descent alone); MODEL is "auto" unless --weights
names one. ARI and NMI are against the planted groups; times are the
wall seconds and this process's CPU seconds (all threads) of the call alone.
A peer that is not installed (`make bench-extra`) is shown as "–".

Usage: python benchmarks/weighted_recovery.py [--quick] [--families a,b,...]
    [--methods vorn,vorn-fast,leiden,multilevel,infomap] [--weights NAME] [--seed S]
"""

from __future__ import annotations

import argparse
import math
import sys
import time
import warnings
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

import partition_scores as ps  # noqa: E402
import peers  # noqa: E402
import recovery  # noqa: E402
import weighted_graphs as wg  # noqa: E402
from scaling import vorn_labels  # noqa: E402

import vorn  # noqa: E402

WEIGHT_MODELS = ("auto", "count", "exponential", "normal", "log-normal", "geometric", "poisson")
FAMILIES = {
    "uninformative": "weights that carry no groups: planted 4x50, p_in 0.25, p_out 0.02",
    "weights-only": "weights that carry the groups: Erdős–Rényi G(200, 0.15), 4 groups of 50",
    "both": "structure and weights carry the groups: planted 4x50, p_in 0.08, p_out 0.04",
    "unit-free": "one graph at three scales: kNN (k 10) of 4 Gaussian blobs of 50, weights exp(-d^2/s^2)",
}
SCALES = (1.0, 10.0, 0.001)
# vorn.fit's arguments for its two rows, beside the weight model.
VORN_RUNS = {"vorn": {}, "vorn-fast": {"samples": 0}}
PEERS = ("leiden", "multilevel", "infomap")
METHODS = (*VORN_RUNS, *PEERS)
LABELS = {
    "vorn": "vorn",
    "vorn-fast": "vorn samples=0",
    "leiden": "Leiden",
    "multilevel": "Louvain (multilevel)",
    "infomap": "Infomap",
}
MISSING = "–"


def scale_name(scale: float) -> str:
    return f"x{scale:g}"


def family_graphs(family: str, seed: int) -> list:
    """One seed's graphs of a family; the variants of one family share their
    structure, so that only the weights tell them apart."""
    if family == "uninformative":
        structure = wg.planted([50] * 4, 0.25, 0.02, seed, family)
        size = len(structure.edges)
        variants = [
            ("unweighted", None),
            ("exponential, mean 1", wg.exponential_weights(size, (seed, 1))),
            ("log-normal, mu 0 sigma 1", wg.log_normal_weights(size, (seed, 2))),
            ("geometric, mean 5", wg.geometric_weights(size, (seed, 3))),
        ]
    elif family == "weights-only":
        structure = wg.planted([50] * 4, 0.15, 0.15, seed, family)
        variants = [
            ("unweighted", None),
            ("exponential, means 4 in / 1 out", wg.group_exponential_weights(structure, 4.0, 1.0, (seed, 1))),
            ("exponential, means 2 in / 1 out", wg.group_exponential_weights(structure, 2.0, 1.0, (seed, 2))),
        ]
    elif family == "both":
        structure = wg.planted([50] * 4, 0.08, 0.04, seed, family)
        variants = [
            ("unweighted", None),
            ("exponential, means 3 in / 1 out", wg.group_exponential_weights(structure, 3.0, 1.0, (seed, 1))),
        ]
    elif family == "unit-free":
        structure = wg.knn_blobs(50, 10, seed, family=family)
        variants = [(f"weights {scale_name(s)}", s * structure.weights) for s in SCALES]
    else:
        raise ValueError(f"unknown family {family!r}; choose from {', '.join(FAMILIES)}")
    return [wg.with_weights(structure, weights, name) for name, weights in variants]


@dataclass
class Run:
    family: str
    variant: str
    method: str
    seed: int
    partition: np.ndarray | None = None
    ari: float = math.nan
    nmi: float = math.nan
    groups: int = 0
    seconds: float = math.nan
    cpu_seconds: float = math.nan
    # vorn's only: the weight model it chose, each candidate's description
    # length, and why it refused the graph.
    weight_model: str = ""
    candidates: dict | None = None
    refused: str = ""


class VornFits:
    """vorn.fit told the weight model by weights=."""

    def __init__(self, model: str):
        self.model = model

    def __call__(self, graph, arguments: dict, seed: int):
        return recovery.timed_fit(graph, {**arguments, "weights": self.model}, seed)


def run_method(method: str, graph, seed: int, fits: VornFits) -> Run:
    run = Run(graph.family, graph.name, method, seed)
    if method in VORN_RUNS:
        try:
            with warnings.catch_warnings():
                # Rounded weights and weights sharing a factor are what this benchmark is about.
                warnings.simplefilter("ignore", vorn.WeightWarning)
                fit, run.seconds, run.cpu_seconds = fits(graph, VORN_RUNS[method], seed)
        except ValueError as error:
            run.refused = str(error).split(":")[0]
            return run
        run.partition = vorn_labels(fit, graph.num_nodes)
        run.weight_model = fit.weight_model
        run.candidates = dict(fit.settings.weight_candidates) or None
    elif peers.available(method):
        found = peers.RUNNERS[method](graph, seed)
        run.partition, run.seconds, run.cpu_seconds = found.partition, found.seconds, found.cpu_seconds
    else:
        return run
    run.ari = ps.ari(graph.truth, run.partition)
    run.nmi = ps.nmi(graph.truth, run.partition)
    run.groups = len(np.unique(run.partition))
    return run


def same_partition(a, b) -> bool:
    """Whether two label arrays group the nodes alike, whatever the labels."""
    pairs = set(zip(np.asarray(a).tolist(), np.asarray(b).tolist()))
    return len(pairs) == len(set(np.asarray(a).tolist())) == len(set(np.asarray(b).tolist()))


def _figure(values, digits: int) -> str:
    values = [v for v in values if not math.isnan(v)]
    return f"{sum(values) / len(values):.{digits}f}" if values else MISSING


def family_table(runs: list[Run]) -> str:
    """One row per variant and method: means over seeds, refused or missing runs left out."""
    columns = ("variant", "method", "weights", "ARI", "NMI", "groups", "wall s", "cpu s")
    rows = []
    for variant, method in dict.fromkeys((r.variant, r.method) for r in runs):
        mine = [r for r in runs if r.variant == variant and r.method == method]
        done = [r for r in mine if r.partition is not None]
        # What vorn read the weights as, with the share of seeds when they differ.
        models = Counter(r.weight_model for r in done if r.weight_model)
        models["refused"] = sum(bool(r.refused) for r in mine)
        weights = ", ".join(m if n == len(mine) else f"{m} {n}/{len(mine)}" for m, n in models.items() if n)
        groups = [float(r.groups) for r in done]
        rows.append(
            [
                variant,
                LABELS[method],
                weights or (MISSING if method in VORN_RUNS else ""),
                _figure([r.ari for r in done], 3),
                _figure([r.nmi for r in done], 3),
                _figure(groups, 0 if len(set(groups)) <= 1 else 1),
                _figure([r.seconds for r in done], 2),
                _figure([r.cpu_seconds for r in done], 2),
            ]
        )
    cells = [list(columns), *rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(columns))]
    lines = [
        "  ".join(v.ljust(w) if i < 3 else v.rjust(w) for i, (v, w) in enumerate(zip(row, widths)))
        for row in cells
    ]
    lines.insert(1, "-" * len(lines[0]))
    return "\n".join(lines)


def scale_check(runs: list[Run]) -> list[str]:
    """For each vorn row, whether its partition is the same at every scale."""
    lines = []
    names = [f"weights {scale_name(s)}" for s in SCALES]
    for method in VORN_RUNS:
        verdicts = []
        for seed in dict.fromkeys(r.seed for r in runs):
            by_scale = {r.variant: r for r in runs if r.method == method and r.seed == seed}
            if not by_scale:
                continue
            reference = by_scale[names[0]]
            differences = []
            for name in names:
                run = by_scale[name]
                if run.partition is None:
                    differences.append(f"{name} refused: {run.refused}")
                elif reference.partition is not None and not same_partition(
                    reference.partition, run.partition
                ):
                    agreement = ps.ari(reference.partition, run.partition)
                    differences.append(f"{name} differs (ARI {agreement:.3f} against {names[0]})")
            verdicts.append((seed, differences))
        if not verdicts:
            continue
        same = sum(not d for _, d in verdicts)
        head = f"{LABELS[method]}: partition identical at {', '.join(map(scale_name, SCALES))}: "
        head += ("yes" if same == len(verdicts) else "no") + (
            f" ({same} of {len(verdicts)} seeds)" if len(verdicts) > 1 else ""
        )
        lines.append(head)
        lines += [f"  seed {seed}: {d}" for seed, differences in verdicts for d in differences]
    return lines


def progress_line(graph, seed: int, runs: list[Run]) -> str:
    def shown(run):
        if run.refused:
            return "refused"
        if run.partition is None:
            return MISSING
        return f"{run.ari:.2f} ({run.groups})"

    line = f"  {graph.family} / {graph.name}, seed {seed}: ARI (groups) "
    line += ", ".join(f"{LABELS[r.method]} {shown(r)}" for r in runs)
    for run in runs:
        if run.candidates:
            ranked = sorted(run.candidates.items(), key=lambda item: item[1])
            line += f"\n    {LABELS[run.method]} weight candidates (nats): " + ", ".join(
                f"{name} {value:.1f}" for name, value in ranked
            )
    return line


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--families", default=",".join(FAMILIES), help="comma-separated, from " + ", ".join(FAMILIES)
    )
    parser.add_argument(
        "--methods", default=",".join(METHODS), help="comma-separated, from " + ", ".join(METHODS)
    )
    parser.add_argument(
        "--weights", default="auto", choices=WEIGHT_MODELS, help="vorn.fit's weight model (default: auto)"
    )
    parser.add_argument("--quick", action="store_true", help="one seed per graph, not three")
    parser.add_argument("--seed", type=int, default=1, help="first graph seed; also the methods' seed")
    args = parser.parse_args(argv)
    families = recovery.named_list(parser, args.families, FAMILIES, "family")
    methods = recovery.named_list(parser, args.methods, METHODS, "method")
    missing = [m for m in methods if m in PEERS and not peers.available(m)]
    seeds = range(args.seed, args.seed + (1 if args.quick else 3))

    print(
        f"vorn.fit(graph, weights={args.weights!r}, seed=s), and with samples=0; "
        f"peers fitted with the same weights; seeds {seeds.start}..{seeds.stop - 1}",
        flush=True,
    )
    if missing:
        print(f"not installed, shown as {MISSING}: {', '.join(missing)} (make bench-extra)", flush=True)
    fits = VornFits(args.weights)
    runs: list[Run] = []
    start = time.perf_counter()
    for family in families:
        for seed in seeds:
            for graph in family_graphs(family, seed):
                mine = [run_method(method, graph, seed, fits) for method in methods]
                print(progress_line(graph, seed, mine), flush=True)
                runs += mine

    for family in families:
        print(f"\n{family}: {FAMILIES[family]}; {len(seeds)} seed(s), 4 true groups")
        mine = [r for r in runs if r.family == family]
        print(family_table(mine))
        if family == "unit-free":
            print("\n".join(scale_check(mine)))
    print(f"\ntotal {time.perf_counter() - start:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
