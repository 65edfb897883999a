import json
import re
import time

import pytest

import vorn
from vorn import cli

SCHEDULE = ["--chains", "2", "--samples", "6", "--sweeps", "2", "--burn", "3", "--seed", "5", "--no-progress"]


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
    ],
)
def test_bad_outputs_are_refused_before_the_fit(
    tmp_path, monkeypatch, edge_file, capsys, option, target, message
):
    def no_fit(*args, **kwargs):
        raise AssertionError("the fit ran")

    monkeypatch.setattr(cli, "fit", no_fit)
    monkeypatch.chdir(tmp_path)
    started = time.monotonic()
    status = cli.main(["fit", str(edge_file), *SCHEDULE, option, target])
    assert time.monotonic() - started < 1.0
    assert status == 1
    error = capsys.readouterr().err
    assert error.startswith("vorn: error: ") and re.search(message, error)
    assert sorted(path.name for path in tmp_path.iterdir()) == ["friends.csv"]


def test_existing_output_file_is_left_alone_until_written(tmp_path, monkeypatch, edge_file):
    out = tmp_path / "fit.json"
    out.write_text("old")
    cli._check_writable("--out", out)
    assert out.read_text() == "old"
