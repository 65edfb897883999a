import contextlib
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import _vorn
from conftest import TWO_TRIANGLES, edge_columns, ring_with_chords

# Far longer than any test may take: only an interruption ends it.
ENDLESS = {"sweeps": 10**6, "burn_sweeps": 10**6, "num_chains": 3}


class Stop(Exception):
    pass


@pytest.fixture
def alarm_raises_stop():
    def handler(signum, frame):
        raise Stop

    previous = signal.signal(signal.SIGALRM, handler)
    yield
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_signal_handler_error_stops_the_fit_and_is_raised(alarm_raises_stop):
    threads_before = len(os.listdir("/proc/self/task"))
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    start = time.monotonic()
    with pytest.raises(Stop):
        _vorn.fit_backend(80, ring_with_chords(80), **ENDLESS)
    assert time.monotonic() - start < 2.0
    assert len(os.listdir("/proc/self/task")) == threads_before
    # Nothing is left behind: the next fit runs normally.
    result = _vorn.fit_backend(6, TWO_TRIANGLES, sweeps=2, burn_sweeps=2)
    assert result.summary["num_samples"] == 2


CHILD = textwrap.dedent(
    """
    import os, signal, sys, time
    import _vorn
    # A shell that starts jobs in the background leaves SIGINT ignored, and
    # Python then keeps it ignored: give the child the interactive handler.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.path.insert(0, {tests!r})
    from conftest import ring_with_chords
    threads = len(os.listdir("/proc/self/task"))
    print("ready", flush=True)
    try:
        _vorn.fit_backend(80, ring_with_chords(80), **{endless!r})
    except KeyboardInterrupt:
        print("KeyboardInterrupt", len(os.listdir("/proc/self/task")) == threads, flush=True)
    """
)


