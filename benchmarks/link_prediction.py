"""Link prediction by held-out edges: `Fit.score_pairs` beside networkx's
Adamic-Adar index and resource allocation.

For each graph a share of its edges (10 % by default) is held out; the model
is fitted to the rest with `vorn.fit`'s defaults, and every method scores the
held-out pairs and as many pairs that are not edges of the whole graph, drawn
uniformly. The table gives each method's AUC (the chance that a held-out edge
outscores a non-edge, ties counting half) and its wall and CPU seconds; for
vorn, the fit's seconds are given apart from the scoring's.

Usage: python benchmarks/link_prediction.py [--held-out 0.1] [--seed 1]
"""

from __future__ import annotations

import argparse
import sys
import time
import warnings
from pathlib import Path

import networkx as nx
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

import community_graphs as cg  # noqa: E402

import vorn  # noqa: E402


def graphs(seed: int):
    yield "karate club", nx.karate_club_graph()
    yield "les miserables", nx.les_miserables_graph()
    yield "florentine families", nx.florentine_families_graph()
    yield "davis southern women", nx.davis_southern_women_graph()
    for name, graph in (
        ("planted N=1000 B=8 c=10", cg.planted_partition(1_000, 8, 10, 0.15, seed, None, "planted")),
        ("lfr N=1000 mu=0.3", cg.lfr(1_000, 0.3, seed)),
        ("power-law sizes N=3000 mu=0.3", cg.power_law_planted(3_000, 10, 0.3, seed)),
    ):
        yield name, graph.to_networkx()


def split(graph: nx.Graph, share: float, rng):
    """(training graph with every node, held-out edges, non-edges as many)."""
    edges = list(graph.edges())
    held = set(rng.choice(len(edges), size=max(1, round(share * len(edges))), replace=False).tolist())
    training = nx.Graph()
    training.add_nodes_from(graph.nodes)
    training.add_edges_from(
        (u, v, data) for i, (u, v, data) in enumerate(graph.edges(data=True)) if i not in held
    )
    positives = [edges[i] for i in sorted(held)]
    nodes = list(graph.nodes)
    negatives = set()
    while len(negatives) < len(positives):
        u, v = (nodes[i] for i in rng.choice(len(nodes), size=2, replace=False))
        if not graph.has_edge(u, v) and (v, u) not in negatives:
            negatives.add((u, v))
    return training, positives, sorted(negatives, key=str)


def auc(positive_scores, negative_scores) -> float:
    """Mann-Whitney AUC, ties counting half."""
    scores = np.concatenate([positive_scores, negative_scores])
    order = scores.argsort(kind="stable")
    ranks = np.empty(len(scores))
    ranks[order] = np.arange(1, len(scores) + 1)
    # Tied scores share their mean rank.
    _, inverse, counts = np.unique(scores, return_inverse=True, return_counts=True)
    sums = np.bincount(inverse, weights=ranks)
    ranks = (sums / counts)[inverse]
    p, n = len(positive_scores), len(negative_scores)
    return (ranks[:p].sum() - p * (p + 1) / 2) / (p * n)


def timed(run):
    wall, cpu = time.perf_counter(), time.process_time()
    value = run()
    return value, time.perf_counter() - wall, time.process_time() - cpu


def networkx_scores(function, training, pairs) -> np.ndarray:
    return np.array([score for _, _, score in function(training, pairs)], dtype=np.float64)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--held-out", type=float, default=0.1, help="share of the edges held out")
    parser.add_argument("--seed", type=int, default=1, help="graph, split and fit seed")
    args = parser.parse_args(argv)
    header = f"{'graph':32s} {'edges':>6} {'method':18s} {'AUC':>6} {'wall s':>8} {'cpu s':>8}"
    print(header)
    print("-" * len(header))
    for name, graph in graphs(args.seed):
        rng = np.random.default_rng(args.seed)
        training, positives, negatives = split(graph, args.held_out, rng)
        pairs = positives + negatives
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", vorn.ConvergenceWarning)
            fit, fit_wall, fit_cpu = timed(
                lambda: vorn.fit(training, weight="weight", seed=args.seed, progress=False)
            )
        rows = [("vorn fit", None, fit_wall, fit_cpu)]
        scores, wall, cpu = timed(lambda: fit.score_pairs(pairs))
        rows.append(("vorn score_pairs", scores, wall, cpu))
        for label, function in (
            ("adamic-adar", nx.adamic_adar_index),
            ("resource alloc.", nx.resource_allocation_index),
        ):
            scores, wall, cpu = timed(lambda: networkx_scores(function, training, pairs))
            rows.append((label, scores, wall, cpu))
        for label, scores, wall, cpu in rows:
            value = "" if scores is None else f"{auc(scores[: len(positives)], scores[len(positives) :]):.3f}"
            print(
                f"{name:32s} {graph.number_of_edges():>6} {label:18s} {value:>6} {wall:>8.2f} {cpu:>8.2f}",
                flush=True,
            )
    return 0


if __name__ == "__main__":
    sys.exit(main())
