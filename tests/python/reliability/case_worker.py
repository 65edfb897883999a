"""Child process that runs generated calls of the module, one at a time.

Run as a script: it reads one JSON request per line from standard input,
{"code": <Python source>, "budget": <CPU seconds>, "cpu_limit": <CPU seconds>},
executes the source and writes one JSON reply per request to the file
descriptor given as its argument: {"outcome": "returned", "cpu": ...} or
{"outcome": "raised", "type": ..., "message": ..., "cpu": ...}, with the CPU
seconds the call took. Any Exception counts as raised; anything else (a
signal, an exit, a hang) is seen by the parent as the child not replying.

Both limits are CPU time of the whole process (all its threads), not
wall-clock time: on a loaded machine a child gets a fraction of a core, and a
call must not fail for the time it spent waiting for one. A call still
running after its budget is interrupted by an exception raised from a SIGPROF
handler, the same path Ctrl-C takes: a valid but long request then ends as a
caught exception instead of holding the run up. A call that reaches no point
where the exception can be raised (a native loop that never polls, the
compiler on a huge source) is ended by the kernel once it has used cpu_limit
seconds (RLIMIT_CPU, SIGXCPU), which the parent reports as a fault.

The source sees the names defined below: the module, NumPy, float specials and
objects that exercise the argument conversions.
"""

import collections.abc
import json
import math
import os
import resource
import signal
import sys

# The executed sources see every global name below, these two included.
import numpy as np  # noqa: F401

import _vorn  # noqa: F401
from vorn import _engine  # noqa: F401

nan = float("nan")
inf = float("inf")


class Boom(Exception):
    """Raised by the hostile helper objects below."""


class CaseTimeout(Exception):
    """Raised into a call that outlives its budget."""


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IntOnly:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class FloatOnly:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Raising:
    """Every numeric conversion raises."""

    def __index__(self):
        raise Boom("__index__")

    def __int__(self):
        raise Boom("__int__")

    def __float__(self):
        raise Boom("__float__")

    def __bool__(self):
        raise Boom("__bool__")


class WrongResult:
    """Numeric conversions that return the wrong type."""

    def __index__(self):
        return "1"

    def __float__(self):
        return "1.0"


class PlainMapping(collections.abc.Mapping):
    def __init__(self, data):
        self._data = dict(data)

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)


class RaisingMapping(PlainMapping):
    def items(self):
        raise Boom("items")


class LyingSequence(collections.abc.Sequence):
    """Claims more items than it can give."""

    def __init__(self, items, claimed):
        self._items = list(items)
        self._claimed = claimed

    def __len__(self):
        return self._claimed

    def __getitem__(self, index):
        if isinstance(index, slice):
            return self._items[index]
        return self._items[index]


class Clearing:
    """Empties the list it belongs to while being converted."""

    def __init__(self, owner):
        self.owner = owner

    def __index__(self):
        self.owner.clear()
        return 0

    def __float__(self):
        self.owner.clear()
        return 0.0


def raising_gen(items):
    yield from items
    raise Boom("generator")


def gen(items):
    return (item for item in items)


def raising_progress(phase, done, total):
    raise Boom("progress")


def progress_failing_at(call):
    """A progress callable that raises on its call-th call."""
    calls = []

    def progress(phase, done, total):
        calls.append(phase)
        if len(calls) >= call:
            raise Boom(f"progress call {call}")

    return progress


def nested_fit_progress(phase, done, total):
    """Starts another fit from inside a progress report."""
    _engine.fit_chains(3, np.array([[0, 1]]), np.array([1.0]), sweeps=1, burn_sweeps=0, num_chains=1)


ZERO_EDGES = [(0, 1, 1.0)]


def touch_fit(result):
    """Every view of a fit result."""
    result.mdl_value
    result.mdl_partition
    result.summary
    result.samples_df()
    result.consensus_partition()
    result.coincidence_matrix()
    try:
        result.log_posterior_predictive(ZERO_EDGES)
    except RuntimeError:
        pass  # no stored counts, or a node index the fit does not have


def touch_mcmc(sampler):
    """Every attribute of a sampler."""
    for name, member in vars(type(sampler)).items():
        if isinstance(member, property):
            getattr(sampler, name)


NAMESPACE = {name: value for name, value in globals().items() if not name.startswith("__")}

armed = False


def on_budget_spent(signum, frame):
    global armed
    if armed:
        armed = False
        raise CaseTimeout("budget exceeded")


def cpu_seconds():
    """CPU time of this process so far, all threads, user and system."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def run(code, budget, cpu_limit):
    global armed
    namespace = dict(NAMESPACE)
    began = cpu_seconds()
    # The kernel's limit counts from the process's start, in whole seconds.
    _, hard = resource.getrlimit(resource.RLIMIT_CPU)
    resource.setrlimit(resource.RLIMIT_CPU, (math.ceil(began + cpu_limit), hard))
    armed = True
    signal.setitimer(signal.ITIMER_PROF, budget)
    try:
        try:
            exec(code, namespace)
        finally:
            # From here on the timer raises nothing; before, it may still
            # replace the call's own exception, which the outer block catches.
            armed = False
            signal.setitimer(signal.ITIMER_PROF, 0)
        reply = {"outcome": "returned"}
    except Exception as error:  # the only sound way for bad input to end a call
        reply = {"outcome": "raised", "type": type(error).__name__, "message": str(error)[:300]}
    reply["cpu"] = round(cpu_seconds() - began, 3)
    return reply


def main():
    replies = os.fdopen(int(sys.argv[1]), "w")
    memory_limit = os.environ.get("VORN_CASE_MEMORY_LIMIT")
    if memory_limit:
        # Allocations beyond the limit fail (MemoryError) instead of taking
        # the machine's memory: a request for tens of GB is then refused at once.
        limit = int(memory_limit)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    # A call ended by its CPU limit dumps no core into the working directory.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(signal.SIGPROF, on_budget_spent)
    for line in sys.stdin:
        request = json.loads(line)
        reply = run(request["code"], request["budget"], request["cpu_limit"])
        replies.write(json.dumps(reply) + "\n")
        replies.flush()


if __name__ == "__main__":
    main()
