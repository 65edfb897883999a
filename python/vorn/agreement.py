"""How far a found partition agrees with a reference one (known communities,
factions): the adjusted Rand index and the table of shared nodes."""

from __future__ import annotations

import csv
from pathlib import Path

import numpy as np
import pandas as pd


def adjusted_rand_index(found: pd.Series, reference: pd.Series) -> float:
    """Adjusted Rand index of two partitions over the nodes they share: 1 for
    the same partition, about 0 for unrelated ones."""
    table = contingency_table(found, reference).to_numpy()
    pairs = lambda counts: float((counts * (counts - 1) / 2).sum())  # noqa: E731
    together = pairs(table)
    found_pairs, reference_pairs = pairs(table.sum(axis=1)), pairs(table.sum(axis=0))
    all_pairs = pairs(np.array([table.sum()]))
    if all_pairs == 0:
        return 1.0
    expected = found_pairs * reference_pairs / all_pairs
    top = (found_pairs + reference_pairs) / 2
    return 1.0 if top == expected else (together - expected) / (top - expected)


def contingency_table(found: pd.Series, reference: pd.Series) -> pd.DataFrame:
    """Nodes per (found group, reference label), over the nodes both give."""
    shared = found.index.intersection(reference.index)
    return pd.crosstab(found.loc[shared].rename("group"), reference.loc[shared].rename("reference"))


def read_reference(path, nodes) -> pd.Series:
    """A node -> label file (CSV, two columns, optional header) as a Series over
    `nodes`, matching node labels as the edge file's reader gave them or as text."""
    by_text = {str(node): node for node in nodes}
    labels = {}
    with Path(path).open(newline="", encoding="utf-8-sig") as file:
        for row in csv.reader(file):
            if len(row) < 2 or row[0].strip() not in by_text:
                continue  # a header, a blank line or a node the graph does not have
            labels[by_text[row[0].strip()]] = row[1].strip()
    if not labels:
        raise ValueError(f"{path} gives a label for none of the graph's nodes")
    return pd.Series(labels)
