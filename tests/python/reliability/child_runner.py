"""Runs calls of the module in child processes and judges how they end.

A call ends soundly when it returns or raises an Exception in the child. A
child that dies (a signal, an exit, a sanitizer report), runs past its CPU
limit or hangs while running a call is a fault. One worker child serves many
calls in turn, which keeps the cost per call low; when it dies, the call is
run again alone in a fresh child, so that a fault is pinned to exactly one
call.

A call is limited by the CPU time it uses, never by the wall-clock time it
takes: CI runs on shared machines where a child may get a small share of a
core, so wall-clock time says little about how much work a call did. Only a
child that neither replies nor spends its CPU allowance within many times that
allowance in wall-clock seconds counts as hung: one that waits for ever (a
deadlock uses no CPU).
"""

import json
import math
import os
import select
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

WORKER = Path(__file__).with_name("case_worker.py")
# Run under scripts/sanitized_python.sh, children inherit the sanitized module.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
# Sanitized code runs several times slower.
SLOWDOWN = 4.0 if SANITIZED else 1.0
# CPU seconds a call may use before it is interrupted (see case_worker.py).
BUDGET = 0.5 * SLOWDOWN
# CPU seconds past the budget after which a call that has not ended is
# stopped: one that never reaches a point where it can be interrupted.
GRACE = 60.0 * SLOWDOWN
# A child that has not replied within this many times its CPU allowance
# (budget + GRACE) in wall-clock seconds counts as hung.
BACKSTOP = 10
# Address space a child may take (allocation size under the sanitizer); more
# fails at once, as a request for tens of GB on a small machine would.
MEMORY_LIMIT = 4 << 30
# Exceptions that only a fault of the binding layer raises.
FAULT_EXCEPTIONS = {"SystemError"}
# How the sanitizer's allocator refuses what the plain build refuses with
# MemoryError (its operator new cannot return null, so the child dies).
SANITIZER_OUT_OF_MEMORY = ("allocation-size-too-big", "out-of-memory", "hard rss limit exhausted")


@dataclass
class Outcome:
    returned: bool = False
    exception: str | None = None
    message: str = ""
    death: str | None = None  # how the child died or hung, None when it replied
    cpu: float | None = None  # CPU seconds the call took, when the child replied

    @property
    def sound(self):
        return self.death is None and self.exception not in FAULT_EXCEPTIONS

    def describe(self):
        if self.death is not None:
            return self.death
        if self.returned:
            return "returned"
        return f"raised {self.exception}: {self.message}"


