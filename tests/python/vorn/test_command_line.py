import gzip
import io
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys

import networkx as nx
import pandas as pd
import pytest

import vorn
from vorn import cli
from vorn.agreement import adjusted_rand_index, normalized_mutual_information
from vorn.edge_files import EdgeFileError, read_edge_file

# Weights as counts, as the native module reads them.
SCHEDULE = [
    "--chains",
    "2",
    "--samples",
    "6",
    "--sweeps",
    "2",
    "--burn",
    "3",
    "--seed",
    "5",
    "--weights",
    "count",
]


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
    assert "sweeps" not in run.stderr  # no progress line off a terminal

    written = json.loads(out.read_text())
    same = vorn.fit(
        labelled_rows, chains=2, samples=6, sweeps=2, burn=3, seed=5, progress=False, weights="count"
    )
    for name in ("mdl", "consensus"):
        partition = getattr(same, f"{name}_partition")
        # The same partition, its groups numbered 1, 2, ... from the largest down.
        renumbered = written[f"{name}_partition"]
        assert partition.groupby(list(renumbered.values())).nunique().eq(1).all()
        sizes = written["group_sizes"][name]
        assert sizes == sorted(partition.value_counts().tolist(), reverse=True)
        assert [list(renumbered.values()).count(g) for g in range(1, len(sizes) + 1)] == sizes
        assert written["modularity"][name] == pytest.approx(
            nx.community.modularity(
                nx.Graph([(u, v, {"weight": w}) for u, v, w in labelled_rows]),
                partition.groupby(partition).groups.values(),
            )
        )
        title = "MDL" if name == "mdl" else "Consensus"
        shown = re.search(rf"{title} partition: \d+ groups?, modularity (-?[\d.]+)", run.stdout)
        assert float(shown.group(1)) == pytest.approx(written["modularity"][name], abs=5e-4)
    assert written["summary"] == same.summary and written["mdl_value"] == same.mdl_value
    assert written["version"] == vorn.__version__ and 0 < written["run_time_seconds"] < 120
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
        "weight_scale": 1.0,
        "weights": "count",
        "weight_candidates": None,
        "num_groups": None,
        "until_agreement": False,
        "stopped_by": None,
        "time_limit": None,
    }
    assert set(written["diagnostics"]) == {"description_length", "num_groups"}
    assert plot.read_bytes().startswith(b"\x89PNG\r\n\x1a\n") and plot.stat().st_size > 10_000


def test_default_schedule_says_how_it_ended_and_time_limit_needs_it(tmp_path, named_csv):
    run = run_vorn("fit", named_csv, "--no-progress", "--time-limit", "60", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert re.search(r"The chains agreed after [\d,]+ sweeps each\.", run.stdout)
    assert "warning" not in run.stderr
    refused = run_vorn("fit", named_csv, "--samples", "5", "--time-limit", "60", cwd=tmp_path)
    assert refused.returncode == 1 and "time_limit applies" in refused.stderr


def test_help_explains_every_model_the_schedule_and_the_weights(tmp_path):
    run = run_vorn("fit", "--help", cwd=tmp_path)
    assert run.returncode == 0
    text = " ".join(run.stdout.split())
    for name in (
        "vorn",
        "general_canonical",
        "general_unified",
        "simple_vorn",
        "general_vorn",
        "hybrid_vorn",
        "planted_partition",
        "traditional_SBM",
        "traditional_DCSBM",
        "traditional_GDCSBM",
        "microcanonical_SBM",
        "microcanonical_DCSBM",
    ):
        assert re.search(rf"\b{name}\b", text), name
    assert "(also traditional_DCSBM, microcanonical_SBM, microcanonical_DCSBM)" in text
    assert "on for every model unless --no-degree-correction is given" in text
    assert "--thinning - 1 more sweeps" in text and "--burn warm-up sweeps, which are not recorded" in text
    assert "Weights are edge counts" in text and "--weight-scale" in text
    assert "taken as a header, and the skipped line is shown" in text and "refused until --header" in text
    assert vorn.fit.__doc__.count("- ") >= 6 and "traditional_GDCSBM" in vorn.fit.__doc__


def test_summary_of_a_graph_too_small_to_choose(tmp_path):
    """One edge: no convergence warning; a quantity held constant shows an R-hat of "–"."""
    path = tmp_path / "one.csv"
    path.write_text("a,b\n")
    run = run_vorn("fit", path, *SCHEDULE, "--no-progress", "--num-groups", "1", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    assert "2 nodes, 1 edge\n" in run.stdout and "MDL partition: 1 group, modularity 0.000" in run.stdout
    assert "group 1 (2 nodes): a, b" in run.stdout
    assert re.search(r"num_groups +– +–", run.stdout)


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
        ("a,b,1\n", ["--delimiter", "abc"], "the delimiter must be one character"),
        ("a;b;1\nb;c;1\n", [], "line 1: expected two node columns.*pass --delimiter ';'"),
        ("a,b,0.4\nb,c,0.3\n", [], r"every edge weight rounds to 0.*--unweighted.*--weight-scale 3.33"),
        ("a,b,1\n", ["--num-groups", "many"], "--num-groups takes a whole number K, not 'many'"),
        ("a,b,1\nb,c,1\n", ["--num-groups", "1:2"], "cannot keep the number of groups between 1 and 2"),
    ],
)
def test_errors_end_with_a_message_and_status_1(tmp_path, content, extra, message):
    path = tmp_path / "edges.csv"
    path.write_text(content)
    run = run_vorn("fit", path, *SCHEDULE, "--no-progress", *extra, cwd=tmp_path)
    assert run.returncode == 1
    assert run.stderr.startswith("vorn: error: ") and re.search(message, run.stderr)


