"""Generated node ids and damaged saved fits for the Python readers.

Ids near 2^53 (where floats skip integers), 2^63 and 2^64 (the ends of int64
and uint64) and odd labels, as rows, arrays, DataFrames and networkx graphs, must keep
their identity exactly: as many nodes as distinct ids, each edge between its
own two. A saved fit damaged anywhere must load as it was or be refused with
ValueError; `vorn.load` runs in a child process with capped memory, so a file
that made it allocate without bound shows as a MemoryError there.

VORN_HOSTILE_EXAMPLES sets the number of cases (default 1000), as in
test_hostile_input.py; the fits of the label round trip take longer, so they
get a tenth of it.
"""

import io
import json
import math
import os
import pickle
import zipfile

import networkx as nx
import numpy as np
import pandas as pd
import pytest
from child_runner import CaseRunner
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorn
from vorn.graphs import index_graph

EXAMPLES = int(os.environ.get("VORN_HOSTILE_EXAMPLES", "1000"))


def hostile(examples):
    return settings(
        max_examples=examples,
        deadline=None,
        derandomize=True,
        database=None,
        suppress_health_check=list(HealthCheck),
    )


INT64 = (-(2**63), 2**63 - 1)
UINT64 = (0, 2**64 - 1)
EDGE_IDS = st.builds(
    lambda anchor, offset: anchor + offset,
    st.sampled_from([0, 2**53, -(2**53), 2**63, -(2**63), 2**64, 2**31]),
    st.integers(-3, 3),
)
ODD_LABELS = st.recursive(
    st.one_of(
        EDGE_IDS,
        st.floats(allow_nan=False, allow_infinity=False),
        st.text(max_size=4).filter(str.strip),
        st.sampled_from(["ｖ", "a\x00b", " x ", "\ud7ff"]),
    ),
    lambda children: st.tuples(children, children),
    max_leaves=4,
)


def column(values: list):
    """The narrowest NumPy integer column that holds `values` exactly, else objects."""
    for dtype, (low, high) in ((np.int64, INT64), (np.uint64, UINT64)):
        if all(low <= value <= high for value in values):
            return np.array(values, dtype=dtype)
    return np.array(values, dtype=object)


def graph_forms(rows: list[tuple]) -> dict:
    """The same integer edge rows in every form the readers take."""
    sources, targets = [u for u, _ in rows], [v for _, v in rows]
    forms = {
        "rows": rows,
        "frame": pd.DataFrame({"u": column(sources), "v": column(targets)}),
        "networkx": nx.MultiGraph(rows),
    }
    array = column(sources + targets)
    if array.dtype != object and len(rows) not in (2, 3):  # square arrays are ambiguous
        forms["array"] = np.column_stack((array[: len(rows)], array[len(rows) :]))
    return forms


@hostile(EXAMPLES)
@given(rows=st.lists(st.tuples(EDGE_IDS, EDGE_IDS), min_size=1, max_size=12))
def test_integer_ids_keep_their_identity_in_every_form(rows):
    labels = list(dict.fromkeys(x for row in rows for x in row))
    for form, graph in graph_forms(rows).items():
        nodes, edges = index_graph(graph, weight=None)
        assert list(nodes.labels) == labels, form
        named = sorted(tuple(sorted((nodes.labels[u], nodes.labels[v]))) for u, v in edges.ends.tolist())
        assert named == sorted(tuple(sorted(row)) for row in rows), form


MISSING = st.sampled_from([math.nan, np.float64("nan"), pd.NA, "", "  ", None])


@hostile(EXAMPLES)
@given(
    rows=st.lists(st.tuples(EDGE_IDS, EDGE_IDS), min_size=1, max_size=8),
    missing=MISSING,
    where=st.tuples(st.integers(0, 7), st.integers(0, 1)),
)
def test_a_missing_id_is_refused_in_every_form(rows, missing, where):
    row, end = where[0] % len(rows), where[1]
    rows[row] = (missing, rows[row][1]) if end == 0 else (rows[row][0], missing)
    forms = {"rows": rows, "frame": pd.DataFrame(rows, columns=["u", "v"])}
    if missing is not pd.NA and missing is not None:
        forms["networkx"] = nx.Graph(rows)
    for form, graph in forms.items():
        with pytest.raises(ValueError, match="missing|blank"):
            index_graph(graph)


