"""Calls that once crashed, exited or ran out of memory, each with the exception
it must now raise. Every call runs in a child process of its own."""

import pytest
from child_runner import SANITIZED, run_alone

FIT = "_vorn.fit_backend(4, [(0, 1, 1.0), (2, 3, 1.0)], sweeps=1, burn_sweeps=0)"
SAMPLER = "_vorn.MCMC([{1: 1.0}, {0: 1.0}], [0, 1], 2, degree_correction=0.5)"

CASES = [
    # Class.__new__(Class) made an instance without a native object; its
    # methods and attributes then used uninitialised memory (segfault).
    ("_vorn.MCMC.__new__(_vorn.MCMC).MCMC_sweep()", "TypeError", "made without __init__"),
    ("_vorn.MCMC.__new__(_vorn.MCMC).partition", "TypeError", "made without __init__"),
    ("_vorn.FitResult.__new__(_vorn.FitResult).summary", "TypeError", "made without __init__"),
    # Both classes share one instance layout, so __class__ could be swapped and
    # one class's native object read as the other's (segfault).
    (f"m = {SAMPLER}\nm.__class__ = _vorn.FitResult\nm.summary", "TypeError", "__class__ assignment"),
    (f"r = {FIT}\nr.__class__ = _vorn.MCMC\nr.MCMC_sweep()", "TypeError", "__class__ assignment"),
    ("class Sub(_vorn.FitResult): pass", "TypeError", "not an acceptable base type"),
    # The node maps were allocated before the edges were checked: 120 GB asked
    # for, MemoryError instead of the out-of-range message.
    ("_vorn.fit_backend(2**31 - 1, [(0, -1, 1.0)])", "ValueError", "edge contains out-of-range node index"),
    # Every group needs a row and a column of edge counts: 50 000 groups asked
    # for 20 GB and the process was killed for memory.
    ("_vorn.MCMC([{}] * 16385, list(range(16385)), 1)", "ValueError", "at most 16384 groups"),
    (
        "_vorn.fit_backend(16385, [], initial_partition=list(range(16385)), sweeps=1, burn_sweeps=0,"
        " num_chains=1)",
        "ValueError",
        "at most 16384 groups",
    ),
    # A model name that is not UTF-8 turned the unknown-model error into a
    # decoding error; a NUL byte cut the message short.
    (
        "_vorn.fit_backend(3, [], model=b'vorn\\xff')",
        "ValueError",
        "unknown model 'vorn\\xff'. Accepted: vorn",
    ),
    (
        "_vorn.fit_backend(3, [], model='vorn\\x00x')",
        "ValueError",
        "unknown model 'vorn\\x00x'. Accepted: vorn",
    ),
    # A zero density made the description length infinite; after a sweep at
    # beta = 0 the incremental update held inf - inf and the end-of-sweep check
    # ended the process.
    (
        "m = _vorn.MCMC(({}, {3: 1}, {}, {1: 1}), (0, 0, 1, 2), 3, variation_out=0.75,"
        " degree_correction=0.5, density_in=5.5, density_out=0.0)\nm.MCMC_sweep(0.0)\nm.MCMC_sweep(4.5)",
        "ValueError",
        "density_out must lie in",
    ),
    (f"{SAMPLER[:-1]}, density_in=1e300, density_out=0.5)", "ValueError", "density_in must lie in"),
    # The total of sampling sweeps over all chains, a product of four 32-bit
    # counts, overflowed 64 bits (undefined behaviour) before the chains started.
    (
        "_engine.fit_chains(3, np.zeros((0, 2), dtype=int), np.zeros(0), sweeps=2**31 - 1, thinning=2**31 - 1, samples_per_chain=2**31 - 1,"
        " num_chains=4)",
        "ValueError",
        "more sweeps than can be counted",
    ),
]


@pytest.mark.parametrize("code, exception, message", CASES)
def test_fixed_case_raises(code, exception, message):
    outcome = run_alone(code)
    assert outcome.exception == exception, outcome.describe()
    assert message in outcome.message


@pytest.mark.skipif(SANITIZED, reason="needs the plain build's memory cap to exhaust memory quickly")
def test_chains_that_cannot_start_for_lack_of_memory_end_in_an_exception():
    # Threads that could not start used to be dropped with a broken promise,
    # which allocates; once memory ran out that ended in std::terminate.
    outcome = run_alone(
        "_vorn.fit_backend(7, [], sweeps=1, burn_sweeps=0, num_chains=10**6, samples_per_chain=3, thinning=3)"
    )
    assert outcome.exception in ("MemoryError", "CaseTimeout"), outcome.describe()