def test_ctrl_c_ends_with_one_line_and_status_130(tmp_path):
    path = tmp_path / "ring.csv"
    path.write_text("".join(f"{i},{(i + 1) % 300}\n" for i in range(300)))
    # Standard error on a terminal, where the progress line is drawn.
    reader, terminal = pty.openpty()
    child = subprocess.Popen(
        [sys.executable, "-m", "vorn", "fit", path, "--burn", "1000000"],
        cwd=tmp_path,
        stdout=subprocess.PIPE,
        stderr=terminal,
        # A background shell may start children with SIGINT ignored.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    os.close(terminal)
    try:
        seen = b""
        while b"sweeps per chain" not in seen:  # the chains are running
            seen += _read_terminal(reader)
        child.send_signal(signal.SIGINT)
        out = child.communicate(timeout=30)[0]
        while chunk := _read_terminal(reader):
            seen += chunk
    finally:
        child.kill()
        child.wait()
        os.close(reader)
    assert child.returncode == 130
    assert out == b""
    shown = seen.decode()
    assert "Traceback" not in shown and shown.splitlines()[-1] == "vorn: interrupted"
    assert re.search(r"Warm-up +\d+ / 1000000 sweeps per chain \[  0%\]  elapsed [\d:]+, interrupted", shown)


def _read_terminal(reader: int) -> bytes:
    """What the child wrote to the terminal since, b"" once it is closed."""
    if not select.select([reader], [], [], 30)[0]:
        raise TimeoutError("the child wrote nothing to its terminal for 30 s")
    try:
        return os.read(reader, 4096)
    except OSError:  # the child's end is closed
        return b""


def test_missing_file_and_bad_usage(tmp_path):
    run = run_vorn("fit", tmp_path / "absent.csv", cwd=tmp_path)
    assert run.returncode == 1 and "vorn: error:" in run.stderr and "absent.csv" in run.stderr
    assert run_vorn("fit", cwd=tmp_path).returncode == 2
    assert run_vorn("fit", "x.csv", "--chains", "two", cwd=tmp_path).returncode == 2


@pytest.mark.parametrize(
    "content, options, rows, header",
    [
        ("source,target\n1,2\n2,3\n", {}, [(1, 2), (2, 3)], (1, "source,target")),
        ("1,2\n2,3\n", {}, [(1, 2), (2, 3)], None),
        ("-1,2\n2,3\n", {}, [(-1, 2), (2, 3)], None),
        ("u\tv\tw\nx\ty\t2.5\n", {}, [("x", "y", 2.5)], (1, "u\tv\tw")),
        ("x,y,2.5\ny,z,1\n", {}, [("x", "y", 2.5), ("y", "z", 1.0)], None),
        ("from,to\nann,bob\n", {}, [("ann", "bob")], (1, "from,to")),
        # A name found again makes the first line an edge; a lone line is one too.
        ("person,friend\nfriend,cy\n", {}, [("person", "friend"), ("friend", "cy")], None),
        ("ann,bob\n", {}, [("ann", "bob")], None),
        ("ann,bob\ncy,dee\n", {"header": False}, [("ann", "bob"), ("cy", "dee")], None),
        ("ann,bob\ncy,dee\n", {"header": True}, [("cy", "dee")], (1, "ann,bob")),
        # A header given by hand need not have the columns of the edges.
        ("node one,node two\n1,2,3\n", {"header": True}, [(1, 2, 3.0)], (1, "node one,node two")),
        (
            "# a comment\n\n% another\nsrc dst w\n1 2 3\n 2   3 4\n",
            {},
            [(1, 2, 3.0), (2, 3, 4.0)],
            (4, "src dst w"),
        ),
        ('"New York";"Paris";3\n', {"delimiter": ";"}, [("New York", "Paris", 3.0)], None),
        ("a,7\nb,8\n", {}, [("a", "7"), ("b", "8")], None),
        # Only plain whole numbers become integers: "007" and "7" stay two nodes.
        ("007,7\n7,8\n", {}, [("007", "7"), ("7", "8")], None),
    ],
)
def test_reading_edge_files(tmp_path, content, options, rows, header):
    path = tmp_path / "edges.txt"
    path.write_text(content)
    edges = read_edge_file(path, **options)
    assert edges.rows == rows and edges.header == header and edges.name == str(path)


def test_gzip_files_and_standard_input(tmp_path, monkeypatch):
    content = "source,target,weight\na,b,2\nb,c,1\n"
    packed = gzip.compress(content.encode())
    (tmp_path / "edges.csv").write_text(content)
    (tmp_path / "edges.csv.gz").write_bytes(packed)
    (tmp_path / "edges.data").write_bytes(packed)  # gzip found by its content alone
    expected = read_edge_file(tmp_path / "edges.csv").rows
    assert expected == [("a", "b", 2.0), ("b", "c", 1.0)]
    for name in ("edges.csv.gz", "edges.data"):
        assert read_edge_file(tmp_path / name).rows == expected
    for data in (content.encode(), packed):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(data)))
        edges = read_edge_file("-")
        assert edges.rows == expected and edges.name == "standard input"


