"""Reading edge lists from CSV, TSV or whitespace-separated text files.

Each line is an edge: two node names and, optionally, a weight in the third
column (further columns are ignored). Every line has as many fields as the
first. Blank lines and lines starting with "#" or "%" are skipped. A file
compressed with gzip (found by its content or a ".gz" name) is read as the text
it holds, and the path "-" reads standard input. Node names are kept: as
integers when every one is written as a plain whole number (no sign "+", no
leading zeros, so that "007" and "7" stay two nodes), else as text.

Unless told, the first line is taken as a header, which names the columns, by
this rule:

1. It is an edge when one of its fields is empty, or is or starts like a
   number (``3``, ``-2.5``, ``3kg``): column names are words. It is an edge
   too when one of its two node names appears in another line.
2. Else it is a header when it has a weight column (no weight is a word), when
   every other line names its nodes by numbers, or when its two names are
   common column names (source, target, from, to, ...).
3. Else it is an edge when it is the file's only line. Otherwise it may be a
   header or an edge apart from the rest of the graph: the rule cannot tell,
   and the file is refused until ``header=True`` or ``False`` (``--header`` or
   ``--no-header``) says which.

>>> import tempfile, pathlib
>>> path = pathlib.Path(tempfile.mkdtemp()) / "edges.csv"
>>> _ = path.write_text("source,target,weight\\nann,bob,2\\nbob,cy,1\\n")
>>> edges = read_edge_file(path)
>>> edges.rows, edges.header
([('ann', 'bob', 2.0), ('bob', 'cy', 1.0)], (1, 'source,target,weight'))
"""

from __future__ import annotations

import csv
import gzip
import io
import re
import stat
import sys
import zlib
from dataclasses import dataclass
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
_GZIP_MAGIC = b"\x1f\x8b"
# Lines are read in chunks of this many bytes, and refused beyond _LONGEST_LINE
# (the csv module's own field limit, 128 KiB).
_CHUNK = 1 << 20
_LONGEST_LINE = 1 << 17
_STANDARD_INPUT = "-"
_STARTS_LIKE_NUMBER = re.compile(r"[+-]?\.?\d")
_PLAIN_WHOLE_NUMBER = re.compile(r"-?(0|[1-9]\d*)")
_EDGE_COLUMNS = "two node columns and an optional weight"


# Separators that are not guessed, since node names may contain them, but that
# a one-column file probably means.
_OTHER_DELIMITERS = (";", "|", ":")


class EdgeFileError(ValueError):
    """An edge file that cannot be read as an edge list."""


@dataclass(frozen=True)
class Table:
    """The data lines of a text file, split into fields (as many on every line):
    line i is line `numbers[i]` of the file (from 1). `header` is the line set
    aside as the header, as (line number, text), or None."""

    name: str  # the path as given, or "standard input"
    numbers: list[int]
    lines: list[str]
    fields: list[list[str]]
    header: tuple[int, str] | None = None

    def __len__(self) -> int:
        return len(self.numbers)

    def without_header(self) -> Table:
        """The table with its first line set aside as the header."""
        header = (self.numbers[0], self.lines[0].strip())
        return Table(self.name, self.numbers[1:], self.lines[1:], self.fields[1:], header)

    def where(self, i: int) -> str:
        """The file and line of data line i, to begin a message."""
        return f"{self.name}, line {self.numbers[i]}"


@dataclass(frozen=True)
class EdgeList:
    """The edges of a file as (u, v) or (u, v, w) rows, the file's name for
    messages, and the header line it skipped as (line number, text), or None."""

    rows: list[tuple]
    name: str
    header: tuple[int, str] | None


def read_edge_file(path, *, delimiter: str | None = None, header: bool | None = None) -> EdgeList:
    """The edges of a file, its header skipped.

    delimiter: the column separator; by default a tab or comma found in the
        first line, else runs of whitespace.
    header: whether the first line names the columns; by default decided by
        the rule of this module's docstring, which refuses a file it cannot
        decide.
    """
    table = read_table(
        path,
        delimiter=delimiter,
        delimiter_option="--delimiter",
        columns=_EDGE_COLUMNS,
        skip_header=bool(header),
    )
    decided = header is None
    if decided and len(table) and _first_line_is_header(table):
        table = table.without_header()
    if not len(table):
        after = f" after the header line {table.header[0]}" if table.header else ""
        raise EdgeFileError(f"{table.name}: no edges found{after}")
    names = _node_names(table.fields)
    if len(table.fields[0]) == 2:
        return EdgeList(names, table.name, table.header)
    # A first line the rule read as an edge may still be a header it could not recognise.
    hint = "; if this line names the columns, pass --header" if decided and not table.header else ""
    weights = []
    for i, fields in enumerate(table.fields):
        try:
            weights.append(float(fields[2]))
        except ValueError:
            raise EdgeFileError(
                f"{table.where(i)}: weight {fields[2]!r} is not a number{hint if i == 0 else ''}"
            ) from None
    return EdgeList([(u, v, w) for (u, v), w in zip(names, weights)], table.name, table.header)


