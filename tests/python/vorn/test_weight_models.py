"""Weights read as data: a distribution per pair of groups, chosen by
description length, whatever the weights' unit."""

import json
import math
import re

import numpy as np
import pandas as pd
import pytest

import vorn
from vorn import cli
from vorn.agreement import adjusted_rand_index


def planted(sizes, p_in, p_out, seed):
    """Rows (u, v) of a planted partition and the planted groups."""
    rng = np.random.default_rng(seed)
    groups = np.repeat(np.arange(len(sizes)), sizes)
    n = len(groups)
    u, v = np.triu_indices(n, 1)
    p = np.where(groups[u] == groups[v], p_in, p_out)
    keep = rng.random(len(u)) < p
    return u[keep], v[keep], groups, rng


def rows(u, v, w):
    return list(zip(u.tolist(), v.tolist(), w.tolist()))


def ari(fit, groups):
    partition = fit.mdl_partition
    return adjusted_rand_index(
        partition, pd.Series(groups[np.asarray(partition.index, dtype=int)], index=partition.index)
    )


@pytest.fixture(scope="module")
def weights_carry_the_groups():
    """No groups in the structure (one edge probability), four of 50 in the
    weights: exponential with mean 4 within groups and 1 between."""
    u, v, groups, rng = planted([50] * 4, 0.15, 0.15, seed=3)
    mean = np.where(groups[u] == groups[v], 4.0, 1.0)
    return rows(u, v, rng.exponential(mean)), groups


def test_weights_that_carry_the_groups_are_found(weights_carry_the_groups):
    edges, groups = weights_carry_the_groups
    fit = vorn.fit(edges, weights="exponential", seed=1, progress=False)
    assert ari(fit, groups) >= 0.9
    # The structure alone has nothing to say.
    unweighted = vorn.fit(edges, weight=None, samples=0, seed=1, progress=False)
    assert unweighted.mdl_partition.nunique() == 1
    table = fit.weight_parameters()
    within = table[table.group_a == table.group_b]
    between = table[table.group_a != table.group_b]
    assert np.allclose(within.mean_weight, 4.0, rtol=0.25)
    assert np.allclose(between.mean_weight, 1.0, rtol=0.25)


@pytest.mark.parametrize("model", ["exponential", "log-normal", "normal", "auto"])
def test_the_partition_does_not_depend_on_the_unit(model):
    u, v, groups, rng = planted([30] * 3, 0.3, 0.03, seed=13)
    edges = rows(u, v, rng.exponential(np.where(groups[u] == groups[v], 3.0, 1.0)))
    fits = [
        vorn.fit([(u, v, w * c) for u, v, w in edges], weights=model, samples=0, seed=2, progress=False)
        for c in (1.0, 10.0, 0.001)
    ]
    partitions = [fit.mdl_partition for fit in fits]
    assert all(p.equals(partitions[0]) for p in partitions[1:])
    assert len({fit.weight_model for fit in fits}) == 1
    # The description length shifts by (number of edges) * ln c alone.
    shift = fits[1].mdl_value - fits[0].mdl_value
    assert shift == pytest.approx(len(edges) * math.log(10.0), rel=1e-9)


@pytest.mark.parametrize("draw", ["exponential", "lognormal", "geometric"])
def test_weights_that_carry_no_groups_change_nothing(draw):
    u, v, groups, rng = planted([50] * 4, 0.25, 0.02, seed=5)
    weights = {
        "exponential": lambda: rng.exponential(1.0, len(u)),
        "lognormal": lambda: rng.lognormal(0.0, 1.0, len(u)),
        "geometric": lambda: rng.geometric(0.2, len(u)).astype(float),
    }[draw]()
    weighted = vorn.fit(rows(u, v, weights), samples=0, seed=1, progress=False)
    unweighted = vorn.fit(rows(u, v, weights), weight=None, samples=0, seed=1, progress=False)
    assert weighted.weight_model != "count"
    assert weighted.mdl_partition.nunique() == unweighted.mdl_partition.nunique() == 4
    assert abs(ari(weighted, groups) - ari(unweighted, groups)) <= 0.02