def child_cpu_seconds(pid):
    """CPU seconds a running child has used (all threads), None if unknown."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # Fields 14 and 15, user and system time, count from after the
            # command name, which may hold spaces and ends at the last ')'.
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def child_environment():
    env = dict(os.environ)
    if SANITIZED:
        env["ASAN_OPTIONS"] = ":".join(
            filter(
                None,
                [
                    env.get("ASAN_OPTIONS", ""),
                    "detect_leaks=0",
                    "allocator_may_return_null=1",
                    f"max_allocation_size={MEMORY_LIMIT}",
                    f"hard_rss_limit_mb={(2 * MEMORY_LIMIT) >> 20}",
                ],
            )
        )
    else:
        env["VORN_CASE_MEMORY_LIMIT"] = str(MEMORY_LIMIT)
    return env


class Worker:
    def __init__(self):
        read_end, write_end = os.pipe()
        self._log = tempfile.TemporaryFile()
        self._process = subprocess.Popen(
            [sys.executable, str(WORKER), str(write_end)],
            stdin=subprocess.PIPE,
            stdout=self._log,
            stderr=self._log,
            pass_fds=(write_end,),
            env=child_environment(),
            text=True,
        )
        os.close(write_end)
        self._replies = os.fdopen(read_end, "r")

    def run(self, code, budget=BUDGET):
        """The outcome of one call; a child that did not reply is stopped."""
        cpu_limit = budget + GRACE
        request = {"code": code, "budget": budget, "cpu_limit": cpu_limit}
        cpu_before = child_cpu_seconds(self._process.pid)
        try:
            self._process.stdin.write(json.dumps(request) + "\n")
            self._process.stdin.flush()
        except BrokenPipeError:
            pass  # dead already; the missing reply tells
        ready, _, _ = select.select([self._replies], [], [], BACKSTOP * cpu_limit)
        line = self._replies.readline() if ready else ""
        if line:
            reply = json.loads(line)
            if reply["outcome"] == "returned":
                return Outcome(returned=True, cpu=reply["cpu"])
            return Outcome(exception=reply["type"], message=reply["message"], cpu=reply["cpu"])
        return self._stopped(cpu_limit, cpu_before, hung=not ready)

    def _stopped(self, cpu_limit, cpu_before, hung):
        cpu_after = child_cpu_seconds(self._process.pid) if hung else None
        if hung:
            self._process.kill()
        status = self._process.wait()
        self.close()
        self._log.seek(0)
        output = self._log.read().decode(errors="replace")
        if SANITIZED and not hung and any(kind in output for kind in SANITIZER_OUT_OF_MEMORY):
            return Outcome(exception="MemoryError", message="refused by the sanitizer's allocator")
        if hung:
            known = cpu_before is not None and cpu_after is not None
            spent = f"{cpu_after - cpu_before:.1f} s" if known else "an unknown amount"
            waited = BACKSTOP * cpu_limit
            cause = f"no reply within {waited:.0f} s of wall-clock time, in which it used {spent} of CPU"
        elif status == -signal.SIGXCPU:
            cause = f"used more than its {cpu_limit:.0f} s of CPU on one call (SIGXCPU)"
        elif status < 0:
            cause = f"killed by signal {-status}"
        else:
            cause = f"exited with status {status}"
        return Outcome(death=f"child {cause}; its output ends with:\n{output[-3000:]}")

    @property
    def alive(self):
        return self._process.poll() is None

    def close(self):
        if self._process.stdin and not self._process.stdin.closed:
            try:
                self._process.stdin.close()
            except BrokenPipeError:
                pass
        self._replies.close()
        self._process.wait()


class CaseRunner:
    """Runs calls one after another in a reused worker child."""

    def __init__(self):
        self._worker = None

    def run(self, code, budget=BUDGET):
        if self._worker is None or not self._worker.alive:
            self._worker = Worker()
        outcome = self._worker.run(code, budget)
        if outcome.death is not None:
            self._worker = None
            alone = run_alone(code, budget)
            if alone.death is None:
                outcome.death += (
                    f"\n(the call alone ended soundly: {alone.describe()}; an earlier call may be at fault)"
                )
        return outcome

    def close(self):
        if self._worker is not None and self._worker.alive:
            self._worker.close()


def run_alone(code, budget=BUDGET):
    """The outcome of one call in a child of its own."""
    worker = Worker()
    outcome = worker.run(code, budget)
    if worker.alive:
        worker.close()
    return outcome


class Src:
    """Source text standing for a value, with any statements it needs first."""

    def __init__(self, expression, setup=""):
        self.expression = expression
        self.setup = setup

    def __repr__(self):
        return self.expression


def render(value, setup):
    """Source text for a value; statements that must run first go to `setup`."""
    if isinstance(value, Src):
        if value.setup:
            setup.append(value.setup)
        return value.expression
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return repr(value)
    if isinstance(value, list):
        return "[" + ", ".join(render(item, setup) for item in value) + "]"
    if isinstance(value, tuple):
        inner = ", ".join(render(item, setup) for item in value)
        return f"({inner},)" if len(value) == 1 else f"({inner})"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{render(k, setup)}: {render(v, setup)}" for k, v in value.items()) + "}"
    return repr(value)


def call_source(function, arguments, after=()):
    """Source of a call with keyword arguments, then the statements in `after`."""
    setup = []
    rendered = ", ".join(f"{name}={render(value, setup)}" for name, value in arguments.items())
    return "\n".join([*setup, f"result = {function}({rendered})", *after])
