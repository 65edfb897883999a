"""What reading weights as data costs: the CPU time of the merge-split
engine's sweeps on one graph under each weight model, beside the unweighted
(count) reading of the same structure.

Each model runs one chain from the planted partition with a fixed schedule,
in this process, and the table prints CPU seconds per sweep (all threads; the
least of --repeats runs, as other work on the machine only adds) and the ratio
to the count reading. Run: .venv/bin/python benchmarks/weight_model_cost.py
[--nodes 20000] [--degree 10] [--sweeps 20] [--repeats 3]
"""

from __future__ import annotations

import argparse
import resource

import numpy as np

from vorn import _engine


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def planted_graph(nodes: int, degree: float, groups: int, seed: int):
    """Edges of a planted partition (nine tenths of each node's edges inside its
    group) with exponential weights, heavier inside, and the groups."""
    rng = np.random.default_rng(seed)
    labels = rng.integers(0, groups, nodes)
    edges = int(nodes * degree / 2)
    u = rng.integers(0, nodes, edges)
    inside = rng.random(edges) < 0.9
    members = [np.flatnonzero(labels == g) for g in range(groups)]
    v = np.array(
        [rng.choice(members[labels[a]]) if keep else rng.integers(0, nodes) for a, keep in zip(u, inside)]
    )
    kept = u != v
    ends = np.unique(np.sort(np.column_stack((u[kept], v[kept])), axis=1), axis=0)
    same = labels[ends[:, 0]] == labels[ends[:, 1]]
    weights = rng.exponential(np.where(same, 3.0, 1.0))
    return ends.astype(np.int64), weights, labels


def sweep_cost(nodes, ends, weights, labels, model: str, sweeps: int) -> float:
    started = cpu_seconds()
    _engine.fit_chains(
        nodes,
        ends,
        weights,
        num_chains=1,
        burn_sweeps=sweeps,
        samples_per_chain=1,
        sweeps=1,
        initial_partition=labels.tolist(),
        weight_model=model,
    )
    return (cpu_seconds() - started) / (sweeps + 1)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nodes", type=int, default=20_000)
    parser.add_argument("--degree", type=float, default=10.0)
    parser.add_argument("--groups", type=int, default=40)
    parser.add_argument("--sweeps", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    ends, weights, labels = planted_graph(args.nodes, args.degree, args.groups, seed=1)
    print(f"{args.nodes} nodes, {len(ends)} edges, {args.groups} planted groups, {args.sweeps} sweeps each")
    whole = np.ceil(weights)
    runs = [
        ("count (unweighted)", np.ones(len(ends)), "count"),
        ("exponential", weights, "exponential"),
        ("log-normal", weights, "log-normal"),
        ("normal", weights, "normal"),
        ("geometric", whole, "geometric"),
        ("poisson", whole, "poisson"),
    ]
    # Interleaved, so that a change of load on the machine reaches every model alike.
    costs = {name: [] for name, _, _ in runs}
    for _ in range(args.repeats):
        for name, values, model in runs:
            costs[name].append(sweep_cost(args.nodes, ends, values, labels, model, args.sweeps))
    base = min(costs[runs[0][0]])
    print(f"{'reading':<20}{'CPU ms/sweep':>14}{'ratio':>8}")
    for name, _, _ in runs:
        cost = min(costs[name])
        print(f"{name:<20}{1000 * cost:>14.1f}{cost / base:>8.2f}")


if __name__ == "__main__":
    main()
