import re

import numpy as np
import pandas as pd
import pytest

import vorn
from vorn import result
from vorn.edge_arrays import EdgeArrays


def tables(page: str) -> list[str]:
    return page.split("<table")[1:]


def test_notebook_display(labelled_rows, quick):
    fit = vorn.fit(labelled_rows, **quick)
    text = repr(fit)
    assert text.startswith("<vorn.Fit: 8 nodes, 13 edges") and "\n" not in text
    page = fit._repr_html_()
    assert page.startswith("<p>&lt;vorn.Fit: 8 nodes")
    partitions, summary, diagnostics = tables(page)
    for name in ("mdl", "consensus"):
        groups = fit.named_partition(name)
        sizes = groups.value_counts().tolist()
        row = partitions.split(f"<th>{name}</th>")[1].split("</tr>")[0]
        assert f"<td>{groups.nunique()}</td>" in row
        assert f"<td>{', '.join(map(str, sizes))}</td>" in row
        assert f"<td>{fit.modularity[name]:.3f}</td>" in row
    assert f"<td>{fit.mdl_value:.2f}</td>" in partitions
    assert all(f"<th>{key}</th>" in summary for key in fit.summary)
    assert f"<td>{fit.summary['num_samples']}</td>" in summary
    assert f"<td>{fit.summary['mean_description_length']:.2f}</td>" in summary
    # Numbers are rounded for reading, never printed in full.
    assert not re.search(r"\d\.\d{4}", page)
    assert all(
        f"<th>{name}</th>" in diagnostics for name in ("rhat", "ess", "description_length", "num_groups")
    )
    assert f"{fit.diagnostics.loc['description_length', 'rhat']:.3f}" in diagnostics
    assert f"<td>{fit.diagnostics.loc['num_groups', 'ess']:.0f}</td>" in diagnostics


def test_many_groups_show_the_largest_few():
    numbers = np.repeat(np.arange(1, 9), [9, 8, 7, 6, 5, 4, 3, 2])
    ends = np.array([(0, 1), (1, 2)])
    row = result._partition_row(numbers, EdgeArrays(ends, np.ones(2)))
    assert row["groups"] == "8" and row["largest groups"] == "9, 8, 7, 6, 5, …"


def test_rhat_above_the_limit_is_marked(labelled_rows, quick, monkeypatch):
    fit = vorn.fit(labelled_rows, **quick)
    table = pd.DataFrame(
        {"rhat": [1.2346, 1.004], "ess": [12.6, 250.2]}, index=["description_length", "num_groups"]
    )
    monkeypatch.setattr(vorn.convergence, "convergence_table", lambda samples: table)
    diagnostics = tables(fit._repr_html_())[2]
    assert re.search(r"<td><span style=\"[^\"]*bold[^\"]*\">1\.235</span></td>", diagnostics)
    assert "<td>1.004</td>" in diagnostics and "<td>13</td>" in diagnostics
    assert "R-hat above 1.01 (description_length): the chains disagree" in diagnostics


def test_converged_fit_has_no_mark(labelled_rows, quick, monkeypatch):
    fit = vorn.fit(labelled_rows, **quick)
    table = pd.DataFrame({"rhat": [1.001, 1.01]}, index=["description_length", "num_groups"]).assign(
        ess=400.0
    )
    monkeypatch.setattr(vorn.convergence, "convergence_table", lambda samples: table)
    page = fit._repr_html_()
    assert "<span" not in page and "R-hat above" not in page


def test_fit_without_samples_shows_its_partition_only(labelled_rows):
    fit = vorn.fit(labelled_rows, samples=0, progress=False)
    page = fit._repr_html_()
    assert len(tables(page)) == 1 and "No posterior samples (samples=0)" in page
    assert "nan" not in page.lower()
    assert f"<td>{fit.mdl_partition.nunique()}</td>" in page


@pytest.mark.parametrize("computed_first", [False, True])
def test_an_expensive_consensus_is_left_to_the_user(labelled_rows, quick, monkeypatch, computed_first):
    """A consensus not yet computed, which would compare many samples over
    many nodes, is not computed for the view; one already computed is shown."""
    monkeypatch.setattr(result, "CONSENSUS_STEPS_IN_VIEW", 0)
    fit = vorn.fit(labelled_rows, **quick)
    if computed_first:
        fit.consensus_partition
    row = tables(fit._repr_html_())[0].split("<th>consensus</th>")[1].split("</tr>")[0]
    assert ("not computed yet: fit.consensus_partition finds it" in row) is not computed_first
    assert fit._summaries.consensus_known is computed_first
