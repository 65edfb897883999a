import math

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import vorn
from vorn import _engine, posterior, scoring
from vorn.edge_arrays import EdgeArrays
from vorn.result import number_by_size


@pytest.mark.parametrize("seed", [0, 1, 2])
def test_summaries_equal_the_native_ones_exactly(karate, seed):
    fit = vorn.fit(karate, chains=3, samples=25, sweeps=1, burn=2, seed=seed, progress=False)
    native = fit.result
    assert fit.summary == native.summary
    # The MDL partition is the best sample lowered by a descent (its own tests);
    # where the descent finds nothing lower it is that sample.
    assert fit.mdl_value <= native.mdl_value
    # The same partitions, their groups numbered by size.
    if fit.mdl_value == native.mdl_value:
        assert fit.mdl_partition.tolist() == number_by_size(native.mdl_partition).tolist()
    assert fit.consensus_partition.tolist() == number_by_size(native.consensus_partition()).tolist()
    assert np.array_equal(fit.coincidence_matrix.to_numpy(), native.coincidence_matrix())
    frame = native.samples_df()
    pd.testing.assert_frame_equal(fit.samples, frame[posterior.SAMPLE_COLUMNS])
    sampled = frame.iloc[:, len(posterior.SAMPLE_COLUMNS) :].to_numpy()
    assert np.array_equal(fit.partitions.to_numpy(), [number_by_size(labels) for labels in sampled])


def restored(partitions, lengths):
    """The native result of samples with these partitions and description
    lengths, and zeros where only the shape matters."""
    frame = pd.DataFrame({column: [0.0] * len(partitions) for column in posterior.SAMPLE_COLUMNS})
    frame["chain_id"] = 0
    frame["description_length"] = lengths
    frame["num_groups"] = [len(set(p)) for p in partitions]
    return posterior.restored_result(frame, np.array(partitions))


@pytest.mark.parametrize(
    "partitions, lengths, mdl, consensus",
    [
        # Pair fractions 2/3, 1/3, 0: losses -1/3, -1/3, 1/3, so the first sample.
        ([[0, 0, 1], [0, 0, 1], [0, 1, 1]], [3.0, 2.0, 2.0], 1, 0),
        # Equal losses between different partitions: the earliest wins.
        ([[0, 1, 1], [0, 0, 1]], [1.0, 1.0], 0, 0),
        ([[0, 1, 2, 3], [0, 0, 1, 1], [0, 0, 1, 1], [0, 0, 0, 1]], [math.nan, 1.0, 0.5, 0.5], 0, 1),
        ([[0, 1], [0, 0], [0, 0]], [2.0, math.nan, 1.0], 2, 1),
    ],
)
def test_point_summaries_of_restored_samples_and_their_tie_rules(partitions, lengths, mdl, consensus):
    result = restored(partitions, lengths)
    assert result.mdl_partition == partitions[mdl]
    assert result.consensus_partition() == partitions[consensus]


def test_summary_dict_and_coincidence_of_known_samples():
    result = restored([[0, 0, 1], [0, 0, 1], [0, 1, 1], [0, 0, 0]], [3.0, 2.0, math.nan, 4.0])
    coincidence = result.coincidence_matrix()
    assert coincidence[0, 1] == 0.75 and coincidence[1, 2] == 0.5
    assert coincidence[0, 2] == 0.25 and np.allclose(np.diag(coincidence), 1.0)
    assert np.array_equal(coincidence, coincidence.T)
    summary = result.summary
    assert summary["num_samples"] == 4 and summary["mean_num_groups"] == 1.75
    assert summary["var_num_groups"] == pytest.approx(3 / 16)
    assert math.isnan(summary["mean_description_length"]) and summary["best_description_length"] == 2.0


def test_log_mean_exp_of_parts_is_the_log_mean_over_all_samples():
    values = np.array([-3.0, -1.5, -2.25, -40.0, -0.5])
    expected = math.log(np.mean(np.exp(values)))
    parts = [(math.log(np.mean(np.exp(values[:2]))), 2), (math.log(np.mean(np.exp(values[2:]))), 3)]
    assert scoring.log_mean_exp(parts) == pytest.approx(expected, rel=1e-14)
    assert scoring.log_mean_exp([(-7.25, 4)]) == -7.25
    assert math.isnan(scoring.log_mean_exp([(-1.0, 2), (math.nan, 2)]))


def native_with_counts(fit, **schedule):
    """The native result of `fit`'s chains, run again keeping their block counts."""
    return _engine.fit_chains(
        len(fit.nodes),
        fit.edge_ends,
        fit.edge_weights,
        store_posterior_predictive_data=True,
        moves=fit.settings.engine,
        **schedule,
    )


