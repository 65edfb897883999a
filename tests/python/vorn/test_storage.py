import concurrent.futures
import errno
import io
import json
import math
import os
import pickle
import stat
import subprocess
import sys
import zipfile

import numpy as np
import pandas as pd
import pytest

import vorn
from vorn import _engine, storage


@pytest.fixture
def mixed_label_rows():
    """Labels of every kind a saved fit keeps: str, int, float, bool-free tuples, None."""
    left = ["ann", 7, (1, "x"), 2.5]
    right = [None, "bo", (2, (3, "y")), -4]
    rows = []
    for group in (left, right):
        rows += [(a, b, 2.0) for i, a in enumerate(group) for b in group[i + 1 :]]
    return rows + [(2.5, None, 1.0)]


def assert_same_fit(loaded, original, test_edges):
    assert loaded.nodes == original.nodes
    assert loaded.settings == original.settings
    assert loaded.summary == original.summary
    assert loaded.mdl_value == original.mdl_value
    pd.testing.assert_frame_equal(loaded.samples, original.samples)
    pd.testing.assert_frame_equal(loaded.partitions, original.partitions)
    pd.testing.assert_series_equal(loaded.mdl_partition, original.mdl_partition)
    pd.testing.assert_series_equal(loaded.consensus_partition, original.consensus_partition)
    pd.testing.assert_frame_equal(loaded.coincidence_matrix, original.coincidence_matrix)
    pd.testing.assert_frame_equal(loaded.diagnostics, original.diagnostics)
    pd.testing.assert_series_equal(loaded.node_certainty, original.node_certainty)
    pd.testing.assert_frame_equal(loaded.block_edge_counts(), original.block_edge_counts())
    assert loaded.modularity == original.modularity
    for f in (None, 0.5):
        assert loaded.log_posterior_predictive(test_edges, f) == original.log_posterior_predictive(
            test_edges, f
        )


def test_save_load_round_trip_is_exact(tmp_path, mixed_label_rows, quick):
    original = vorn.fit(mixed_label_rows, **quick)
    path = tmp_path / "fit.npz"
    original.save(path)
    loaded = vorn.load(path)
    assert_same_fit(loaded, original, [("ann", 7, 2.0), ((1, "x"), None, 1.0)])
    # The native result is rebuilt, not re-run: same type, same samples table.
    assert type(loaded.result) is type(original.result)
    pd.testing.assert_frame_equal(loaded.result.samples_df(), original.result.samples_df())
    assert [type(label) for label in loaded.nodes] == [type(label) for label in original.nodes]


def test_file_is_plain_data(tmp_path, labelled_rows, quick):
    path = tmp_path / "fit.vorn"
    vorn.fit(labelled_rows, **quick).save(path)
    assert path.exists() and not list(tmp_path.glob(".*tmp"))
    with np.load(path, allow_pickle=False) as archive:
        header = json.loads(bytes(archive["vorn_format"]).decode())
        assert {"partition", "training_degrees"} <= set(archive.files)
        # Block counts are rebuilt from the partitions when scoring, not saved.
        assert not {"edge_counts", "node_counts"} & set(archive.files)
    assert header["format"] == "vorn-fit" and header["version"] == 2 and not header["has_block_counts"]


def test_fit_without_block_counts_round_trips_and_refuses_scoring(tmp_path, labelled_rows, quick):
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        remote = vorn.fit(labelled_rows, executor=pool, **quick)
    kept_nothing = vorn.fit(labelled_rows, store_posterior_predictive_data=False, **quick)
    for original in (remote, kept_nothing):
        path = tmp_path / "fit.npz"
        original.save(path)
        loaded = vorn.load(path)
        pd.testing.assert_frame_equal(loaded.samples, original.samples)
        pd.testing.assert_series_equal(loaded.consensus_partition, original.consensus_partition)
        with pytest.raises(ValueError, match="kept no block counts"):
            loaded.log_posterior_predictive([("ann", "bob", 1.0)])


