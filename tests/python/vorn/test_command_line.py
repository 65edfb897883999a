import json
import re
import subprocess
import sys

import pytest

import vorn
from vorn.edge_files import EdgeFileError, read_edge_file

SCHEDULE = ["--chains", "2", "--samples", "6", "--sweeps", "2", "--burn", "3", "--seed", "5"]


def run_vorn(*arguments, cwd):
    return subprocess.run(
        [sys.executable, "-m", "vorn", *map(str, arguments)],
        cwd=cwd,
        capture_output=True,
        text=True,
        timeout=120,
    )


@pytest.fixture
def named_csv(tmp_path, labelled_rows):
    path = tmp_path / "friends.csv"
    path.write_text("from,to,strength\n" + "".join(f"{u},{v},{w:g}\n" for u, v, w in labelled_rows))
    return path


def test_fit_end_to_end(tmp_path, named_csv, labelled_rows):
    out, plot = tmp_path / "result.json", tmp_path / "fit.png"
    run = run_vorn("fit", named_csv, *SCHEDULE, "--out", out, "--plot", plot, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "friends.csv: 8 nodes, 13 edges" in run.stdout
    for heading in ("Model vorn, 2 chains x 6 samples", "MDL partition:", "Consensus partition:", "R-hat"):
        assert heading in run.stdout
    assert "Sampling" in run.stderr  # the progress bar

    written = json.loads(out.read_text())
    same = vorn.fit(labelled_rows, chains=2, samples=6, sweeps=2, burn=3, seed=5, progress=False)
    assert written["mdl_partition"] == same.mdl_partition.to_dict()
    assert written["consensus_partition"] == same.consensus_partition.to_dict()
    assert written["summary"] == same.summary and written["mdl_value"] == same.mdl_value
    assert written["settings"] == {
        "model": "vorn",
        "engine": "merge_split",
        "chains": 2,
        "samples": 6,
        "sweeps": 2,
        "burn": 3,
        "thinning": 1,
        "seed": 5,
        "degree_correction": True,
    }
    assert set(written["diagnostics"]) == {"description_length", "num_groups"}
    assert plot.read_bytes().startswith(b"\x89PNG\r\n\x1a\n") and plot.stat().st_size > 10_000


def test_quiet_run_on_a_headerless_tsv(tmp_path):
    path = tmp_path / "ring.tsv"
    path.write_text("".join(f"{i}\t{(i + 1) % 6}\t1\n" for i in range(6)))
    run = run_vorn("fit", path, *SCHEDULE, "--no-progress", "--model", "planted_partition", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "6 nodes, 6 edges" in run.stdout and "Model planted_partition" in run.stdout
    assert "Sampling" not in run.stderr


@pytest.mark.parametrize(
    "content, extra, message",
    [
        ("a,b,1\nb,c,heavy\n", [], "line 2: weight 'heavy' is not a number"),
        ("a,b,1\nb,c,-2\n", [], r"edge \('b', 'c'\) has weight -2.0"),
        ("a,b,1\n", ["--model", "nonsense"], "unknown model 'nonsense'"),
        ("a,b,1\n", ["--chains", "0"], "chains must be a whole number"),
    ],
)
def test_errors_end_with_a_message_and_status_1(tmp_path, content, extra, message):
    path = tmp_path / "edges.csv"
    path.write_text(content)
    run = run_vorn("fit", path, *SCHEDULE, "--no-progress", *extra, cwd=tmp_path)
    assert run.returncode == 1
    assert run.stderr.startswith("vorn: error: ") and re.search(message, run.stderr)


def test_missing_file_and_bad_usage(tmp_path):
    run = run_vorn("fit", tmp_path / "absent.csv", cwd=tmp_path)
    assert run.returncode == 1 and "vorn: error:" in run.stderr and "absent.csv" in run.stderr
    assert run_vorn("fit", cwd=tmp_path).returncode == 2
    assert run_vorn("fit", "x.csv", "--chains", "two", cwd=tmp_path).returncode == 2


@pytest.mark.parametrize(
    "content, options, rows",
    [
        ("source,target\n1,2\n2,3\n", {}, [(1, 2), (2, 3)]),
        ("1,2\n2,3\n", {}, [(1, 2), (2, 3)]),
        ("u\tv\tw\nx\ty\t2.5\n", {}, [("x", "y", 2.5)]),
        ("x,y,2.5\ny,z,1\n", {}, [("x", "y", 2.5), ("y", "z", 1.0)]),
        ("from,to\nann,bob\n", {}, [("ann", "bob")]),
        ("ann,bob\ncy,dee\n", {}, [("ann", "bob"), ("cy", "dee")]),
        ("ann,bob\ncy,dee\n", {"header": True}, [("cy", "dee")]),
        ("# a comment\n\n% another\n1 2 3\n 2   3 4 extra\n", {}, [(1, 2, 3.0), (2, 3, 4.0)]),
        ('"New York";"Paris";3\n', {"delimiter": ";"}, [("New York", "Paris", 3.0)]),
        ("a,7\nb,8\n", {}, [("a", "7"), ("b", "8")]),
    ],
)
def test_reading_edge_files(tmp_path, content, options, rows):
    path = tmp_path / "edges.txt"
    path.write_text(content)
    assert read_edge_file(path, **options) == rows


@pytest.mark.parametrize(
    "content, message",
    [
        ("", "no edges found"),
        ("# only a comment\n", "no edges found"),
        ("lonely\n", "line 1: expected two node columns"),
        ("a,b,1\nc,d\n", "line 2: expected 3 fields, found 2"),
    ],
)
def test_unreadable_edge_files(tmp_path, content, message):
    path = tmp_path / "edges.csv"
    path.write_text(content)
    with pytest.raises(EdgeFileError, match=message):
        read_edge_file(path)


def test_compare_prints_the_agreement_with_known_labels(tmp_path, named_csv):
    labels = tmp_path / "teams.csv"
    labels.write_text("node,team\nann,L\nbob,L\ncy,L\ndee,L\neve,R\nfay,R\ngus,R\nhal,R\nzed,R\n")
    run = run_vorn("fit", named_csv, *SCHEDULE, "--no-progress", "--compare", labels, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    found = re.search(r"Agreement of the MDL partition with .*teams\.csv: adjusted Rand index (-?[0-9.]+)", run.stdout)
    assert found and -1.0 <= float(found.group(1)) <= 1.0
    assert re.search(r"reference +L +R", run.stdout)  # the table, the unknown node "zed" left out
    unknown = tmp_path / "unknown.csv"
    unknown.write_text("node,team\nxx,L\n")
    run = run_vorn("fit", named_csv, *SCHEDULE, "--no-progress", "--compare", unknown, cwd=tmp_path)
    assert run.returncode == 1 and "gives a label for none of the graph's nodes" in run.stderr
