"""Leak check of the module under LeakSanitizer: fits, failing fits, an
interrupted fit and samplers, in a child process whose leak report must show no
allocation made by the project's code.

Needs the sanitized module (make test-leaks or make test-sanitize); skipped
otherwise. The interpreter itself leaves allocations behind at exit; a leak
counts as the project's when a frame of the project's code appears in its
allocation stack before the first frame of the interpreter.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from child_runner import SANITIZED

import conftest

SCENARIO = """
import signal, sys
sys.path.insert(0, {tests!r})
import _vorn
from conftest import ring_with_chords

EDGES = ring_with_chords(30)
NEIGHBORS = [{{}} for _ in range(30)]
for u, v, w in EDGES:
    NEIGHBORS[u][v] = NEIGHBORS[u].get(v, 0.0) + w
    NEIGHBORS[v][u] = NEIGHBORS[v].get(u, 0.0) + w


class Stop(Exception):
    pass


def stop(signum, frame):
    raise Stop


def fails(call):
    try:
        call()
    except Exception:
        return
    raise AssertionError("expected a failure")


for seed in range(3):
    result = _vorn.fit_backend(30, EDGES, num_chains=3, samples_per_chain=2, sweeps=2, burn_sweeps=3,
                               seed=seed, store_posterior_predictive_data=seed != 1, show_progress=seed == 2)
    result.summary, result.samples_df(), result.coincidence_matrix(), result.consensus_partition()
    result.mdl_value, result.mdl_partition, result.log_posterior_predictive([(0, 1, 1.0)], 0.5)
    fails(lambda: result.log_posterior_predictive([(0, 99, 1.0)]))

# Refused before any chain starts, and failing inside the chains (an odd self-loop).
fails(lambda: _vorn.fit_backend(-1, []))
fails(lambda: _vorn.fit_backend(30, EDGES, model="none"))
fails(lambda: _vorn.fit_backend(30, EDGES + [(3, 3, 0.5)], num_chains=3))

signal.signal(signal.SIGALRM, stop)
signal.setitimer(signal.ITIMER_REAL, 0.3)
try:
    _vorn.fit_backend(30, EDGES, sweeps=10**6, burn_sweeps=10**6, num_chains=3)
    raise AssertionError("not interrupted")
except Stop:
    pass

sampler = _vorn.MCMC(NEIGHBORS, [i % 3 for i in range(30)], 3, degree_correction=0.5)
for _ in range(5):
    sampler.MCMC_sweep(1.0)
sampler.check_state_bookkeeping(False)
fails(lambda: _vorn.MCMC(NEIGHBORS, [0] * 29 + [-1], 1))
fails(lambda: _vorn.MCMC([{{0: 1.0}}], [0], 1, degree_correction=0.5))
fails(lambda: _vorn.MCMC([{{}}, {{}}], [0, 2], 3, degree_correction=0.5).MCMC_sweep(1.0))
fails(lambda: _vorn.MCMC.__new__(_vorn.MCMC).MCMC_sweep(1.0))
_vorn.log_posterior_predictive_at_point(30, EDGES, [(0, 2, 1.0)], [i % 2 for i in range(30)],
                                        0.5, 0.1, 1.0, 1.0, 1.0, 0.5)
fails(lambda: _vorn.log_posterior_predictive_at_point(30, EDGES, [(0, 0, 1.0)], [0] * 30,
                                                      0.5, 0.1, 1.0, 1.0, 1.0, 0.5))
print("scenario complete")
"""

CPYTHON_FRAME = re.compile(r" (Objects|Python|Modules|Include|Parser)/\S+:\d+")


def project_leaks(report):
    """The leak records of a LeakSanitizer report that the project's code allocated."""
    found = []
    for record in re.split(r"\n(?=(?:Direct|Indirect) leak of)", report):
        if " leak of " not in record.partition("\n")[0]:
            continue
        frames = [line for line in record.splitlines()[1:] if re.match(r"\s+#\d+ ", line)]
        ours = []
        for frame in frames[1:]:  # frame 0 is the allocator
            if CPYTHON_FRAME.search(frame):
                break
            ours.append(frame)
        if any("vorn" in frame for frame in ours):
            found.append(record)
    return found


def test_project_leaks_are_told_apart_from_the_interpreters():
    interpreter = (
        "Direct leak of 56 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x1 in malloc\n    #1 0x2 in _PyObject_Malloc Objects/obmalloc.c:2140\n"
        "    #2 0x3 in vorn::fit_backend src/driver/fit_backend.cpp:21\n"
    )
    ours = (
        "Indirect leak of 8 byte(s) in 1 object(s) allocated from:\n"
        "    #0 0x1 in operator new(unsigned long)\n"
        "    #1 0x2 in vorn::run_chain src/driver/chain.cpp:80\n"
        "    #2 0x3 in _PyEval_EvalFrameDefault Python/generated_cases.c.h:1502\n"
    )
    assert [leak.strip() for leak in project_leaks(interpreter + "\n" + ours)] == [ours.strip()]


@pytest.mark.skipif(not SANITIZED, reason="needs the sanitized module (make test-leaks)")
def test_no_leak_from_fits_failures_interruptions_and_samplers():
    env = dict(os.environ)
    # Full stacks, so that frames of the project are seen behind the interpreter's.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=1:fast_unwind_on_malloc=0"
    env["LSAN_OPTIONS"] = "exitcode=0"  # the interpreter's own leftovers are judged below
    scenario = SCENARIO.format(tests=str(Path(conftest.__file__).parent))
    child = subprocess.run(
        [sys.executable, "-c", scenario], capture_output=True, text=True, env=env, timeout=600
    )
    assert child.returncode == 0 and "scenario complete" in child.stdout, child.stderr[-3000:]
    assert "LeakSanitizer" in child.stderr or "leak" not in child.stderr, child.stderr[-3000:]
    leaks = project_leaks(child.stderr)
    assert not leaks, "\n\n".join(leaks)[:6000]