def test_auto_chooses_among_the_models_that_apply_and_says_so():
    u, v, _, rng = planted([20] * 3, 0.3, 0.05, seed=7)
    cases = [
        (np.ones(len(u)), ("count",), ()),  # unweighted: fitted as before
        (np.full(len(u), 0.3), ("count",), ()),  # equal weights carry nothing
        (rng.integers(1, 6, len(u)).astype(float), ("count", "geometric", "poisson"), None),
        (rng.uniform(0.1, 1.0, len(u)), ("exponential", "log-normal"), None),
        (rng.normal(0.0, 1.0, len(u)), ("normal",), ()),
    ]
    for weights, allowed, candidates in cases:
        fit = vorn.fit(rows(u, v, weights), samples=0, seed=1, progress=False)
        assert fit.weight_model in allowed
        named = dict(fit.settings.weight_candidates)
        if candidates is None:
            assert sorted(named) == sorted(allowed)
            assert named[fit.weight_model] == min(named.values())
        else:
            assert named == {}
    # Equal weights are the unweighted graph, seed for seed.
    equal = vorn.fit(rows(u, v, np.full(len(u), 0.3)), samples=0, seed=1, progress=False)
    plain = vorn.fit(rows(u, v, np.ones(len(u))), samples=0, seed=1, progress=False)
    assert equal.mdl_partition.equals(plain.mdl_partition)


def test_refusals_name_the_reason():
    cases = [
        (dict(weights="geometric"), [(0, 1, 1.5), (1, 2, 2.0)], "whole-number weights"),
        (dict(weights="exponential"), [(0, 1, -1.0), (1, 2, 2.0)], "positive weights"),
        (dict(weights="count"), [(0, 1, -1.0), (1, 2, 2.0)], "weights='normal' fits signed"),
        (dict(weights="normal"), [(0, 1, 2.0), (1, 2, 2.0)], "not all equal"),
        (dict(weights="exponential", weight_scale=10), [(0, 1, 1.0), (1, 2, 2.0)], "weight_scale applies"),
        (dict(weights="lognormal"), [(0, 1, 1.0)], "weights must be one of"),
        (dict(weights="poisson", engine="fit_backend"), [(0, 1, 1.0)], "needs the merge_split engine"),
        (dict(), [(0, 1, math.inf)], "must be finite"),
    ]
    for options, edges, message in cases:
        with pytest.raises(ValueError, match=message):
            vorn.fit(edges, samples=0, progress=False, **options)
    with pytest.raises(ValueError, match="count reading has no weight parameters"):
        vorn.fit([(0, 1), (1, 2)], samples=0, progress=False).weight_parameters()


def test_a_weighted_fit_samples_saves_and_loads(tmp_path):
    u, v, groups, rng = planted([15] * 2, 0.4, 0.05, seed=11)
    weights = rng.normal(np.where(groups[u] == groups[v], 1.0, -1.0), 0.5)
    fit = vorn.fit(rows(u, v, weights), samples=5, burn=5, seed=1, progress=False)
    assert fit.weight_model == "normal"
    stored = fit.samples["description_length"]
    assert np.isfinite(stored).all()
    fit.save(tmp_path / "fit.npz")
    loaded = vorn.load(tmp_path / "fit.npz")
    assert loaded.weight_model == "normal" and loaded.mdl_partition.equals(fit.mdl_partition)
    assert loaded.samples.equals(fit.samples)
    assert "weights 'normal'" in repr(loaded)


def test_the_command_line_says_which_model_it_chose(tmp_path, capsys):
    u, v, _, rng = planted([10] * 2, 0.6, 0.1, seed=17)
    path, out = tmp_path / "edges.csv", tmp_path / "fit.json"
    path.write_text("".join(f"{a},{b},{w:.4f}\n" for a, b, w in rows(u, v, rng.uniform(0.1, 1.0, len(u)))))
    assert cli.main(["fit", str(path), "--samples", "0", "--no-progress", "--out", str(out)]) == 0
    screen = capsys.readouterr().out
    settings = json.loads(out.read_text())["settings"]
    assert settings["weights"] in ("exponential", "log-normal")
    assert sorted(settings["weight_candidates"]) == ["exponential", "log-normal"]
    assert re.search(rf"^Weights read as: {settings['weights']} \(lowest description length", screen, re.M)


def test_the_plots_show_the_mean_weight_of_each_pair_of_groups():
    pytest.importorskip("matplotlib")
    from vorn import plots

    u, v, groups, rng = planted([10] * 2, 0.6, 0.1, seed=19)
    fit = vorn.fit(
        rows(u, v, rng.exponential(np.where(groups[u] == groups[v], 3.0, 1.0))),
        samples=0,
        seed=1,
        weights="exponential",
        progress=False,
    )
    panel = plots.overview(fit).axes[1]
    assert panel.get_title().startswith("Mean weight between groups (exponential")
    shown = panel.images[0].get_array()
    table = fit.weight_parameters()
    assert np.nanmax(shown) == pytest.approx(table.mean_weight.max())