def test_unsupported_label_is_refused_at_save(tmp_path, quick):
    path = tmp_path / "fit.npz"
    fit = vorn.fit([(frozenset({1}), "a"), ("a", "b")], **quick)
    with pytest.raises(ValueError, match="node label frozenset.*cannot be saved"):
        fit.save(path)
    assert list(tmp_path.iterdir()) == []


def test_damaged_and_foreign_files_are_refused(tmp_path, labelled_rows, quick):
    good = tmp_path / "fit.npz"
    vorn.fit(labelled_rows, **quick).save(good)
    data = good.read_bytes()
    truncated = tmp_path / "truncated.npz"
    truncated.write_bytes(data[: len(data) // 2])
    text = tmp_path / "edges.csv"
    text.write_text("a,b\n")
    foreign = tmp_path / "foreign.npz"
    np.savez(foreign, x=np.arange(3))
    for path in (truncated, text, foreign):
        with pytest.raises(ValueError, match=r"(damaged or is )?not a fit saved by vorn"):
            vorn.load(path)
    with pytest.raises(FileNotFoundError):
        vorn.load(tmp_path / "missing.npz")


def test_newer_format_version_is_named(tmp_path, labelled_rows, quick):
    path = tmp_path / "fit.npz"
    vorn.fit(labelled_rows, **quick).save(path)
    with np.load(path, allow_pickle=False) as archive:
        arrays = dict(archive)
    for version, shown in ((3, "3"), (True, "True"), ("2", "'2'")):
        np.savez(path, **with_version(arrays, version))
        with pytest.raises(
            ValueError, match=f"version {shown} of the vorn-fit format; this vorn reads versions 1, 2"
        ):
            vorn.load(path)


def with_version(arrays: dict, version) -> dict:
    """The arrays of a saved fit with the format version in its header changed."""
    header = json.loads(bytes(arrays["vorn_format"]).decode())
    header["version"] = version
    return {**arrays, "vorn_format": np.frombuffer(json.dumps(header).encode(), dtype=np.uint8)}


@pytest.fixture(scope="module")
def native_arrays():
    """A native result that kept its block counts, and its arrays."""
    ends = np.array([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3), (2, 3)])
    result = _engine.fit_chains(
        6,
        ends,
        np.ones(len(ends)),
        sweeps=2,
        burn_sweeps=3,
        samples_per_chain=3,
        store_posterior_predictive_data=True,
    )
    return result, _engine.fit_result_arrays(result)


def test_arrays_round_trip_through_the_native_result(native_arrays):
    result, arrays = native_arrays
    restored = _engine.restore_fit_result(6, arrays)
    pd.testing.assert_frame_equal(restored.samples_df(), result.samples_df())
    test = [(0, 1, 1.0), (2, 3, 2.0)]
    assert restored.log_posterior_predictive(test) == result.log_posterior_predictive(test)
    assert arrays["partition"].shape == (6, 6)
    without = _engine.fit_result_arrays(result, block_counts=False)
    assert "edge_counts" not in without and "node_counts" not in without
    assert np.array_equal(without["partition"], arrays["partition"])


def changed(arrays, name, value):
    copy = {key: np.array(item, copy=True) for key, item in arrays.items()}
    if value is None:
        del copy[name]
    else:
        copy[name] = value(copy[name]) if callable(value) else value
    return copy


def with_item(index, item):
    def change(array):
        array[index] = item
        return array

    return change


@pytest.mark.parametrize(
    "name, value, message",
    [
        ("partition", None, "missing array 'partition'"),
        ("partition", lambda a: a[:, :5], r"'partition' must have shape \(6, 6\)"),
        ("partition", lambda a: a.astype(float), "'partition' must hold integers"),
        ("partition", with_item((0, 0), -1), "outside"),
        ("partition", with_item((1, 2), 6), "outside"),
        ("partition", lambda a: a.astype(np.int64) + 2**40, "outside"),
        ("num_groups", with_item(0, 7), r"outside \[1, 6\]"),
        ("num_groups", lambda a: a[:3], "shape"),
        ("chain_id", lambda a: a.reshape(2, 2), "shape"),
        ("H_b", lambda a: a.astype(str), "real numbers"),
        ("node_counts", lambda a: a[:-1], "'node_counts' must have shape"),
        ("node_counts", with_item(0, 99), "does not match the group sizes"),
        ("edge_counts", with_item(0, -3), "outside"),
        ("edge_counts", None, "missing array 'edge_counts'"),
        ("training_degrees", lambda a: a[:-1], "one degree per node"),
        ("training_degrees", with_item(0, math.inf), "finite, non-negative"),
    ],
)
def test_restore_refuses_inconsistent_arrays(native_arrays, name, value, message):
    _, arrays = native_arrays
    with pytest.raises(ValueError, match=message):
        _engine.restore_fit_result(6, changed(arrays, name, value))


def test_restore_refuses_asymmetric_counts_and_bad_sizes(native_arrays):
    _, arrays = native_arrays
    two_groups = {name: np.zeros(1) for name in arrays}
    two_groups.update(
        chain_id=np.array([0]),
        num_groups=np.array([2]),
        partition=np.array([[0, 1]]),
        node_counts=np.array([1, 1]),
        edge_counts=np.array([0, 1, 1, 0]),
        training_degrees=np.array([1.0, 1.0]),
    )
    assert _engine.restore_fit_result(2, two_groups).mdl_partition == [0, 1]
    two_groups["edge_counts"] = np.array([0, 1, 2, 0])
    with pytest.raises(ValueError, match="not symmetric"):
        _engine.restore_fit_result(2, two_groups)
    for num_nodes in (-1, 5, 7):
        with pytest.raises(ValueError):
            _engine.restore_fit_result(num_nodes, arrays)
    with pytest.raises(TypeError):
        _engine.restore_fit_result(6, list(arrays.items()))


def test_a_version_1_file_with_block_counts_loads_and_scores_through_them(tmp_path, labelled_rows, quick):
    """Version 1 files from before the counts were rebuilt for scoring hold
    them, and none from before the descent holds a descended MDL point."""
    fit = vorn.fit(labelled_rows, **quick)
    path = tmp_path / "fit.npz"
    fit.save(path)
    with np.load(path, allow_pickle=False) as archive:
        arrays = with_version(dict(archive), 1)
    arrays = {name: value for name, value in arrays.items() if not name.startswith("descended_")}
    native = _engine.fit_chains(
        len(fit.nodes),
        fit.edge_ends,
        fit.edge_weights,
        sweeps=2,
        burn_sweeps=3,
        samples_per_chain=6,
        store_posterior_predictive_data=True,
    )
    stored = _engine.fit_result_arrays(native)
    arrays.update(node_counts=stored["node_counts"], edge_counts=stored["edge_counts"])
    np.savez(path, **arrays)
    loaded = vorn.load(path)
    test = [("ann", "bob", 1.0), ("eve", "dee", 2.0)]
    assert loaded.log_posterior_predictive(test) == pytest.approx(
        fit.log_posterior_predictive(test), rel=1e-12
    )
    assert loaded.summary == fit.summary and not loaded.mdl_descended
    assert loaded.mdl_value == fit.result.mdl_value
    pd.testing.assert_frame_equal(loaded.partitions, fit.partitions)
    # Saved again, it is a version 2 file that keeps the counts it came with.
    loaded.save(path)
    with np.load(path, allow_pickle=False) as archive:
        assert json.loads(bytes(archive["vorn_format"]).decode())["version"] == 2
        assert "edge_counts" in archive.files
    assert vorn.load(path).log_posterior_predictive(test) == loaded.log_posterior_predictive(test)


def test_pickled_fit_is_the_fit_its_file_loads(tmp_path, mixed_label_rows, quick):
    original = vorn.fit(mixed_label_rows, **quick)
    unpickled = pickle.loads(pickle.dumps(original))
    assert_same_fit(unpickled, original, [("ann", 7, 2.0), ((1, "x"), None, 1.0)])
    assert unpickled.mdl_descended == original.mdl_descended
    assert [type(label) for label in unpickled.nodes] == [type(label) for label in original.nodes]
    # Pickled again, an unpickled fit stays the same.
    assert_same_fit(pickle.loads(pickle.dumps(unpickled)), original, [("ann", 7, 2.0)])


@pytest.mark.parametrize(
    "options", [dict(executor="pool"), dict(samples=0), dict(store_posterior_predictive_data=False)]
)
def test_fits_with_less_pickle_as_they_load(tmp_path, labelled_rows, quick, options):
    """A fit run on an executor, one without samples and one that kept no
    data to score with: unpickled, each is what its saved file loads as."""
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        options = {**quick, **options, "executor": pool if "executor" in options else None}
        original = vorn.fit(labelled_rows, **options)
    path = tmp_path / "fit.npz"
    original.save(path)
    loaded, unpickled = vorn.load(path), pickle.loads(pickle.dumps(original))
    assert unpickled.settings == loaded.settings and unpickled.sampled == original.sampled
    assert unpickled.mdl_value == loaded.mdl_value == original.mdl_value
    pd.testing.assert_frame_equal(unpickled.samples, original.samples)
    pd.testing.assert_series_equal(unpickled.mdl_partition, original.mdl_partition)
    pd.testing.assert_series_equal(unpickled.consensus_partition, original.consensus_partition)
    pd.testing.assert_frame_equal(unpickled.diagnostics, original.diagnostics)
    with pytest.raises(ValueError, match="kept no block counts|no posterior samples"):
        unpickled.log_posterior_predictive([("ann", "bob", 1.0)])


def test_label_that_cannot_be_saved_cannot_be_pickled(quick):
    fit = vorn.fit([(frozenset({1}), "a"), ("a", "b")], **quick)
    with pytest.raises(ValueError, match="node label frozenset.*cannot be saved or pickled"):
        pickle.dumps(fit)


def test_save_names_the_users_path_when_it_cannot_write(tmp_path, labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    missing = tmp_path / "missing" / "fit.npz"
    with pytest.raises(FileNotFoundError, match=f"{missing}: the folder {missing.parent} does not exist"):
        fit.save(missing)
    with pytest.raises(IsADirectoryError, match=f"to {tmp_path}: it is a folder"):
        fit.save(tmp_path)
    assert list(tmp_path.iterdir()) == []


@pytest.fixture(params=["anonymous", "named"])
def new_files(request, monkeypatch):
    """How saving makes its new file: without a name until it is complete
    (Linux), or under a hidden name from the start, as where the platform or
    the file system has no such files."""
    if request.param == "named":
        monkeypatch.setattr(storage, "_anonymous_file", lambda folder: None)
    elif not hasattr(os, "O_TMPFILE"):
        pytest.skip("no anonymous files on this platform")


@pytest.mark.parametrize("umask", [0o022, 0o077, 0o002])
def test_saved_file_has_the_permissions_of_any_new_file(tmp_path, labelled_rows, quick, umask, new_files):
    fit = vorn.fit(labelled_rows, **quick)
    path = tmp_path / "fit.npz"
    previous = os.umask(umask)
    try:
        fit.save(path)
        fit.save(path)  # replacing the file gives it the same permissions
    finally:
        os.umask(previous)
    assert stat.S_IMODE(path.stat().st_mode) == 0o666 & ~umask
    assert [entry.name for entry in tmp_path.iterdir()] == ["fit.npz"]


def test_save_replaces_only_a_regular_file_and_keeps_its_mode(tmp_path, labelled_rows, quick, new_files):
    fit = vorn.fit(labelled_rows, **quick)
    target = tmp_path / "fit.npz"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.npz"
    link.symlink_to(target)
    fit.save(link)  # through the link, onto the file it names
    assert link.is_symlink() and vorn.load(target).nodes == fit.nodes
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    target.chmod(0o444)
    with pytest.raises(PermissionError, match="the file is write-protected"):
        fit.save(target)
    with pytest.raises(ValueError, match="/dev/null: it exists and is not a regular file"):
        fit.save("/dev/null")
    assert sorted(entry.name for entry in tmp_path.iterdir()) == ["fit.npz", "link.npz"]


@pytest.mark.parametrize("error", [OSError(errno.ENOSPC, "No space left on device"), KeyboardInterrupt()])
def test_a_save_that_fails_midway_leaves_the_old_file_alone(
    tmp_path, labelled_rows, quick, new_files, monkeypatch, error
):
    fit = vorn.fit(labelled_rows, **quick)
    path = tmp_path / "fit.npz"
    path.write_bytes(b"old")
    write_array = np.lib.format.write_array

    def fails_after_the_first_array(*args, **kwargs):
        write_array(*args, **kwargs)
        raise error

    monkeypatch.setattr(np.lib.format, "write_array", fails_after_the_first_array)
    with pytest.raises(type(error)):
        fit.save(path)
    assert [entry.name for entry in tmp_path.iterdir()] == ["fit.npz"]
    assert path.read_bytes() == b"old"


KILLED_SAVE = """
import sys, time
import numpy as np
import vorn
path = sys.argv[1]
ring = [(i, (i + 1) % 500, 1.0) for i in range(500)]
fit = vorn.fit(ring, samples=200, sweeps=1, burn=1, progress=False)
write_array = np.lib.format.write_array

def stalled(*args, **kwargs):
    write_array(*args, **kwargs)
    print("writing", flush=True)
    time.sleep(600)

np.lib.format.write_array = stalled
fit.save(path)
"""


@pytest.mark.skipif(not hasattr(os, "O_TMPFILE"), reason="only Linux makes files without a name")
def test_a_save_killed_midway_leaves_nothing_behind(tmp_path):
    # SIGKILL runs no cleanup: only a file that has no name until it is
    # complete leaves nothing behind.
    path = tmp_path / "fit.npz"
    path.write_bytes(b"old")
    child = subprocess.Popen(
        [sys.executable, "-c", KILLED_SAVE, str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    try:
        line = child.stdout.readline()
        during = sorted(entry.name for entry in tmp_path.iterdir())
    finally:
        child.kill()
        _, err = child.communicate()
    assert line == b"writing\n", err.decode()[-3000:]
    assert during == ["fit.npz"]
    assert [entry.name for entry in tmp_path.iterdir()] == ["fit.npz"]
    assert path.read_bytes() == b"old"


def npy_bytes(array=None, shape=None, dtype="<f8", data=b""):
    """An array as a .npy member's bytes; or a header declaring `shape` and
    `dtype` followed by `data`, whatever the header says."""
    buffer = io.BytesIO()
    if array is not None:
        np.save(buffer, array, allow_pickle=False)
    else:
        header = {"descr": np.dtype(dtype).str, "fortran_order": False, "shape": shape}
        np.lib.format.write_array_header_1_0(buffer, header)
        buffer.write(data)
    return buffer.getvalue()


def header_bytes(text: str) -> bytes:
    return npy_bytes(np.frombuffer(text.encode(), dtype=np.uint8))


def rewritten(source, target, members: dict):
    """A copy of the archive `source` with `members` (name: bytes) replaced or added."""
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            new.writestr(info.filename, members.pop(info.filename, None) or old.read(info))
        for name, data in members.items():
            new.writestr(name, data)
    return target


def deeply_nested_tuple_label(depth):
    label = "leaf"
    for _ in range(depth):
        label = {"tuple": [label]}
    return label


@pytest.fixture
def saved_fit(tmp_path, labelled_rows, quick):
    path = tmp_path / "fit.npz"
    vorn.fit(labelled_rows, **quick).save(path)
    return path


def saved_header(path) -> dict:
    with np.load(path, allow_pickle=False) as archive:
        return json.loads(bytes(archive["vorn_format"]).decode())


@pytest.mark.parametrize(
    "members, message",
    [
        pytest.param(
            {"density_in.npy": npy_bytes(shape=(10**12,))}, r"declares a \(1000000000000,\) array", id="1e12"
        ),
        pytest.param(
            {"H_b.npy": npy_bytes(shape=(2 * 10**9,), data=b"\0" * 64)},
            "but holds 192 bytes",
            id="2e9-floats",
        ),
        pytest.param(
            {"partition.npy": npy_bytes(np.zeros((12, 10**5), np.int8))},
            r"'partition' has shape \(12, 100000\), not the \(12, 8\) the node labels",
            id="partition-wider-than-the-nodes",
        ),
        pytest.param(
            {"edge_weights.npy": npy_bytes(np.ones(10**6))},
            r"'edge_weights' has shape \(1000000,\), not the \(13,\)",
            id="more-weights-than-edges",
        ),
        pytest.param(
            {"chain_id.npy": npy_bytes(np.array(["a", "b", "c"]))}, "holds <U1, not numbers", id="strings"
        ),
        pytest.param(
            {"vorn_format.npy": header_bytes("[" * 100_000 + "]" * 100_000)},
            "no readable vorn_format record",
            id="deep-json",
        ),
        pytest.param(
            {"vorn_format.npy": b"\x93NUMPY"}, "is damaged or is not a fit saved by vorn", id="cut-npy-header"
        ),
    ],
)
def test_damaged_members_are_refused_before_they_are_read(saved_fit, tmp_path, members, message):
    with pytest.raises(ValueError, match=message):
        vorn.load(rewritten(saved_fit, tmp_path / "damaged.npz", members))


def test_deeply_nested_tuple_labels_are_refused(saved_fit, tmp_path):
    header = saved_header(saved_fit)
    header["nodes"][0] = deeply_nested_tuple_label(2000)
    path = rewritten(saved_fit, tmp_path / "deep.npz", {"vorn_format.npy": header_bytes(json.dumps(header))})
    with pytest.raises(ValueError, match="damaged.*nests tuples more than 32 deep"):
        vorn.load(path)
    fit = vorn.fit([(("a",), "b"), (((("x",),),), "b")], chains=1, samples=2, progress=False)
    fit.save(tmp_path / "shallow.npz")  # a few levels save and load
    assert vorn.load(tmp_path / "shallow.npz").nodes == fit.nodes
    deep = "leaf"
    for _ in range(40):
        deep = (deep,)
    with pytest.raises(ValueError, match="nests tuples more than 32 deep, so it cannot be saved"):
        vorn.fit([(deep, "b")], chains=1, samples=2, progress=False).save(tmp_path / "deep-label.npz")


def test_an_unknown_member_is_refused_without_being_decompressed(saved_fit, tmp_path, monkeypatch):
    bomb = npy_bytes(np.zeros(20 * 2**20, np.uint8))  # 20 MiB of zeros pack into ~20 KiB
    path = rewritten(saved_fit, tmp_path / "bomb.npz", {"extra.npy": bomb})
    assert path.stat().st_size < 2**20
    opened = []
    original_open = zipfile.ZipFile.open
    monkeypatch.setattr(
        zipfile.ZipFile,
        "open",
        lambda self, name, *args, **kwargs: opened.append(name) or original_open(self, name, *args, **kwargs),
    )
    with pytest.raises(ValueError, match="damaged or is not a fit saved by vorn.*unknown member 'extra.npy'"):
        vorn.load(path)
    assert opened == []


def test_files_that_are_no_archive_are_refused(tmp_path):
    npy = tmp_path / "array.npy"
    np.save(npy, np.arange(3))
    empty = tmp_path / "empty.npz"
    empty.write_bytes(b"")
    for path in (npy, empty):
        with pytest.raises(ValueError, match=f"{path.name} is damaged or is not a fit saved by vorn"):
            vorn.load(path)
