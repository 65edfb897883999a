"""Reading edge lists from CSV, TSV or whitespace-separated text files.

Each line is an edge: two node names and, optionally, a weight in the third
column (further columns are ignored). Blank lines and lines starting with "#"
or "%" are skipped. The first line is taken as a header when its weight field
is not a number, when its node fields are not whole numbers while every other
line's are, or when it names the columns in common words ("source", "target",
...). Node names are kept: as integers when every one is a whole number,
else as text.
"""

from __future__ import annotations

import csv
from pathlib import Path

_COMMENT_STARTS = ("#", "%")
_HEADER_WORDS = {
    "source",
    "target",
    "from",
    "to",
    "src",
    "dst",
    "node1",
    "node2",
    "node_1",
    "node_2",
    "u",
    "v",
}


# Separators that are not guessed, since node names may contain them, but that
# a one-column file probably means.
_OTHER_DELIMITERS = (";", "|", ":")


class EdgeFileError(ValueError):
    """An edge file that cannot be read as an edge list."""


def read_edge_file(path, *, delimiter: str | None = None, header: bool | None = None) -> list[tuple]:
    """The edges of a file as (u, v) or (u, v, w) rows.

    delimiter: the column separator; by default a tab or comma found in the
        first line, else runs of whitespace.
    header: whether the first line names the columns; by default guessed.
    """
    path = Path(path)
    if delimiter is not None and len(delimiter) != 1:
        raise EdgeFileError(
            f"the delimiter must be one character (or 'tab' on the command line), not {delimiter!r}"
        )
    with path.open(newline="", encoding="utf-8-sig") as file:
        lines = [
            (number, line)
            for number, line in enumerate(file, start=1)
            if line.strip() and not line.lstrip().startswith(_COMMENT_STARTS)
        ]
    if not lines:
        raise EdgeFileError(f"{path}: no edges found")
    guessed = delimiter is None
    if guessed:
        delimiter = _guess_delimiter(lines[0][1])
    records = [(number, _fields(line, delimiter)) for number, line in lines]
    width = min(len(records[0][1]), 3)
    if width < 2:
        hint = _delimiter_hint(lines[0][1]) if guessed else ""
        raise EdgeFileError(
            f"{path}, line {records[0][0]}: expected two node columns and an optional weight{hint}"
        )
    if header is None:
        header = _looks_like_header(records[0][1], [fields for _, fields in records[1:]], width)
    if header:
        records = records[1:]
    for number, fields in records:
        if len(fields) < width:
            raise EdgeFileError(f"{path}, line {number}: expected {width} fields, found {len(fields)}")
    names = _node_names([fields[:2] for _, fields in records])
    if width == 2:
        return [(u, v) for u, v in names]
    return [(u, v, _weight(path, number, fields[2])) for (u, v), (number, fields) in zip(names, records)]


def _guess_delimiter(line: str) -> str | None:
    for candidate in ("\t", ","):
        if candidate in line:
            return candidate
    return None


def _delimiter_hint(line: str) -> str:
    for candidate in _OTHER_DELIMITERS:
        if candidate in line:
            return f"; the columns look separated by {candidate!r}: pass --delimiter '{candidate}'"
    return ""


def _fields(line: str, delimiter: str | None) -> list[str]:
    if delimiter is None:
        return line.split()
    return [field.strip() for field in next(csv.reader([line], delimiter=delimiter))]


def _looks_like_header(first: list[str], rest: list[list[str]], width: int) -> bool:
    if width == 3:
        return not _is_number(first[2])
    if rest and all(_is_whole(field) for fields in rest for field in fields[:2]):
        return not all(_is_whole(field) for field in first[:2])
    return all(field.lower() in _HEADER_WORDS for field in first[:2])


def _node_names(pairs: list[list[str]]) -> list[tuple]:
    if all(_is_whole(name) for pair in pairs for name in pair):
        return [(int(u), int(v)) for u, v in pairs]
    return [(u, v) for u, v in pairs]


def _weight(path: Path, number: int, field: str) -> float:
    if not _is_number(field):
        raise EdgeFileError(f"{path}, line {number}: weight {field!r} is not a number")
    return float(field)


def _is_number(field: str) -> bool:
    try:
        float(field)
    except ValueError:
        return False
    return True


def _is_whole(field: str) -> bool:
    try:
        int(field)
    except ValueError:
        return False
    return True
