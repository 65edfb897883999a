"""How far a found partition agrees with a reference one (known communities,
factions): the adjusted Rand index, the normalised mutual information and the
table of shared nodes, and reading the reference from a node,label file."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import pandas as pd

from .edge_files import read_table


def adjusted_rand_index(found: pd.Series, reference: pd.Series) -> float:
    """Adjusted Rand index of two partitions over the nodes they share: 1 for
    the same partition, about 0 for unrelated ones."""
    cells, found_sizes, reference_sizes = _shared_counts(found, reference)
    pairs = lambda counts: float((counts * (counts - 1) / 2).sum())  # noqa: E731
    together = pairs(cells)
    found_pairs, reference_pairs = pairs(found_sizes), pairs(reference_sizes)
    all_pairs = pairs(np.array([cells.sum()]))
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
    cells, found_sizes, reference_sizes = _shared_counts(found, reference)
    found_entropy, reference_entropy = _entropy(found_sizes), _entropy(reference_sizes)
    if found_entropy == reference_entropy == 0.0:
        return 1.0
    mutual = found_entropy + reference_entropy - _entropy(cells)
    # Rounding may leave a hair below 0 for independent partitions.
    return max(0.0, mutual / ((found_entropy + reference_entropy) / 2))


def _entropy(counts: np.ndarray) -> float:
    shares = counts[counts > 0] / counts.sum()
    return float(-(shares * np.log(shares)).sum())


def _shared_codes(found: pd.Series, reference: pd.Series):
    """Over the nodes both give: each node's found group and reference label
    as codes, and the groups and labels they number (sorted)."""
    shared = found.index.intersection(reference.index)
    rows, groups = pd.factorize(found.loc[shared], sort=True)
    columns, labels = pd.factorize(reference.loc[shared], sort=True)
    return rows, columns, groups, labels


def _shared_counts(found: pd.Series, reference: pd.Series):
    """The nonzero cells of the table of shared nodes, and its row and column
    sums: the scores need no more, and the whole table has a cell for every
    (group, label), up to nodes x nodes of them."""
    rows, columns, groups, labels = _shared_codes(found, reference)
    _, cells = np.unique(rows.astype(np.int64) * len(labels) + columns, return_counts=True)
    return cells, np.bincount(rows, minlength=len(groups)), np.bincount(columns, minlength=len(labels))


def contingency_table(found: pd.Series, reference: pd.Series) -> pd.DataFrame:
    """Nodes per (found group, reference label), over the nodes both give;
    it has groups x labels cells (see `table_cells`)."""
    rows, columns, groups, labels = _shared_codes(found, reference)
    # Counted with bincount: pd.crosstab takes seconds on a million nodes.
    counts = np.bincount(rows * len(labels) + columns, minlength=len(groups) * len(labels))
    return pd.DataFrame(
        counts.reshape(len(groups), len(labels)),
        index=pd.Index(groups, name="group"),
        columns=pd.Index(labels, name="reference"),
    )


def table_cells(found: pd.Series, reference: pd.Series) -> int:
    """The cells of `contingency_table`, found without making it."""
    shared = found.index.intersection(reference.index)
    return found.loc[shared].nunique() * reference.loc[shared].nunique()


@dataclass(frozen=True)
class Reference:
    """The labels a file gives a graph's nodes.

    name: the file, as messages name it.
    labels: node -> label for the graph's nodes the file labels, in the graph's order.
    missing: the graph's nodes the file does not label, in the graph's order.
    unknown: the names the file labels that are no node of the graph, in its order.
    header: the first line, set aside as a header (line number, text), or None.
    """

    name: str
    labels: pd.Series
    missing: list
    unknown: list[str]
    header: tuple[int, str] | None


def read_reference(path, nodes, *, delimiter: str | None = None) -> Reference:
    """The node,label file at `path` (further columns are ignored; read as
    edge files are, see `vorn.edge_files`) over the graph's `nodes`, matching
    node names as text. The first line is a header when its node is none of
    the graph's.
    """
    table = read_table(
        path, delimiter=delimiter, delimiter_option="--compare-delimiter", columns="a node and a label column"
    )
    if not len(table):
        raise ValueError(f"{table.name}: no labels found")
    by_text = {str(node): node for node in nodes}
    named = [fields[0] for fields in table.fields]
    if named[0] not in by_text:
        table = table.without_header()
    labels, unknown = {}, {}
    for i, (name, label, *_) in enumerate(table.fields):
        if name not in by_text:
            unknown[name] = None  # a dict: each name once, in the file's order
        elif labels.setdefault(by_text[name], label) != label:
            raise ValueError(
                f"{table.where(i)}: node {name!r} labelled {label!r}, but {labels[by_text[name]]!r} before"
            )
    if not labels:
        raise ValueError(
            f"{table.name} gives a label for none of the graph's nodes: its first node is {named[0]!r}, "
            f"the edge file's {next(iter(by_text))!r}"
        )
    ordered = [node for node in nodes if node in labels]
    missing = [node for node in nodes if node not in labels]
    series = pd.Series([labels[node] for node in ordered], index=pd.Index(ordered, dtype=object))
    return Reference(table.name, series, missing, list(unknown), table.header)
