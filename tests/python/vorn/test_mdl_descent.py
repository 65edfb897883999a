"""The MDL partition of a merge-split fit is its best sample lowered by the
greedy descent: a real partition of the graph, scored at that sample's
parameters, never above the best sample, and the samples left as drawn."""

import json

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import _vorn
import vorn
from vorn import _engine, posterior
from vorn.result import number_by_size


@pytest.fixture
def planted():
    """Four planted groups; three samples straight after the start leave the
    best sample above the minimum beside it (seed 2)."""
    return nx.planted_partition_graph(4, 50, 0.2, 0.03, seed=2)


def short_fit(graph, **extra):
    return vorn.fit(graph, seed=2, samples=3, burn=0, progress=False, **extra)


def rescored(fit, partition) -> float:
    """The description length of `partition` at the best sample's parameters,
    scored by the module's own sampler."""
    samples = fit.samples
    row = samples.loc[samples["description_length"].idxmin()]
    neighbors = [{} for _ in fit.nodes]
    for u, v, w in fit.edges:
        neighbors[u][v] = neighbors[u].get(v, 0.0) + w
        if u != v:
            neighbors[v][u] = neighbors[v].get(u, 0.0) + w
    # The sampler wants groups 0 .. K - 1, whatever the partition's numbering.
    labels = (number_by_size(partition.to_numpy()) - 1).tolist()
    return _vorn.MCMC(
        neighbors,
        labels,
        max(labels) + 1,
        assortative=True,
        variation_in=row["variation_in"],
        variation_out=row["variation_out"],
        degree_correction=row["degree_correction"],
        density_in=row["density_in"],
        density_out=row["density_out"],
    ).H_A_b


def test_mdl_partition_is_the_best_sample_lowered_and_scored_at_its_parameters(planted):
    fit = short_fit(planted)
    native = fit.result
    assert fit.mdl_descended
    assert fit.mdl_value < native.mdl_value == fit.summary["best_description_length"]
    assert fit.mdl_value == pytest.approx(rescored(fit, fit.mdl_partition), abs=1e-6)
    assert native.mdl_value == pytest.approx(rescored(fit, pd.Series(native.mdl_partition)), abs=1e-6)
    # The samples are the chains' own.
    pd.testing.assert_frame_equal(fit.samples, native.samples_df()[posterior.SAMPLE_COLUMNS])
    # Everything that reads "mdl" reads the descended partition.
    assert fit.block_edge_counts("mdl").shape[0] == fit.mdl_partition.nunique()
    assert f"MDL {fit.mdl_value:.3f} nats" in repr(fit)


def test_mdl_is_the_best_sample_itself_for_the_fit_backend_engine_and_a_fixed_group_count(planted):
    backend = short_fit(planted, engine="fit_backend")
    assert not backend.mdl_descended
    assert backend.mdl_value == backend.result.mdl_value
    assert backend.mdl_partition.tolist() == number_by_size(backend.result.mdl_partition).tolist()
    fixed = short_fit(planted, num_groups=3)
    assert fixed.mdl_partition.nunique() == 3
    assert fixed.mdl_value <= fixed.result.mdl_value


def test_descended_point_survives_saving_and_damage_is_refused(tmp_path, planted):
    fit = short_fit(planted)
    path = tmp_path / "fit.npz"
    fit.save(path)
    loaded = vorn.load(path)
    assert loaded.mdl_value == fit.mdl_value and loaded.mdl_descended
    pd.testing.assert_series_equal(loaded.mdl_partition, fit.mdl_partition)
    with np.load(path, allow_pickle=False) as archive:
        arrays = dict(archive)
    nodes = len(fit.nodes)
    damaged = {
        "half saved": {"descended_description_length": None},
        "wrong shape": {"descended_partition": np.zeros(nodes - 1, dtype=np.int64)},
        "label outside": {"descended_partition": np.full(nodes, nodes, dtype=np.int64)},
        "not finite": {"descended_description_length": np.array([np.nan])},
        "reals as labels": {"descended_partition": np.zeros(nodes)},
    }
    for name, changes in damaged.items():
        spoiled = dict(arrays)
        for key, value in changes.items():
            if value is None:
                del spoiled[key]
            else:
                spoiled[key] = value
        target = tmp_path / f"{name}.npz"
        np.savez(target, **spoiled)
        with pytest.raises(ValueError, match="damaged or is not a fit saved by vorn"):
            vorn.load(target)
    # A file from before the descent holds no point: its MDL is the best sample.
    older = {key: value for key, value in arrays.items() if not key.startswith("descended_")}
    np.savez(tmp_path / "older.npz", **older)
    older_fit = vorn.load(tmp_path / "older.npz")
    assert older_fit.mdl_value == fit.result.mdl_value and not older_fit.mdl_descended
    assert json.loads(bytes(arrays["vorn_format"]).decode())["version"] == 2


@pytest.mark.parametrize(
    "change, message",
    [
        (dict(density_in=0.0), "density_in must be a finite number > 0"),
        (dict(density_out=float("inf")), "density_out must be a finite number > 0"),
        (dict(variation_in=1.5), r"variation_in must be a number in \[0, 1\]"),
        (dict(degree_correction_value=float("nan")), r"degree_correction must be a number in \[0, 1\]"),
        (dict(partition=[0, 0]), "initial_partition must"),
        (dict(partition=[0, -1, 0]), "group labels must not be negative"),
        (dict(model="nonesuch"), "unknown model"),
    ],
)
def test_descend_refuses_what_no_sample_holds(change, message):
    arguments = dict(
        partition=[0, 0, 1],
        density_in=0.5,
        density_out=0.1,
        variation_in=0.5,
        variation_out=0.5,
        degree_correction_value=0.5,
    )
    arguments.update(change)
    partition = arguments.pop("partition")
    with pytest.raises(ValueError, match=message):
        _engine.descend(3, np.array([[0, 1], [1, 2]]), np.array([1.0, 1.0]), partition, **arguments)