def test_log_posterior_predictive_takes_labelled_edges(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    native = native_with_counts(fit, sweeps=2, burn_sweeps=3, num_chains=2, samples_per_chain=6)
    test = [("ann", "bob", 1.0), ("eve", "dee", 2.0)]
    position = {label: i for i, label in enumerate(fit.nodes)}
    indexed = [(position[u], position[v], w) for u, v, w in test]
    assert fit.log_posterior_predictive(test) == pytest.approx(
        native.log_posterior_predictive(indexed), rel=1e-12
    )
    assert fit.log_posterior_predictive(np.array([["ann", "bob"]]), f=0.5) == pytest.approx(
        native.log_posterior_predictive([(0, 1, 1.0)], 0.5), rel=1e-12
    )
    with pytest.raises(ValueError, match="names node 'zed', which is not in the fitted graph"):
        fit.log_posterior_predictive([("ann", "zed")])
    with pytest.raises(ValueError, match="finite, non-negative"):
        fit.log_posterior_predictive([("ann", "bob", -1)])


@pytest.mark.parametrize("engine", ["merge_split", "fit_backend"])
def test_block_counts_rebuilt_for_scoring_are_the_chains_own(monkeypatch, engine):
    """The fit keeps no block counts: scoring rebuilds each sample's from its
    partition and the training edges (self-loops and whole weights included),
    in groups of samples, and must score as the counts the chains kept."""
    rows = [(u, v, 1.0 + (u * v) % 3) for u, v in nx.karate_club_graph().edges] + [(0, 0, 2.0), (5, 5, 1.0)]
    fit = vorn.fit(rows, engine=engine, chains=2, samples=4, sweeps=1, burn=3, seed=3, progress=False)
    native = native_with_counts(fit, sweeps=1, burn_sweeps=3, num_chains=2, samples_per_chain=4, seed=3)
    stored = _engine.fit_result_arrays(native)
    partitions = fit._sampler_partitions()
    edges = EdgeArrays(fit.edge_ends, fit.edge_weights)
    sizes, counts = [], []
    for labels, groups in zip(partitions, fit.samples["num_groups"]):
        sizes.append(np.bincount(labels, minlength=groups))
        counts.append(edges.block_counts(labels, groups, dtype=np.int64).ravel())
    assert np.array_equal(np.concatenate(sizes), stored["node_counts"])
    assert np.array_equal(np.concatenate(counts), stored["edge_counts"])
    position = {label: i for i, label in enumerate(fit.nodes)}
    test = [(0, 1, 1.0), (5, 5, 2.0), (3, 30, 4.0)]
    expected = _engine.log_posterior_predictive(native, [(position[u], position[v], w) for u, v, w in test])
    for cells in (scoring.SCORED_CELLS, 1):  # all samples together, then one by one
        monkeypatch.setattr(scoring, "SCORED_CELLS", cells)
        assert fit.log_posterior_predictive(test) == pytest.approx(expected, rel=1e-12)


def test_scoring_needs_the_stored_counts(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, store_posterior_predictive_data=False, **quick)
    with pytest.raises(ValueError, match="store_posterior_predictive_data=True"):
        fit.log_posterior_predictive([("ann", "bob")])


def test_block_edge_counts_add_up_to_the_degrees(karate, quick):
    fit = vorn.fit(karate, **quick)
    for name in ("mdl", "consensus"):
        partition = getattr(fit, f"{name}_partition")
        counts = fit.block_edge_counts(name)
        assert len(counts) == partition.nunique()
        assert np.array_equal(counts.to_numpy(), counts.to_numpy().T)
        degrees = pd.Series(dict(karate.degree(weight="weight")))
        assert np.allclose(counts.sum(axis=1).to_numpy(), degrees.groupby(partition).sum().to_numpy())
        inside = sum(w for u, v, w in karate.edges(data="weight") if partition[u] == partition[v])
        assert np.trace(counts.to_numpy()) == pytest.approx(2 * inside)
    with pytest.raises(ValueError, match="'mdl' or 'consensus'"):
        fit.block_edge_counts("best")


def test_initial_partition_in_labels_with_fixed_groups(labelled_rows, quick):
    start = {label: ("left" if label < "e" else "right") for u, v, _ in labelled_rows for label in (u, v)}
    fit = vorn.fit(labelled_rows, initial_partition=start, num_groups_fixed=True, **quick)
    assert fit.settings.initial_partition == (0, 0, 0, 0, 1, 1, 1, 1)
    assert set(fit.samples["num_groups"]) == {2}
    del start["cy"]
    with pytest.raises(ValueError, match="no group for node 'cy'"):
        vorn.fit(labelled_rows, initial_partition=start, **quick)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"chains": 0}, "chains must be a whole number from 1"),
        ({"samples": 2.0}, "samples must be a whole number"),
        ({"sweeps": True}, "sweeps must be"),
        ({"burn": -1}, "burn must be a whole number from 0"),
        ({"thinning": 2**31}, "thinning must be"),
        ({"seed": 2**31}, "seed must be a whole number from -2147483648"),
        ({"model": "nonsense"}, "unknown model 'nonsense'"),
    ],
)
def test_bad_settings_are_refused(labelled_rows, quick, arguments, message):
    with pytest.raises(ValueError, match=message):
        vorn.fit(labelled_rows, **{**quick, **arguments})


def test_samples_are_a_copy_and_repr_reads(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    samples = fit.samples
    samples["description_length"] = 0.0
    assert fit.summary == fit.result.summary
    for array in (fit.edge_ends, fit.edge_weights):
        with pytest.raises(ValueError, match="read-only"):
            array[0] = 0
    assert fit.num_edges == 13
    assert (
        list(zip(fit.edge_ends[:, 0].tolist(), fit.edge_ends[:, 1].tolist(), fit.edge_weights.tolist()))
        == fit.edges
    )
    assert "8 nodes, 13 edges, model 'vorn', weights 'count', 2 chains x 6 samples" in repr(fit)


@pytest.mark.parametrize("seed", [0, 3])
def test_samples_restored_from_their_table_summarise_as_the_native_result(karate, seed):
    """How a fit whose chains ran on an executor gets its summaries."""
    native = vorn.fit(karate, chains=3, samples=20, sweeps=1, burn=2, seed=seed, progress=False).result
    restored = posterior.restored_result(*posterior.split_samples(native.samples_df()))
    assert restored.summary == native.summary
    assert restored.mdl_value == native.mdl_value
    assert restored.mdl_partition == native.mdl_partition
    assert restored.consensus_partition() == native.consensus_partition()
    assert np.array_equal(restored.coincidence_matrix(), native.coincidence_matrix())
