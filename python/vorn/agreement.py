"""How far a found partition agrees with a reference one (known communities,
factions): the adjusted Rand index, the normalised mutual information and the
table of shared nodes."""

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


def normalized_mutual_information(found: pd.Series, reference: pd.Series) -> float:
    """Mutual information of two partitions over the nodes they share, divided
    by the mean of their entropies: 1 for the same partition, 0 for independent
    ones, and 1 when both put every node in one group (they then agree).

    >>> found = pd.Series([0, 0, 0, 1, 1, 1])
    >>> reference = pd.Series(["a", "a", "b", "b", "c", "c"])
    >>> round(normalized_mutual_information(found, reference), 4)
    0.5158

    By hand: the table of shared nodes is [[2, 1, 0], [0, 1, 2]], so the
    entropies are ln 2 and ln 3, the joint one (2/3) ln 3 + (1/3) ln 6, the
    mutual information ln 2 + ln 3 - 1.3297 = 0.4621, and its ratio to
    (ln 2 + ln 3) / 2 = 0.8959 is 0.5158.
    """
    table = contingency_table(found, reference).to_numpy()
    found_entropy, reference_entropy = _entropy(table.sum(axis=1)), _entropy(table.sum(axis=0))
    if found_entropy == reference_entropy == 0.0:
        return 1.0
    mutual = found_entropy + reference_entropy - _entropy(table.ravel())
    # Rounding may leave a hair below 0 for independent partitions.
    return max(0.0, mutual / ((found_entropy + reference_entropy) / 2))


def _entropy(counts: np.ndarray) -> float:
    shares = counts[counts > 0] / counts.sum()
    return float(-(shares * np.log(shares)).sum())


def contingency_table(found: pd.Series, reference: pd.Series) -> pd.DataFrame:
    """Nodes per (found group, reference label), over the nodes both give."""
    shared = found.index.intersection(reference.index)
    # Counted with bincount: pd.crosstab takes seconds on a million nodes.
    rows, groups = pd.factorize(found.loc[shared], sort=True)
    columns, labels = pd.factorize(reference.loc[shared], sort=True)
    counts = np.bincount(rows * len(labels) + columns, minlength=len(groups) * len(labels))
    return pd.DataFrame(
        counts.reshape(len(groups), len(labels)),
        index=pd.Index(groups, name="group"),
        columns=pd.Index(labels, name="reference"),
    )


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
