"""Inputs that once made the package allocate far beyond their own size (the
square of the nodes, or the nodes a matrix's shape claims), each run in a
child whose address space is capped (child_runner.MEMORY_LIMIT, 4 GiB): what
used to need gigabytes now ends in a few hundred megabytes, or in a clear
exception before anything large is allocated."""

import pytest
from child_runner import SANITIZED, run_alone

pytestmark = pytest.mark.skipif(SANITIZED, reason="needs the plain build's memory cap")

# Seconds a case may run before it is interrupted as hung.
BUDGET = 300

# A ring of 24 000 nodes fitted with one group per node: a nodes x groups or
# groups x groups array of float64 would take 4.6 GB, beyond the cap.
RING = """
import warnings
import vorn
warnings.simplefilter("ignore", vorn.ConvergenceWarning)
n = 24_000
"""
# The whole report: summary, certainty, the comparison with 12 000 labels, JSON, plots and file.
ONE_GROUP_PER_NODE_REPORT = """
import contextlib, io, os
from vorn import cli
folder = {folder!r}
with open(os.path.join(folder, "ring.csv"), "w") as edges:
    edges.writelines(f"{{i}},{{(i + 1) % n}}\\n" for i in range(n))
with open(os.path.join(folder, "pairs.csv"), "w") as labels:
    labels.writelines(f"{{i}},{{i // 2}}\\n" for i in range(n))
arguments = ["fit", "ring.csv", "--num-groups", str(n), "--samples", "2", "--sweeps", "1", "--burn", "0"]
arguments += ["--no-progress", "--compare", "pairs.csv", "--out", "ring.json", "--plot", "ring.png", "--save", "ring.npz"]
os.chdir(folder)
with contextlib.redirect_stdout(io.StringIO()) as screen:
    assert cli.main(arguments) == 0
assert "nodes per MDL group and label: not shown" in screen.getvalue()
"""
ONE_GROUP_PER_NODE_ON_AN_EXECUTOR = """
from concurrent.futures import ThreadPoolExecutor
ring = np.column_stack([np.arange(n), (np.arange(n) + 1) % n])
fit = vorn.fit(ring, num_groups=n, samples=2, sweeps=1, burn=0, progress=False, executor=ThreadPoolExecutor(2))
assert fit.consensus_partition.nunique() == n and fit.partitions.shape == (4, n)
assert len(fit.samples) == 4 and fit.summary["mean_num_groups"] == n
assert fit.node_certainty.between(0, 1).all() and len(fit.communities) == n
fit.modularity, repr(fit), fit._repr_html_(), fit.coincidence_of([0, 1, 2])
for table in (
    lambda: fit.group_coincidence_matrix,
    lambda: fit.block_edge_counts(),
    lambda: fit.log_posterior_predictive([(0, 1)]),
):
    try:
        table()
    except ValueError as error:
        assert "5000 groups" in str(error), error
    else:
        raise AssertionError("a table of 24 000 x 24 000 groups was built")
"""


@pytest.mark.parametrize(
    "case", [ONE_GROUP_PER_NODE_REPORT, ONE_GROUP_PER_NODE_ON_AN_EXECUTOR], ids=["report", "executor"]
)
def test_summaries_of_a_fit_with_one_group_per_node(tmp_path, case):
    outcome = run_alone(RING + case.format(folder=str(tmp_path)), budget=BUDGET)
    assert outcome.returned, outcome.describe()


# A sparse adjacency matrix whose shape claims n nodes, with one edge.
ONE_EDGE = """
import scipy.sparse
import vorn
def one_edge(n, form="coo"):
    return scipy.sparse.coo_array(([1.0, 1.0], ([0, 1], [1, 0])), shape=(n, n)).asformat(form)
"""
KARATE = "import networkx; fit = vorn.fit(networkx.karate_club_graph(), samples=2, burn=1, progress=False)\n"


@pytest.mark.parametrize(
    "code, exception, message",
    [
        # Beyond what a node position can hold: refused before anything is read.
        ("vorn.fit(one_edge(2**40))", "ValueError", "more than a fit can number (at most 2147483647)"),
        ("vorn.from_adjacency(one_edge(2**31))", "ValueError", "more than a fit can number"),
        # Numbered, but its nodes alone would need more than any machine has:
        # refused before they are listed.
        (
            "vorn.fit(one_edge(10**9))",
            "MemoryError",
            "the graph has 1000000000 nodes (isolated ones included)",
        ),
        (
            "vorn.fit(vorn.from_adjacency(one_edge(2**31 - 1)))",
            "MemoryError",
            "the graph has 2147483647 nodes",
        ),
        # Read in its entries alone, as the graph, test edges or pairs.
        ("g = vorn.from_adjacency(one_edge(60_000, 'csr'))\nassert len(g.nodes) == 60_000", None, ""),
        (KARATE + "fit.log_posterior_predictive(one_edge(10**9))", None, ""),
        (KARATE + "fit.score_pairs(one_edge(10**8, 'csc'))", None, ""),
        # Isolated nodes are nodes of the graph.
        ("assert len(vorn.fit(one_edge(5000), samples=2, burn=1, progress=False).nodes) == 5000", None, ""),
    ],
)
def test_a_sparse_matrix_of_huge_shape_and_one_edge(code, exception, message):
    outcome = run_alone(ONE_EDGE + code, budget=BUDGET)
    if exception is None:
        assert outcome.returned, outcome.describe()
    else:
        assert outcome.exception == exception and message in outcome.message, outcome.describe()


# Eight nodes, three million rows: memory follows the rows, never the counts
# their weights add up to, which are refused past what 32 bits can count.
HEAVY_ROWS = """
import resource, warnings
import vorn
warnings.simplefilter("ignore")
ends = np.tile(np.array([[0, 1], [2, 3], [4, 4], [5, 6], [7, 0]]), (600_000, 1))
rows = np.column_stack([ends, np.full(len(ends), {weight})])

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

allowed = peak() + 8 * rows.nbytes
for fit in (
    lambda: _engine.fit_chains(8, ends, rows[:, 2].copy(), sweeps=1, burn_sweeps=0, num_chains=1),
    # The count reading: "auto" fits equal weights as the unweighted graph.
    lambda: vorn.fit(rows, samples=2, sweeps=1, burn=0, chains=1, progress=False, weights="count"),
):
    try:
        fit()
    except ValueError as error:
        assert "sum to more than 2147483647" in str(error), error
        was_refused = True
    else:
        was_refused = False
    assert was_refused == {refused}, "refused" if was_refused else "fitted"
assert peak() < allowed, (peak(), allowed)
"""


# 350 per row makes 2.1e9 edge ends, just within 32 bits; 400 makes 2.4e9.
@pytest.mark.parametrize("weight, refused", [(1.0, False), (350.0, False), (400.0, True)])
def test_a_few_nodes_with_millions_of_heavy_rows(weight, refused):
    outcome = run_alone(HEAVY_ROWS.format(weight=weight, refused=refused), budget=BUDGET)
    assert outcome.returned, outcome.describe()
