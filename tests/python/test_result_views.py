import numpy as np
import pytest

import _vorn
from conftest import TWO_TRIANGLES

COLUMNS = [
    "sample_id",
    "chain_id",
    "description_length",
    "num_groups",
    "density_in",
    "density_out",
    "variation_in",
    "variation_out",
    "degree_correction",
    "H_b",
    "H_M",
    "H_k",
    "H_A_G_k_M_b",
    "H_A_G_b",
]


@pytest.fixture(scope="module")
def fit():
    # Few sweeps from random starts: the samples differ in their group counts.
    return _vorn.fit_backend(
        6, TWO_TRIANGLES, num_chains=3, samples_per_chain=4, sweeps=1, burn_sweeps=0, seed=5
    )


def test_summary_keys_in_order_and_fresh_on_every_read(fit):
    first, second = fit.summary, fit.summary
    assert list(first) == [
        "num_samples",
        "mean_num_groups",
        "var_num_groups",
        "mean_description_length",
        "best_description_length",
    ]
    assert first == second and first is not second
    assert type(first["num_samples"]) is int
    assert all(type(first[key]) is float for key in list(first)[1:])


def test_summary_matches_the_sample_table(fit):
    table = fit.samples_df()
    summary = fit.summary
    groups = table["num_groups"].to_numpy(dtype=float)
    assert summary["num_samples"] == len(table) == 12
    assert summary["var_num_groups"] > 0
    assert summary["mean_num_groups"] == pytest.approx(groups.mean())
    assert summary["var_num_groups"] == pytest.approx(groups.var())  # population variance
    assert summary["mean_description_length"] == pytest.approx(table["description_length"].mean())
    assert summary["best_description_length"] == table["description_length"].min()


def test_sample_table_columns_rows_and_dtypes(fit):
    table = fit.samples_df()
    assert list(table.columns) == COLUMNS + [
        "node_0_group",
        "node_1_group",
        "node_2_group",
        "node_3_group",
        "node_4_group",
        "node_5_group",
    ]
    assert table["sample_id"].tolist() == list(range(12))
    assert table["chain_id"].tolist() == [c for c in range(3) for _ in range(4)]
    integers = ["sample_id", "chain_id", "num_groups"] + [f"node_{j}_group" for j in range(6)]
    for column in table.columns:
        assert table[column].dtype == (np.int64 if column in integers else np.float64), column
    assert (table["description_length"] == table["H_A_G_b"] + table["H_b"]).all()
    assert table["degree_correction"].eq(0.5).all()


def test_sample_table_of_three_nodes_ends_with_their_groups():
    table = _vorn.fit_backend(3, [(0, 1, 1.0)], sweeps=1, burn_sweeps=0).samples_df()
    assert list(table.columns[-3:]) == ["node_0_group", "node_1_group", "node_2_group"]
    assert len(table.columns) == 14 + 3


def test_missing_pandas_propagates_the_import_error(fit, monkeypatch):
    import sys

    monkeypatch.setitem(sys.modules, "pandas", None)
    with pytest.raises(ImportError):
        fit.samples_df()


def test_coincidence_matrix_layout(fit):
    matrix = fit.coincidence_matrix()
    assert type(matrix) is np.ndarray
    assert matrix.dtype == np.float64
    assert matrix.shape == (6, 6)
    assert matrix.strides == (48, 8)
    assert matrix.flags.c_contiguous and matrix.flags.owndata and matrix.flags.writeable
    assert fit.coincidence_matrix() is not matrix


def test_coincidence_matrix_is_the_co_clustering_fraction(fit):
    matrix = fit.coincidence_matrix()
    partitions = fit.samples_df()[[f"node_{j}_group" for j in range(6)]].to_numpy()
    expected = (partitions[:, :, None] == partitions[:, None, :]).mean(axis=0)
    np.testing.assert_allclose(matrix, expected, atol=1e-12)
    np.testing.assert_array_equal(matrix, matrix.T)
