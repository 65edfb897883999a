"""Seeded trajectories pinned by digest.

A fit with a given seed is a result users store and compare, so the same seed
must keep giving the same samples through every rewrite of the code beneath.
Each case below runs a short seeded fit or sampler and compares a digest of
everything it returns with the digest recorded when the trajectory was
accepted. A digest that changes means the samples changed: for `_vorn` that
breaks its callers, for the merge-split engine it must be a deliberate change
of the engine, recorded here anew (`python tests/python/test_golden_trajectories.py`
prints the current digests).

Reals enter the digest at ten significant digits, which every build of the
same arithmetic reproduces, and partitions, counts and chain ids exactly.
"""

import hashlib

import numpy as np
import pytest

import _vorn
from conftest import edge_columns, neighbor_maps, ring_with_chords
from vorn import _engine

# Two weighted communities with a self-loop, an isolated node and a bridge.
WEIGHTED = [
    (0, 1, 2.0), (0, 2, 1.0), (1, 2, 3.0), (2, 3, 1.0), (3, 0, 1.0), (1, 1, 2.0),
    (4, 5, 1.0), (4, 6, 2.0), (5, 6, 1.0), (6, 7, 1.0), (7, 4, 1.0), (3, 4, 1.0),
]  # fmt: skip
GRAPHS = {"ring": (40, ring_with_chords(40)), "weighted": (9, WEIGHTED)}

FIT_CASES = [
    # (graph, model, degree_correction, seed)
    ("ring", "vorn", True, 0),
    ("ring", "vorn", False, 3),
    ("ring", "simple_vorn", True, 1),
    ("ring", "hybrid_vorn", True, 2),
    ("ring", "planted_partition", False, 0),
    ("ring", "traditional_SBM", True, 5),
    ("ring", "traditional_GDCSBM", True, 0),
    ("ring", "microcanonical_DCSBM", True, 4),
    ("weighted", "vorn", True, 0),
    ("weighted", "general_unified", True, 9),
    ("weighted", "traditional_GDCSBM", False, 1),
]
SCHEDULE = {"sweeps": 2, "burn_sweeps": 3, "num_chains": 2, "samples_per_chain": 3, "thinning": 2}


def _digest(*parts) -> str:
    text = []
    for part in parts:
        for value in np.ravel(np.asarray(part, dtype=object)):
            text.append(f"{value:.10g}" if isinstance(value, float) else str(value))
        text.append("|")
    return hashlib.sha256(" ".join(text).encode()).hexdigest()[:16]


def _result_digest(result) -> str:
    frame = result.samples_df()
    return _digest(
        frame.columns.tolist(),
        frame.to_numpy(),
        result.mdl_value,
        result.mdl_partition,
        result.consensus_partition(),
        result.coincidence_matrix(),
    )


def fit_backend_digest(graph, model, degree_correction, seed):
    num_nodes, edges = GRAPHS[graph]
    result = _vorn.fit_backend(
        num_nodes, edges, model=model, degree_correction=degree_correction, seed=seed, **SCHEDULE
    )
    return _result_digest(result)


def engine_digest(graph, model, degree_correction, seed, until_agreement=False):
    num_nodes, edges = GRAPHS[graph]
    ends, weights = edge_columns(edges)
    result = _engine.fit_chains(
        num_nodes,
        ends,
        weights,
        model=model,
        degree_correction=degree_correction,
        seed=seed,
        moves="merge_split",
        until_agreement=until_agreement,
        **SCHEDULE,
    )
    return _result_digest(result)


# The default schedule of vorn.fit: rounds until the chains agree, decided
# from the samples alone, so a seed repeats it.
AGREEMENT_CASES = [("ring", "vorn", True, 0, True), ("weighted", "hybrid_vorn", True, 4, True)]


def descent_digest(graph, model, degree_correction, seed):
    """The greedy descent from a partition of every node in its own group."""
    num_nodes, edges = GRAPHS[graph]
    ends, weights = edge_columns(edges)
    result = _engine.descend(
        num_nodes,
        ends,
        weights,
        list(range(num_nodes)),
        density_in=0.1,
        density_out=0.02,
        variation_in=0.4,
        variation_out=0.7,
        degree_correction_value=0.5,
        model=model,
        degree_correction=degree_correction,
        keep_num_groups=False,
        seed=seed,
    )
    return _result_digest(result)


AGREEMENT_DIGESTS = {
    ("ring", "vorn", True, 0, True): "9338eda148c91c18",
    ("weighted", "hybrid_vorn", True, 4, True): "a458ce58bdfb2ece",
}

MCMC_CASES = [
    # (assortative, variations fixed, density given, seed)
    (True, False, False, 0),
    (True, True, True, 11),
    (False, True, False, 2),
]


def mcmc_digest(assortative, fixed, density_given, seed):
    num_nodes, edges = GRAPHS["ring"]
    partition = [i % 3 for i in range(num_nodes)]
    sampler = _vorn.MCMC(
        neighbor_maps(num_nodes, edges),
        partition,
        3,
        assortative=assortative,
        variation_in=0.3,
        variation_in_fixed=fixed,
        variation_out=0.6,
        variation_out_fixed=fixed,
        degree_correction=0.5,
        degree_correction_fixed=fixed,
        density_in=0.2 if density_given else -1.0,
        density_out=0.05 if density_given else -1.0,
        num_groups_fixed=False,
        seed=seed,
    )
    trace = []
    for _ in range(6):
        sampler.MCMC_sweep(1.0)
        trace.append(
            [sampler.num_groups, sampler.H_b, sampler.H_M, sampler.H_k, sampler.H_A_G_k_M_b]
            + [sampler.density_in, sampler.density_out, sampler.variation_in]
            + [sampler.variation_out, sampler.degree_correction]
            + list(sampler.partition)
        )
    return _digest(*trace)