def test_ctrl_c_ends_a_fit_with_keyboard_interrupt():
    code = CHILD.format(tests=os.path.dirname(__file__), endless=ENDLESS)
    child = subprocess.Popen(
        [sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.5)  # let the chains get going
        child.send_signal(signal.SIGINT)
        start = time.monotonic()
        out, err = child.communicate(timeout=10)
        elapsed = time.monotonic() - start
    finally:
        child.kill()
        child.wait()
    assert out == "KeyboardInterrupt True\n", err
    assert child.returncode == 0
    assert elapsed < 2.0


LARGE_CHILD = textwrap.dedent(
    """
    import os, random, signal, sys
    import _vorn
    signal.signal(signal.SIGINT, signal.default_int_handler)
    # 10^6 edges on 10^5 nodes: one sweep takes many seconds.
    nodes = 100_000
    draw = random.Random(1)
    edges = [(draw.randrange(nodes), draw.randrange(nodes), 1.0) for _ in range(1_000_000)]
    threads = len(os.listdir("/proc/self/task"))
    try:
        _vorn.fit_backend(nodes, edges, sweeps=10**6, burn_sweeps=10**6, show_progress=True)
    except KeyboardInterrupt:
        # Reported at once: the next allocation first tidies the heap the fit freed.
        print("KeyboardInterrupt", flush=True)
        print("threads left", len(os.listdir("/proc/self/task")) - threads, flush=True)
    """
)


def test_ctrl_c_cuts_a_sweep_of_a_large_graph_short():
    child = subprocess.Popen(
        [sys.executable, "-c", LARGE_CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    try:
        # The progress display starts once the graph is prepared; the chains
        # have built their samplers and are deep in their first sweep
        # (which takes tens of seconds) a few seconds later.
        assert child.stderr.read(len("\rWarmup:")) == b"\rWarmup:"
        time.sleep(8.0)
        child.send_signal(signal.SIGINT)
        start = time.monotonic()
        # Timed to the report, not to the exit, which frees the big graph first.
        line = child.stdout.readline()
        elapsed = time.monotonic() - start
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert line == b"KeyboardInterrupt\n", err
    assert out == b"threads left 0\n", err
    assert elapsed < 1.0


EARLY_CHILD = textwrap.dedent(
    """
    import os, signal
    import numpy as np
    import vorn
    from vorn import chains
    signal.signal(signal.SIGINT, signal.default_int_handler)
    # 10^6 edges on 10^5 nodes: reading and preparing them takes seconds.
    nodes = 100_000
    edges = np.random.default_rng(1).integers(0, nodes, size=(1_000_000, 2))
    run_native = chains.run_native

    def announced(*args, **kwargs):
        print("native", flush=True)
        return run_native(*args, **kwargs)

    chains.run_native = announced
    threads = len(os.listdir("/proc/self/task"))
    print("fitting", flush=True)
    try:
        vorn.fit(edges, progress=False)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
        print("threads left", len(os.listdir("/proc/self/task")) - threads, flush=True)
    """
)


@pytest.mark.parametrize(
    "after_line, delay",
    [("fitting\n", 0.2), ("native\n", 0.3), ("native\n", 8.0)],
    ids=[
        "while-python-reads-the-edges",
        "while-the-native-side-prepares-the-graph",
        "while-the-chains-build-their-start",
    ],
)
def test_ctrl_c_before_the_first_sweep_of_a_large_fit(after_line, delay):
    child = subprocess.Popen(
        [sys.executable, "-c", EARLY_CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        line = child.stdout.readline()
        while line not in (after_line, ""):
            line = child.stdout.readline()
        assert line == after_line
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        start = time.monotonic()
        line = child.stdout.readline()
        while line == "native\n":
            line = child.stdout.readline()
        elapsed = time.monotonic() - start
        # Read through the same buffer: communicate() would skip what it holds.
        threads_left = child.stdout.readline()
        _, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert line == "KeyboardInterrupt\n", err
    assert threads_left == "threads left 0\n", err
    assert elapsed < 1.0


@pytest.mark.parametrize("moves", ["merge_split", "fit_backend"])
def test_a_signal_handler_error_stops_fit_chains_of_either_engine(alarm_raises_stop, moves):
    from vorn import _engine

    threads_before = len(os.listdir("/proc/self/task"))
    signal.setitimer(signal.ITIMER_REAL, 0.3)
    start = time.monotonic()
    with pytest.raises(Stop):
        _engine.fit_chains(80, *edge_columns(ring_with_chords(80)), moves=moves, **ENDLESS)
    assert time.monotonic() - start < 2.0
    assert len(os.listdir("/proc/self/task")) == threads_before
    result = _engine.fit_chains(6, *edge_columns(TWO_TRIANGLES), moves=moves, sweeps=2, burn_sweeps=2)
    assert result.summary["num_samples"] == 2


@pytest.mark.parametrize(
    "call",
    [
        "_vorn.fit_backend(n, edges, sweeps=10**6, burn_sweeps=10, num_chains=2, show_progress=True)",
        "vorn.fit(edges, samples=10**6, sweeps=10, burn=1, progress=True)",
    ],
)
def test_a_fit_still_running_in_a_daemon_thread_does_not_abort_the_exit(call):
    script = textwrap.dedent(
        f"""
        import threading, time
        import _vorn, vorn
        n = 2000
        edges = [(i, (i * 7 + 1) % n, 1.0) for i in range(n)] + [(i, (i + 1) % n, 1.0) for i in range(n)]
        threading.Thread(target=lambda: {call}, daemon=True).start()
        time.sleep(1.0)
        print("exiting", flush=True)
        """
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout) == (0, "exiting\n"), run.stderr[-2000:]


EXECUTOR_CHILD = textwrap.dedent(
    """
    import _thread, os, signal, sys, threading, time
    from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
    import numpy as np
    import vorn
    from vorn import chains
    signal.signal(signal.SIGINT, signal.default_int_handler)
    case = sys.argv[1]
    # 2 10^5 edges on 2 10^4 nodes: a million samples take hours.
    nodes = 20_000
    edges = np.random.default_rng(1).integers(0, nodes, size=(200_000, 2))
    run_native = chains.run_native

    def announced(*args, place, **kwargs):
        # One write per line: the chains' threads announce themselves at once.
        sys.stdout.write(f"chain {place[0]}\\n")
        sys.stdout.flush()
        if case == "a chain fails" and place[0] == 1:
            time.sleep(1.0)
            raise RuntimeError("chain 1 lost")
        return run_native(*args, place=place, **kwargs)

    chains.run_native = announced
    if case == "call":
        # Ctrl-C as a call, which wakes no wait: the parent asks for it on stdin.
        threading.Thread(target=lambda: sys.stdin.readline() and _thread.interrupt_main(), daemon=True).start()
    executor = ProcessPoolExecutor(2) if case == "process pool" else ThreadPoolExecutor(2)
    try:
        vorn.fit(edges, samples=10**6, progress=False, executor=executor)
    except (KeyboardInterrupt, RuntimeError) as error:
        print(type(error).__name__, flush=True)
    """
)


@pytest.mark.parametrize(
    "case, interrupt, raised",
    [
        ("signal", "SIGINT to the process", "KeyboardInterrupt"),
        ("call", "interrupt_main", "KeyboardInterrupt"),
        ("a chain fails", None, "RuntimeError"),
        # A terminal's Ctrl-C reaches the pool's workers too, which stops their chains.
        ("process pool", "SIGINT to the process group", "KeyboardInterrupt"),
    ],
)
def test_an_executor_fit_that_stops_waiting_lets_the_process_exit(case, interrupt, raised):
    # The interpreter joins a pool's workers at exit: chains that ran on after
    # the fit gave up would hold the process for hours.
    child = subprocess.Popen(
        [sys.executable, "-c", EXECUTOR_CHILD, case],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    try:
        started = {child.stdout.readline(), child.stdout.readline()}
        assert started == {"chain 0\n", "chain 1\n"}
        time.sleep(2.0)  # the chains prepare the graph and start sampling
        if interrupt == "SIGINT to the process":
            child.send_signal(signal.SIGINT)
        elif interrupt == "SIGINT to the process group":
            os.killpg(child.pid, signal.SIGINT)
        elif interrupt == "interrupt_main":
            child.stdin.write("interrupt\n")
            child.stdin.flush()
        start = time.monotonic()
        out, err = child.communicate(timeout=20)
        elapsed = time.monotonic() - start
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGKILL)
        child.wait()
    assert out == f"{raised}\n", err[-3000:]
    assert child.returncode == 0, err[-3000:]
    assert elapsed < 20
