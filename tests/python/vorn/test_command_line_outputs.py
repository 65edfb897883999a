import json
import os
import re
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest
from matplotlib.figure import Figure

import vorn
from vorn import cli, plots
from vorn.result import number_by_size

SCHEDULE = ["--chains", "2", "--samples", "6", "--sweeps", "2", "--burn", "3", "--seed", "5", "--no-progress"]


@pytest.fixture
def cliques_file(tmp_path):
    """Cliques of 7, 5 and 4 named nodes in a chain, the smallest first, so
    that numbering by size differs from numbering by first appearance."""
    cliques, rows = [], []
    for size, prefix in ((4, "s"), (5, "m"), (7, "l")):
        members = [f"{prefix}{i}" for i in range(size)]
        rows += [(a, b) for i, a in enumerate(members) for b in members[i + 1 :]]
        cliques.append(members)
    rows += [(cliques[0][0], cliques[1][0]), (cliques[1][1], cliques[2][0])]
    path = tmp_path / "cliques.csv"
    path.write_text("".join(f"{a},{b},1\n" for a, b in rows))
    return path


@pytest.fixture
def fit_must_not_run(tmp_path, monkeypatch):
    """Fails any fit, in a working folder of the test's own."""

    def no_fit(*args, **kwargs):
        raise AssertionError("the fit ran")

    monkeypatch.setattr(cli, "fit", no_fit)
    monkeypatch.chdir(tmp_path)


@pytest.fixture
def edge_file(tmp_path, labelled_rows):
    path = tmp_path / "friends.csv"
    path.write_text("".join(f"{u},{v},{w:g}\n" for u, v, w in labelled_rows))
    return path


def test_save_certainty_and_plot_outputs(tmp_path, edge_file, capsys):
    out, plot, saved = tmp_path / "fit.json", tmp_path / "fit.png", tmp_path / "fit.npz"
    status = cli.main(
        ["fit", str(edge_file), *SCHEDULE, "--out", str(out), "--plot", str(plot), "--save", str(saved)]
    )
    assert status == 0
    screen = capsys.readouterr().out
    loaded = vorn.load(saved)
    least = loaded.node_certainty.sort_values(kind="stable")
    assert f"  least certain: {least.index[0]} {least.iloc[0]:.2f}" in screen
    written = json.loads(out.read_text())
    assert written["node_certainty"] == loaded.node_certainty.to_dict()
    # The JSON numbers groups by size; the grouping itself is the saved fit's.
    assert _grouping(written["consensus_partition"]) == _grouping(loaded.consensus_partition.to_dict())
    assert plot.stat().st_size > 10_000


def test_every_output_numbers_the_groups_alike(tmp_path, cliques_file, capsys):
    """Group k is the same group on the screen, in the JSON, in the Series and
    tables of the saved fit and in the block-count panel: numbered 1, 2, ...
    from the largest down."""
    out, saved = tmp_path / "fit.json", tmp_path / "fit.npz"
    assert cli.main(["fit", str(cliques_file), *SCHEDULE, "--out", str(out), "--save", str(saved)]) == 0
    screen = capsys.readouterr().out
    fit = vorn.load(saved)
    written = json.loads(out.read_text())
    for name in ("mdl", "consensus"):
        series = fit.named_partition(name)
        sizes = series.value_counts().sort_index()
        assert sizes.index.tolist() == list(range(1, len(sizes) + 1))
        assert sizes.is_monotonic_decreasing
        assert written[f"{name}_partition"] == {str(node): int(group) for node, group in series.items()}
        assert written["group_sizes"][name] == sizes.tolist()
        title = "MDL partition" if name == "mdl" else "Consensus partition"
        listed = screen.split(f"{title}: ")[1]
        for group, members in series.groupby(series, sort=True).groups.items():
            assert f"  group {group} ({len(members)} node" in listed
            assert f"): {members[0]}" in listed.split(f"  group {group} (")[1].splitlines()[0]
        counts = fit.block_edge_counts(name)
        assert counts.index.tolist() == sizes.index.tolist()
        degrees = pd.Series(0.0, index=series.index)
        for u, v, w in fit.edges:
            degrees.iloc[u] += w
            degrees.iloc[v] += w
        assert counts.sum(axis=1).tolist() == pytest.approx(degrees.groupby(series).sum().tolist())
        ax = plots.block_edge_counts_heatmap(fit, Figure().add_subplot(), name)
        assert [tick.get_text() for tick in ax.get_yticklabels()] == [str(k) for k in sizes.index]
    assert fit.mdl_partition.nunique() == 3 and fit.mdl_partition["l0"] == 1
    numbered = fit.partitions.to_numpy()
    assert all(np.array_equal(number_by_size(row), row) for row in numbered)


def test_what_fails_after_the_fit_leaves_the_saved_fit_and_json_written(
    tmp_path, edge_file, capsys, monkeypatch
):
    def no_memory(*args):
        raise MemoryError

    monkeypatch.setattr(cli, "_report", no_memory)
    out, saved = tmp_path / "fit.json", tmp_path / "fit.npz"
    status = cli.main(["fit", str(edge_file), *SCHEDULE, "--out", str(out), "--save", str(saved)])
    assert status == 1
    assert capsys.readouterr().err == "vorn: error: out of memory\n"
    assert vorn.load(saved).nodes and json.loads(out.read_text())["mdl_partition"]