FIT_BACKEND_DIGESTS = {
    ("ring", "vorn", True, 0): "4d568009a6d6d3cb",
    ("ring", "vorn", False, 3): "9463547082b804cf",
    ("ring", "simple_vorn", True, 1): "e90923a3728fbcd8",
    ("ring", "hybrid_vorn", True, 2): "9d000fd910d49c39",
    ("ring", "planted_partition", False, 0): "8da4c306ef924eb9",
    ("ring", "traditional_SBM", True, 5): "b51799389afff464",
    ("ring", "traditional_GDCSBM", True, 0): "2563c8ecc2ea9cbe",
    ("ring", "microcanonical_DCSBM", True, 4): "97a1c2c3a7405302",
    ("weighted", "vorn", True, 0): "f4767401af5daefa",
    ("weighted", "general_unified", True, 9): "5026a35eb1f387df",
    ("weighted", "traditional_GDCSBM", False, 1): "989c76a8c4ee94af",
}
ENGINE_DIGESTS = {
    ("ring", "vorn", True, 0): "00095fd17585a4c0",
    ("ring", "vorn", False, 3): "07908f7a860907db",
    ("ring", "simple_vorn", True, 1): "59176c6184f53249",
    ("ring", "hybrid_vorn", True, 2): "7150875aa8b37fd7",
    ("ring", "planted_partition", False, 0): "1cb326c1f7deac79",
    ("ring", "traditional_SBM", True, 5): "b122102ff7ea174a",
    ("ring", "traditional_GDCSBM", True, 0): "afc28df21835f2a2",
    ("ring", "microcanonical_DCSBM", True, 4): "b82ee5599459da06",
    ("weighted", "vorn", True, 0): "1cf68d14b3186580",
    ("weighted", "general_unified", True, 9): "4a7527a30ae97b23",
    ("weighted", "traditional_GDCSBM", False, 1): "cc76fde86eb9c459",
}
DESCENT_DIGESTS = {
    ("ring", "vorn", True, 0): "f854ceecda40dc8f",
    ("ring", "vorn", False, 3): "f854ceecda40dc8f",
    ("ring", "simple_vorn", True, 1): "f854ceecda40dc8f",
    ("ring", "hybrid_vorn", True, 2): "f854ceecda40dc8f",
    ("ring", "planted_partition", False, 0): "f854ceecda40dc8f",
    ("ring", "traditional_SBM", True, 5): "541a29c30e1affb7",
    ("ring", "traditional_GDCSBM", True, 0): "541a29c30e1affb7",
    ("ring", "microcanonical_DCSBM", True, 4): "541a29c30e1affb7",
    ("weighted", "vorn", True, 0): "7cb8da4a8187671c",
    ("weighted", "general_unified", True, 9): "7cb8da4a8187671c",
    ("weighted", "traditional_GDCSBM", False, 1): "15bb30e1b43cec7f",
}
MCMC_DIGESTS = {
    (True, False, False, 0): "b6a0f6849b16d685",
    (True, True, True, 11): "a061a6edd0a2db9b",
    (False, True, False, 2): "6dfcbbdafde7178b",
}


@pytest.mark.parametrize("case", FIT_CASES, ids=lambda case: "-".join(map(str, case)))
def test_fit_backend_trajectory(case):
    assert fit_backend_digest(*case) == FIT_BACKEND_DIGESTS[case]


@pytest.mark.parametrize("case", FIT_CASES, ids=lambda case: "-".join(map(str, case)))
def test_merge_split_engine_trajectory(case):
    assert engine_digest(*case) == ENGINE_DIGESTS[case]


@pytest.mark.parametrize("case", AGREEMENT_CASES, ids=lambda case: "-".join(map(str, case)))
def test_agreement_schedule_trajectory(case):
    assert engine_digest(*case) == AGREEMENT_DIGESTS[case]


@pytest.mark.parametrize("case", FIT_CASES, ids=lambda case: "-".join(map(str, case)))
def test_descent_trajectory(case):
    assert descent_digest(*case) == DESCENT_DIGESTS[case]


@pytest.mark.parametrize("case", MCMC_CASES, ids=lambda case: "-".join(map(str, case)))
def test_mcmc_trajectory(case):
    assert mcmc_digest(*case) == MCMC_DIGESTS[case]


def test_digest_sees_a_change_in_the_tenth_digit():
    assert _digest([1.000000001]) != _digest([1.000000002])
    assert _digest([[0, 1]]) != _digest([[1, 0]])


if __name__ == "__main__":
    for name, function, cases in [
        ("FIT_BACKEND_DIGESTS", fit_backend_digest, FIT_CASES),
        ("ENGINE_DIGESTS", engine_digest, FIT_CASES),
        ("AGREEMENT_DIGESTS", engine_digest, AGREEMENT_CASES),
        ("DESCENT_DIGESTS", descent_digest, FIT_CASES),
        ("MCMC_DIGESTS", mcmc_digest, MCMC_CASES),
    ]:
        print(f"{name} = {{")
        for case in cases:
            print(f"    {case!r}: {function(*case)!r},")
        print("}")