@pytest.mark.parametrize(
    "name, content, message",
    [
        ("edges.csv", "", "no edges found$"),
        ("edges.csv", "# only a comment\n", "no edges found$"),
        ("edges.csv", "source,target\n", "no edges found after the header line 1$"),
        ("edges.csv", "lonely\n", "line 1: expected two node columns"),
        ("edges.csv", "a,b,1\nc,d\n", "line 2: expected 3 fields, as on line 1, found 2"),
        # A first line without weights does not hide the weights of the others.
        ("edges.csv", "a,b\nb,c,2\nc,a,1\n", "line 2: expected 2 fields, as on line 1, found 3"),
        (
            "edges.csv",
            "a,b,3kg\nb,c,2\nc,a,1\n",
            "line 1: weight '3kg' is not a number; if this line names the columns, pass --header$",
        ),
        ("edges.csv", "a\tb\t\nb\tc\t2\n", "line 1: weight '' is not a number"),
        ("edges.csv", "a,b,1\nb,c,heavy\n", "line 2: weight 'heavy' is not a number$"),
        # A word for a weight, on a line whose nodes have other edges, is no header.
        ("edges.csv", "a,b,heavy\nb,c,1\n", "line 1: weight 'heavy' is not a number; if this line names"),
        (
            "edges.csv",
            "person1,person2\nann,bob\ncy,dee\n",
            "line 1: cannot tell whether 'person1,person2' names the columns or is an edge.*--header.*--no-header",
        ),
        ("edges.csv", 'a,"b\nb,c\n', "line 1: a quoted field is not closed on its line"),
        ("edges.csv", b"a,b\n\xe9,c\n", "line 2: byte 0xe9 is not UTF-8 text"),
        ("edges.csv.gz", "a,b,1\n", "not a readable gzip file"),
        ("edges.csv.gz", gzip.compress(b"a,b,1\n")[:-5], "not a readable gzip file"),
        ("absent.csv", None, "No such file or directory"),
        # One endless line (a field beyond the csv module's limit too) is refused, not read on.
        ("edges.csv", "a,b,1\nc," + "x" * 200_000 + ",1\n", "line 2: longer than 128 KiB"),
        ("edges.csv.gz", gzip.compress(b"a,b,1\n" + b"\0" * 300_000), "line 2: longer than 128 KiB"),
    ],
)
def test_unreadable_edge_files_are_named_in_the_error(tmp_path, name, content, message):
    path = tmp_path / name
    if isinstance(content, str):
        path.write_text(content)
    elif content is not None:
        path.write_bytes(content)
    with pytest.raises(EdgeFileError, match=message) as error:
        read_edge_file(path)
    assert str(error.value).startswith(str(path))