@pytest.mark.filterwarnings("ignore::vorn.WeightWarning", "ignore::vorn.ConvergenceWarning")
@hostile(max(1, EXAMPLES // 10))
@given(labels=st.lists(ODD_LABELS, min_size=2, max_size=6, unique_by=lambda x: (type(x), x)))
def test_odd_labels_survive_saving_and_pickling(tmp_path_factory, labels):
    rows = list(zip(labels, labels[1:] + labels[:1]))
    fit = vorn.fit(rows, chains=1, samples=2, sweeps=1, burn=1, progress=False)
    path = tmp_path_factory.mktemp("odd") / "fit.npz"
    fit.save(path)
    for again in (vorn.load(path), pickle.loads(pickle.dumps(fit))):
        assert again.nodes == fit.nodes
        assert [type(label) for label in again.nodes] == [type(label) for label in fit.nodes]


# ---------------------------------------------------------------- damaged files


@pytest.fixture(scope="module")
def saved_fit(tmp_path_factory):
    path = tmp_path_factory.mktemp("saved") / "fit.npz"
    rows = [(2**63 + 1, "a", 2.0), ("a", (1, "b"), 1.0), ((1, "b"), None, 1.0), (None, 2**53 + 1, 3.0)]
    vorn.fit(rows, chains=2, samples=3, sweeps=1, burn=1, progress=False).save(path)
    return path


def npy_declaring(shape, dtype, data: bytes) -> bytes:
    buffer = io.BytesIO()
    np.lib.format.write_array_header_1_0(buffer, {"descr": dtype, "fortran_order": False, "shape": shape})
    return buffer.getvalue() + data


SHAPES = st.one_of(
    st.tuples(st.sampled_from([0, 1, 3, 8, 2**31, 2 * 10**9, 10**12, 2**62])),
    st.tuples(st.integers(0, 12), st.sampled_from([0, 2, 8, 10**6, 10**12])),
)
DTYPES = st.sampled_from(["<f8", "<i8", "<i4", "|u1", ">f8", "<U3", "|O", "<c16", [("a", "<i8")], "|b1"])
HEADERS = st.one_of(
    st.integers(1, 200_000).map(lambda depth: "[" * depth + "]" * depth),
    st.integers(1, 3000).map(
        lambda depth: json.dumps(
            {
                "format": "vorn-fit",
                "version": 2,
                "nodes": [json.loads('{"tuple": [' * depth + "1" + "]}" * depth)],
            }
        )
    ),
    st.text(max_size=30),
    st.sampled_from(["", "{}", "null", '{"format": "vorn-fit", "version": 2, "nodes": {}}']),
)


@st.composite
def damages(draw, names, size):
    """One change to a saved fit: its members by name (None: removed) and the
    file's bytes (a cut or a flipped byte)."""
    kind = draw(st.sampled_from(["member", "member", "header", "bomb", "cut", "flip"]))
    if kind == "member":
        name = draw(st.sampled_from(names))
        data = st.binary(max_size=64)
        return {name: draw(st.one_of(st.none(), data, st.builds(npy_declaring, SHAPES, DTYPES, data)))}, None
    if kind == "header":
        text = draw(HEADERS)
        return {"vorn_format.npy": npy_declaring((len(text.encode()),), "|u1", text.encode())}, None
    if kind == "bomb":
        name = draw(st.sampled_from(["extra.npy", "bomb", "../up.npy", "partition.npy"]))
        return {name: bytes(draw(st.sampled_from([2**20, 8 * 2**20])))}, None
    position = draw(st.integers(0, size - 1))
    return {}, (position, None if kind == "cut" else draw(st.integers(1, 255)))


@pytest.fixture(scope="module")
def runner():
    runner = CaseRunner()
    # Importing vorn in the child takes longer than a case may.
    assert runner.run("import vorn", budget=60).returned
    yield runner
    runner.close()


@hostile(EXAMPLES)
@given(data=st.data())
def test_damaged_files_load_or_are_refused_with_value_error(saved_fit, runner, tmp_path_factory, data):
    original = saved_fit.read_bytes()
    with zipfile.ZipFile(saved_fit) as archive:
        members = {info.filename: archive.read(info) for info in archive.infolist()}
    spots = []
    for _ in range(data.draw(st.integers(1, 2))):
        changed, spot = data.draw(damages(sorted(members), len(original)))
        members.update(changed)
        spots += [spot] if spot else []
    path = tmp_path_factory.mktemp("damaged") / "fit.npz"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, member in members.items():
            if member is not None:
                archive.writestr(name, member)
    damaged = bytearray(path.read_bytes())
    for position, flip in spots:
        position %= len(damaged)
        if flip is None:
            del damaged[max(position, 1) :]
        else:
            damaged[position] ^= flip
    path.write_bytes(bytes(damaged))
    outcome = runner.run(f"import vorn\nvorn.load({str(path)!r})", budget=10)
    assert outcome.sound and outcome.exception in (None, "ValueError"), outcome.describe()
