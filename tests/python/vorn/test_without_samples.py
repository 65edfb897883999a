"""samples=0: one chain's start lowered by the greedy descent, and no
posterior. What follows from the one partition comes back; what needs samples
is empty, NaN or refused, never a posterior made up from one partition."""

import json
import math
import warnings
from concurrent.futures import ThreadPoolExecutor

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import vorn
from vorn import _engine, cli
from vorn.agreement import adjusted_rand_index
from vorn.edge_arrays import EdgeArrays


@pytest.fixture(scope="module")
def planted():
    """Four planted groups of 50 nodes, clear enough for a start to find."""
    graph = nx.planted_partition_graph(4, 50, 0.2, 0.03, seed=3)
    truth = pd.Series({node: node // 50 for node in graph})
    return graph, truth


@pytest.fixture(scope="module")
def quick(planted):
    with warnings.catch_warnings():
        warnings.simplefilter("error", vorn.ConvergenceWarning)
        # Seed 1's start lies above the minimum beside it.
        return vorn.fit(planted[0], samples=0, seed=1, progress=False)


def test_the_start_of_one_chain_is_descended_and_finds_the_groups(planted, quick):
    graph, truth = planted
    assert not quick.sampled
    assert (quick.num_chains, quick.settings.samples) == (1, 0)
    # The one record behind the fit is chain 0's start, unswept, and the descent
    # keeps it or lowers it (and says which).
    start = _engine.fit_chains(
        200,
        quick.edge_ends,
        quick.edge_weights,
        sweeps=0,
        burn_sweeps=0,
        num_chains=1,
        samples_per_chain=1,
        seed=1,
    )
    assert quick.result.samples_df().equals(start.samples_df())
    assert quick.mdl_value <= start.mdl_value
    assert quick.mdl_descended == (quick.mdl_value < start.mdl_value)
    assert adjusted_rand_index(quick.mdl_partition, truth) > 0.95
    assert "no samples (start and descent)" in repr(quick)


def test_what_follows_from_the_one_partition_comes_back(quick):
    assert quick.consensus_partition.equals(quick.mdl_partition)
    assert sorted(len(group) for group in quick.communities) == sorted(
        quick.mdl_partition.value_counts().tolist()
    )
    assert quick.modularity["consensus"] == quick.modularity["mdl"] > 0.4
    counts = quick.block_edge_counts()
    assert len(counts) == quick.mdl_partition.nunique()
    assert quick.to_networkx().number_of_nodes() == 200


def test_a_fit_without_samples_has_no_posterior(quick):
    assert quick.samples.empty and list(quick.samples.columns[:3]) == [
        "sample_id",
        "chain_id",
        "description_length",
    ]
    assert quick.partitions.shape == (0, 200)
    summary = quick.summary
    assert summary["num_samples"] == 0
    assert all(math.isnan(value) for name, value in summary.items() if name != "num_samples")
    assert quick.diagnostics.isna().all().all()
    assert list(quick.diagnostics.index) == ["description_length", "num_groups"]


@pytest.mark.parametrize(
    "ask",
    [
        lambda fit: fit.coincidence_matrix,
        lambda fit: fit.node_certainty,
        lambda fit: fit.log_posterior_predictive([(0, 1, 1.0)]),
        lambda fit: fit.plot_description_length(),
        lambda fit: fit.plot_coincidence_matrix(),
    ],
    ids=["coincidence", "certainty", "predictive", "trace", "coincidence-plot"],
)
def test_posterior_summaries_are_refused(quick, ask):
    with pytest.raises(ValueError, match=r"no posterior samples \(samples=0\)"):
        ask(quick)


def test_saved_plotted_and_loaded_as_it_was(tmp_path, quick):
    quick.save_plots(tmp_path / "quick.png")
    assert (tmp_path / "quick.png").stat().st_size > 0
    quick.save(tmp_path / "quick.npz")
    loaded = vorn.load(tmp_path / "quick.npz")
    assert not loaded.sampled and loaded.samples.empty
    assert loaded.mdl_partition.equals(quick.mdl_partition) and loaded.mdl_value == quick.mdl_value


def test_an_executor_runs_the_same_start(planted, quick):
    with ThreadPoolExecutor(1) as executor:
        remote = vorn.fit(planted[0], samples=0, seed=1, progress=False, executor=executor)
    assert not remote.sampled and remote.result is None
    assert remote.mdl_partition.equals(quick.mdl_partition) and remote.mdl_value == quick.mdl_value


def test_a_fixed_group_count_and_a_given_start_are_kept(planted):
    graph, truth = planted
    fixed = vorn.fit(graph, samples=0, num_groups=3, progress=False)
    assert fixed.mdl_partition.nunique() == 3
    given = vorn.fit(graph, samples=0, initial_partition=truth.to_dict(), progress=False)
    assert adjusted_rand_index(given.mdl_partition, truth) > 0.95


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ({"engine": "fit_backend"}, "needs the merge_split engine"),
        ({"samples": -1}, "samples must be a whole number from 0"),
    ],
)
def test_refused(labelled_rows, arguments, message):
    with pytest.raises(ValueError, match=message):
        vorn.fit(labelled_rows, **{"samples": 0, "progress": False, **arguments})


def test_only_the_merge_split_moves_record_without_sweeping():
    start = [0, 0, 1, 1, 2]
    edges = EdgeArrays(np.array([[0, 1], [2, 3], [3, 4]], dtype=np.int64), np.ones(3))
    schedule = dict(sweeps=0, burn_sweeps=0, num_chains=1, samples_per_chain=2, initial_partition=start)
    result = _engine.fit_chains(5, edges.ends, edges.weights, **schedule)
    # No sweep before the first record: the given start itself.
    assert result.samples_df().filter(like="node_").iloc[0].tolist() == start
    with pytest.raises(ValueError, match="invalid MCMC schedule parameters"):
        _engine.fit_chains(5, edges.ends, edges.weights, moves="fit_backend", **schedule)


def test_command_line(tmp_path, labelled_rows, capsys):
    path = tmp_path / "friends.csv"
    path.write_text("".join(f"{u},{v},{w:g}\n" for u, v, w in labelled_rows))
    out = tmp_path / "quick.json"
    assert cli.main(["fit", str(path), "--samples", "0", "--no-progress", "--out", str(out)]) == 0
    printed = capsys.readouterr()
    assert "no samples: the start and the descent only" in printed.out
    assert "Consensus partition" not in printed.out and "R-hat" not in printed.out
    assert "warning" not in printed.err
    written = json.loads(out.read_text())
    assert written["settings"]["samples"] == 0 and written["summary"]["num_samples"] == 0
    assert written["consensus_partition"] is None and written["node_certainty"] is None
    assert set(written["mdl_partition"]) == {"ann", "bob", "cy", "dee", "eve", "fay", "gus", "hal"}