def test_a_device_is_not_read_as_an_edge_file():
    with pytest.raises(EdgeFileError, match="^/dev/zero: not a regular file"):
        read_edge_file("/dev/zero")


def test_compare_scores_both_partitions_over_the_labelled_nodes(tmp_path, named_csv):
    labels = tmp_path / "teams.tsv"
    # Tab-separated, with a header; gus and hal have no label, zed (twice) and yan are no nodes.
    labels.write_text("node\tteam\nann\tL\nbob\tL\ncy\tL\ndee\tL\neve\tR\nfay\tR\nzed\tR\nyan\tQ\nzed\tR\n")
    out = tmp_path / "fit.json"
    run = run_vorn(
        "fit", named_csv, *SCHEDULE, "--no-progress", "--compare", labels, "--out", out, cwd=tmp_path
    )
    assert run.returncode == 0, run.stderr
    for said in (
        "friends.csv: skipped header line 1: from,to,strength",
        "teams.tsv: skipped header line 1: node\tteam",
        "it labels 6 of the graph's 8 nodes (75%); the scores are over those 6 nodes.",
        "2 nodes without a label: gus, hal",
        "2 labelled names not in the graph, left out: zed, yan",
    ):
        assert said in run.stdout
    written = json.loads(out.read_text())
    reference = pd.Series(dict(zip(["ann", "bob", "cy", "dee", "eve", "fay"], "LLLLRR")))
    comparison = written["comparison"]
    assert {key: value for key, value in comparison.items() if key != "scores"} == {
        "labels": str(labels),
        "labelled_nodes": 6,
        "nodes_without_label": 2,
        "labelled_names_not_in_graph": 2,
    }
    assert set(comparison["scores"]) == {"mdl", "consensus"}
    for name, title in (("mdl", "MDL partition"), ("consensus", "Consensus partition")):
        partition = pd.Series(written[f"{name}_partition"])
        expected = [
            adjusted_rand_index(partition, reference),
            normalized_mutual_information(partition, reference),
        ]
        scores = comparison["scores"][name]
        assert [scores["adjusted_rand_index"], scores["normalized_mutual_information"]] == expected
        shown = re.search(rf"^  {title} +(-?[\d.]+) +(-?[\d.]+)$", run.stdout, re.M)
        assert [float(shown.group(1)), float(shown.group(2))] == pytest.approx(expected, abs=5e-4)
    # The table's rows are the report's MDL groups, numbered alike, over the labelled nodes.
    table = run.stdout.split("nodes per MDL group and label:")[1]
    assert re.search(r"reference +L +R$", table, re.M)
    rows = {int(g): int(a) + int(b) for g, a, b in re.findall(r"^ +(\d+) +(\d+) +(\d+)$", table, re.M)}
    labelled = pd.Series(written["mdl_partition"])[reference.index]
    assert rows == labelled.value_counts().to_dict()


def test_header_options_decide_what_the_rule_cannot(tmp_path, capsys):
    path = tmp_path / "pairs.csv"
    path.write_text("person1,person2\nann,bob\ncy,dee\n")
    schedule = [*SCHEDULE, "--no-progress"]
    assert cli.main(["fit", str(path), *schedule]) == 1
    assert "--header to skip it, or --no-header to read it as an edge" in capsys.readouterr().err
    assert cli.main(["fit", str(path), *schedule, "--no-header"]) == 0
    assert "pairs.csv: 6 nodes, 3 edges" in capsys.readouterr().out
    assert cli.main(["fit", str(path), *schedule, "--header"]) == 0
    screen = capsys.readouterr().out
    assert "pairs.csv: skipped header line 1: person1,person2" in screen and "4 nodes, 2 edges" in screen
