"""The child runner limits a call by the CPU time it uses, not by how long it
takes: on a loaded machine a call may wait for a core far longer than it runs."""

import child_runner
import pytest
from child_runner import run_alone

# A loop in C that never looks for signals: no budget can interrupt it.
UNINTERRUPTIBLE = "sum(range(10**15))"
DEADLOCK = "import threading\nlock = threading.Lock()\nlock.acquire()\nlock.acquire()"


# Each call may use 1 s of CPU (a budget of 0.2 s and a grace of 0.8 s). The
# wall-clock backstop is a multiple of that: large where the call ends on its
# own however slowly a loaded machine runs it, small where it waits for ever.
@pytest.mark.parametrize(
    "code, backstop, ends",
    [
        # Waiting costs no CPU, so a wait longer than the budget is no timeout.
        ("import time\ntime.sleep(1.0)", 600, "returned"),
        ("while True: pass", 600, "raised CaseTimeout"),
        (UNINTERRUPTIBLE, 600, "child used more than its 1 s of CPU on one call (SIGXCPU)"),
        (DEADLOCK, 10, "child no reply within 10 s of wall-clock time"),
    ],
    ids=["waiting", "busy", "uninterruptible", "deadlocked"],
)
def test_calls_are_limited_by_cpu_time(monkeypatch, code, backstop, ends):
    monkeypatch.setattr(child_runner, "GRACE", 0.8)
    monkeypatch.setattr(child_runner, "BACKSTOP", backstop)
    outcome = run_alone(code, budget=0.2)
    assert outcome.describe().startswith(ends), outcome.describe()