def read_table(
    path, *, delimiter: str | None, delimiter_option: str, columns: str, skip_header: bool = False
) -> Table:
    """The non-blank, non-comment lines of a text file (see the module
    docstring for gzip and "-") split into fields, checked to hold at least two
    and as many on every line.

    delimiter: the column separator; None guesses a tab or comma found in the
        first line, else runs of whitespace.
    delimiter_option, columns: the option that sets the delimiter and the
        columns the file should have, for the error messages.
    skip_header: set the first line aside, unread, as the header.
    """
    if delimiter is not None and len(delimiter) != 1:
        raise EdgeFileError(
            f"the delimiter must be one character (or 'tab' on the command line), not {delimiter!r}"
        )
    name, text = _decoded(path)
    numbers, lines = [], []
    for number, line in enumerate(text.splitlines(), start=1):
        start = line.lstrip()
        if start and not start.startswith(_COMMENT_STARTS):
            numbers.append(number)
            lines.append(line)
    header = None
    if skip_header and lines:
        header = (numbers.pop(0), lines.pop(0).strip())
    if not lines:
        return Table(name, [], [], [], header)
    guessed = delimiter is None
    if guessed:
        delimiter = _guess_delimiter(lines[0])
    table = Table(name, numbers, lines, _split(name, numbers, lines, delimiter), header)
    width = len(table.fields[0])
    if width < 2:
        hint = _delimiter_hint(lines[0], delimiter_option) if guessed else ""
        raise EdgeFileError(f"{table.where(0)}: expected {columns}{hint}")
    for i, fields in enumerate(table.fields):
        if len(fields) != width:
            raise EdgeFileError(
                f"{table.where(i)}: expected {width} fields, as on line {numbers[0]}, found {len(fields)}; "
                "every line must have the same columns"
            )
    return table


def _decoded(path) -> tuple[str, str]:
    """The name of `path` for messages and its text, decompressed if gzip."""
    if str(path) == _STANDARD_INPUT:
        name = "standard input"
        data = _bounded_read(sys.stdin.buffer, name)
    else:
        name = str(path)
        try:
            kind = Path(path).stat().st_mode
            if not (stat.S_ISREG(kind) or stat.S_ISFIFO(kind)):
                # A device such as /dev/zero would be read without end.
                raise EdgeFileError(f"{name}: not a regular file (or a pipe)")
            with open(path, "rb") as stream:
                data = _bounded_read(stream, name)
        except OSError as error:
            raise EdgeFileError(f"{name}: {error.strerror}") from None
    if data.startswith(_GZIP_MAGIC) or name.endswith(".gz"):
        try:
            with gzip.GzipFile(fileobj=io.BytesIO(data)) as stream:
                data = _bounded_read(stream, name)
        except (OSError, EOFError, zlib.error) as error:
            raise EdgeFileError(f"{name}: not a readable gzip file ({error})") from None
    try:
        return name, data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise EdgeFileError(
            f"{name}, line {line}: byte 0x{data[error.start]:02x} is not UTF-8 text; save the file as UTF-8"
        ) from None


def _bounded_read(stream, name: str) -> bytes:
    """All of `stream`, refused as soon as a line grows beyond _LONGEST_LINE
    bytes: no edge list has such lines, and a stream of one endless line
    (a device, a damaged or hostile file) would otherwise fill the memory."""
    chunks, lines_before, open_line = [], 0, 0
    while chunk := stream.read(_CHUNK):
        pieces = chunk.split(b"\n")
        # The first piece continues the line left open by the chunk before.
        lengths = [open_line + len(pieces[0])] + [len(piece) for piece in pieces[1:]]
        longest = max(range(len(lengths)), key=lengths.__getitem__)
        if lengths[longest] > _LONGEST_LINE:
            raise EdgeFileError(
                f"{name}, line {lines_before + longest + 1}: longer than {_LONGEST_LINE // 1024} KiB, "
                "which no edge list has"
            )
        chunks.append(chunk)
        lines_before += len(pieces) - 1
        open_line = lengths[-1]
    return b"".join(chunks)


def _split(name: str, numbers: list[int], lines: list[str], delimiter: str | None) -> list[list[str]]:
    if delimiter is None:
        return [line.split() for line in lines]
    try:
        rows = list(csv.reader(lines, delimiter=delimiter))
    except csv.Error as error:
        raise EdgeFileError(f"{name}: {error}") from None
    if len(rows) != len(lines):
        # A quote left open joins the lines after it into one row: find the first.
        reader = csv.reader(lines, delimiter=delimiter)
        for count, _ in enumerate(reader, start=1):
            if reader.line_num != count:
                raise EdgeFileError(
                    f"{name}, line {numbers[count - 1]}: a quoted field is not closed on its line"
                )
    return [[field.strip() for field in fields] for fields in rows]


def _guess_delimiter(line: str) -> str | None:
    for candidate in ("\t", ","):
        if candidate in line:
            return candidate
    return None


def _delimiter_hint(line: str, option: str) -> str:
    for candidate in _OTHER_DELIMITERS:
        if candidate in line:
            return f"; the columns look separated by {candidate!r}: pass {option} '{candidate}'"
    return ""


def _first_line_is_header(table: Table) -> bool:
    """The rule of the module docstring."""
    first, rest = table.fields[0][:3], table.fields[1:]
    if any(not field or _starts_like_number(field) for field in first):
        return False
    names = set(first[:2])
    if any(u in names or v in names for u, v, *_ in rest):
        return False
    if len(first) == 3 or all(name.lower() in _HEADER_WORDS for name in names):
        return True
    if rest and all(_starts_like_number(u) and _starts_like_number(v) for u, v, *_ in rest):
        return True
    if not rest:
        return False
    raise EdgeFileError(
        f"{table.where(0)}: cannot tell whether {table.lines[0].strip()!r} names the columns or is an edge: its "
        "node names are words that appear in no other line. Pass --header to skip it, or --no-header to "
        "read it as an edge"
    )


def _node_names(fields: list[list[str]]) -> list[tuple]:
    pairs = [(u, v) for u, v, *_ in fields]
    if all(_PLAIN_WHOLE_NUMBER.fullmatch(u) and _PLAIN_WHOLE_NUMBER.fullmatch(v) for u, v in pairs):
        return [(int(u), int(v)) for u, v in pairs]
    return pairs


def _starts_like_number(field: str) -> bool:
    return _STARTS_LIKE_NUMBER.match(field) is not None