def test_a_terminal_that_cannot_show_a_name_gets_it_escaped(tmp_path):
    edges = tmp_path / "names.csv"
    edges.write_text("Ωmega,bob,1\nbob,cy,1\ncy,Ωmega,1\n", encoding="utf-8")
    saved = tmp_path / "fit.npz"
    run = subprocess.run(
        [sys.executable, "-m", "vorn", "fit", str(edges), *SCHEDULE, "--save", str(saved)],
        capture_output=True,
        env={**os.environ, "PYTHONIOENCODING": "latin-1"},
        check=False,
    )
    assert run.returncode == 0, run.stderr
    assert b"\\u03a9mega" in run.stdout and saved.exists()


def test_weights_that_overflow_once_scaled_are_one_error_line(tmp_path, edge_file, capsys):
    status = cli.main(["fit", str(edge_file), *SCHEDULE, "--weight-scale", "1e308"])
    assert status == 1
    error = capsys.readouterr().err
    assert error.startswith("vorn: error: the edges between") and "weight_scale" in error
    assert len(error.splitlines()) == 1


def _grouping(partition: dict) -> set[frozenset]:
    groups: dict = {}
    for node, group in partition.items():
        groups.setdefault(group, set()).add(node)
    return {frozenset(members) for members in groups.values()}


@pytest.mark.parametrize(
    "option, target, message",
    [
        (
            "--out",
            "missing-folder/fit.json",
            r"--out .*fit.json cannot be written: No such file or directory",
        ),
        ("--save", ".", "--save . is a folder"),
        ("--plot", "fit.xyz", r"cannot write plots as \.xyz: use one of .*\.png"),
        ("--plot", "missing-folder/fit.png", "--plot .*cannot be written"),
        ("--save", "/dev/null", "--save /dev/null is not a regular file"),
        ("--out", "friends.csv", "--out friends.csv is the input file .*friends.csv; give another path"),
    ],
)
def test_bad_outputs_are_refused_before_the_fit(
    tmp_path, fit_must_not_run, edge_file, capsys, option, target, message
):
    started = time.monotonic()
    status = cli.main(["fit", str(edge_file), *SCHEDULE, option, target])
    assert time.monotonic() - started < 1.0
    assert status == 1
    error = capsys.readouterr().err
    assert error.startswith("vorn: error: ") and re.search(message, error)
    assert sorted(path.name for path in tmp_path.iterdir()) == ["friends.csv"]


@pytest.mark.parametrize(
    "labels, extra, message",
    [
        (None, [], "absent.csv: No such file or directory"),
        ("ann;L\nbob;R\n", [], r"line 1: expected a node and a label column.*pass --compare-delimiter ';'"),
        ("ann,L\nbob\n", [], "line 2: expected 2 fields, as on line 1, found 1"),
        ("xx,L\nyy,R\n", [], "gives a label for none of the graph's nodes: its first node is 'xx'"),
        ("ann,L\nbob,L\nann,R\n", [], "line 3: node 'ann' labelled 'R', but 'L' before"),
        ("ann,L\n", ["--compare-delimiter", "ab"], "the delimiter must be one character"),
    ],
)
def test_bad_compare_files_are_refused_before_the_fit(
    tmp_path, fit_must_not_run, edge_file, capsys, labels, extra, message
):
    path = tmp_path / ("absent.csv" if labels is None else "teams.csv")
    if labels is not None:
        path.write_text(labels)
    outputs = ["--out", "fit.json", "--save", "fit.npz"]
    assert cli.main(["fit", str(edge_file), *SCHEDULE, *outputs, "--compare", str(path), *extra]) == 1
    error = capsys.readouterr().err
    assert error.startswith("vorn: error: ") and re.search(message, error)
    assert not (tmp_path / "fit.json").exists() and not (tmp_path / "fit.npz").exists()


def test_compare_after_a_fit_without_samples_scores_the_mdl_partition(tmp_path, edge_file, capsys):
    labels, out = tmp_path / "teams.csv", tmp_path / "fit.json"
    labels.write_text("ann,L\nbob,L\ncy,L\ndee,L\neve,R\nfay,R\ngus,R\nhal,R\n")
    assert (
        cli.main(
            [
                "fit",
                str(edge_file),
                "--samples",
                "0",
                "--weights",
                "count",
                "--compare",
                str(labels),
                "--out",
                str(out),
            ]
        )
        == 0
    )
    screen = capsys.readouterr().out
    assert "it labels 8 of the graph's 8 nodes (100%)" in screen and "without a label" not in screen
    assert (
        re.search(r"^  MDL partition +1\.000 +1\.000$", screen, re.M)
        and "Consensus partition  " not in screen
    )
    scores = json.loads(out.read_text())["comparison"]["scores"]
    assert scores == {"mdl": {"adjusted_rand_index": 1.0, "normalized_mutual_information": 1.0}}


def test_existing_output_file_is_left_alone_until_written(tmp_path, monkeypatch, edge_file):
    out = tmp_path / "fit.json"
    out.write_text("old")
    cli._check_writable("--out", out, [])
    assert out.read_text() == "old"
