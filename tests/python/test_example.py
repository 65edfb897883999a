import csv
import re
import runpy
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "examples" / "karate_club.py"


def load_example():
    # Run the script as a library: its main guard keeps the fit from starting.
    return SimpleNamespace(**runpy.run_path(str(SCRIPT)))


def test_shipped_karate_club_data():
    example = load_example()
    edges = example.read_edges(ROOT / "data" / "karate_club.csv")
    factions = example.read_factions(ROOT / "data" / "karate_club_factions.csv")
    assert len(edges) == 78
    assert len({(min(u, v), max(u, v)) for u, v, _ in edges}) == 78
    assert {node for u, v, _ in edges for node in (u, v)} == set(range(34))
    assert all(w > 0 for _, _, w in edges)
    assert len(factions) == 34 and sorted(set(factions)) == ["Mr. Hi", "Officer"]
    with open(ROOT / "data" / "karate_club_factions.csv", newline="") as f:
        assert [int(row["node"]) for row in csv.DictReader(f)] == list(range(34))


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ([0, 0, 1, 1], [5, 5, 2, 2], 1.0),
        ([0, 0, 1, 1], [0, 0, 1, 2], 4 / 7),
        ([0, 0, 1, 1], [0, 1, 0, 1], -0.5),
        ([0, 0, 0, 0], [0, 0, 0, 0], 1.0),
        (["x", "x", "y", "y", "y"], [1, 1, 1, 2, 2], 1 / 6),
    ],
)
def test_adjusted_rand_index(a, b, expected):
    ari = load_example().adjusted_rand_index
    assert ari(a, b) == pytest.approx(expected)
    assert ari(b, a) == pytest.approx(expected)


def test_example_runs_and_reports_the_agreement_with_the_factions():
    run = subprocess.run(
        [sys.executable, str(SCRIPT)], capture_output=True, text=True, timeout=120, cwd=ROOT / "tests"
    )
    assert run.returncode == 0, run.stderr
    for heading in (
        "Summary:",
        "MDL partition",
        "Consensus partition",
        "Adjusted Rand index against the two factions:",
    ):
        assert heading in run.stdout
    scores = re.findall(r"(?:MDL|consensus) partition: +(-?\d+\.\d+)", run.stdout)
    assert len(scores) == 2 and all(-1.0 <= float(s) <= 1.0 for s in scores)
    assert "Sampling:" in run.stderr  # the progress display
