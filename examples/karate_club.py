"""Fit Zachary's karate club with the default model and compare the inferred
groups with the two factions the club split into.

Run from anywhere: the data files are found next to this script's folder.
"""

import csv
from pathlib import Path

import numpy as np

import _vorn

DATA = Path(__file__).resolve().parent.parent / "data"


def read_edges(path):
    with open(path, newline="") as f:
        return [(int(row["source"]), int(row["target"]), float(row["weight"]))
                for row in csv.DictReader(f)]


def read_factions(path):
    with open(path, newline="") as f:
        rows = sorted((int(row["node"]), row["faction"]) for row in csv.DictReader(f))
    return [faction for _, faction in rows]


def adjusted_rand_index(labels_a, labels_b):
    """Agreement of two partitions, corrected for chance: 1 for identical
    partitions (up to renaming), about 0 for unrelated ones."""
    _, a = np.unique(np.asarray(labels_a), return_inverse=True)
    _, b = np.unique(np.asarray(labels_b), return_inverse=True)
    table = np.zeros((a.max() + 1, b.max() + 1), dtype=np.int64)
    np.add.at(table, (a, b), 1)

    def pairs(counts):
        counts = np.asarray(counts, dtype=np.float64)
        return float(np.sum(counts * (counts - 1.0) / 2.0))

    together = pairs(table)
    rows, cols = pairs(table.sum(axis=1)), pairs(table.sum(axis=0))
    expected = rows * cols / pairs([len(a)])
    maximum = (rows + cols) / 2.0
    if maximum == expected:  # the same trivial partition twice (one group, or all apart)
        return 1.0
    return (together - expected) / (maximum - expected)


def main():
    edges = read_edges(DATA / "karate_club.csv")
    factions = read_factions(DATA / "karate_club_factions.csv")
    num_nodes = len(factions)
    print(f"Zachary's karate club: {num_nodes} members, {len(edges)} weighted ties", flush=True)

    result = _vorn.fit_backend(num_nodes, edges, num_chains=4, burn_sweeps=1000,
                               samples_per_chain=100, sweeps=10, show_progress=True)

    print("\nSummary:")
    for key, value in result.summary.items():
        print(f"  {key}: {value}")

    mdl = result.mdl_partition
    consensus = result.consensus_partition()
    print(f"\nMDL partition ({len(set(mdl))} groups, description length {result.mdl_value:.3f}):")
    print(f"  {mdl}")
    print(f"Consensus partition ({len(set(consensus))} groups):")
    print(f"  {consensus}")

    print("\nAdjusted Rand index against the two factions:")
    print(f"  MDL partition:       {adjusted_rand_index(mdl, factions):.3f}")
    print(f"  consensus partition: {adjusted_rand_index(consensus, factions):.3f}")


if __name__ == "__main__":
    main()
