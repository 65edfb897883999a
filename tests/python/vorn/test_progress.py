import io
import os
import re
import signal
import subprocess
import sys
import textwrap
import time

import networkx as nx
import pytest

import vorn
from vorn import progress
from vorn.progress import ProgressLine, clock_time, shown


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


def frames(stream):
    return [frame.rstrip(" \n") for frame in stream.getvalue().split("\r")[1:]]


@pytest.fixture
def drawn():
    """A progress line of 4 chains on a text buffer with a clock the test advances."""
    stream, clock = io.StringIO(), Clock()
    return ProgressLine(4, stream, clock), stream, clock


def test_a_fit_shows_its_phases_and_per_chain_counts_with_a_rate_of_sweeps_alone(drawn):
    line, stream, clock = drawn
    line.step("starting chains")
    clock.now += 12.0  # the chains' start: no sweep counted yet
    line("warm-up", 0, 400)
    clock.now += 1.0
    line("warm-up", 40, 400)
    clock.now += 1.0
    line("warm-up", 80, 400)
    clock.now += 1.0
    line("warm-up", 120, 400)
    clock.now += 7.0
    line("sampling", 0, 1000)
    clock.now += 10.0
    line("sampling", 840, 1000, 1.0237, 61.4)
    clock.now += 3.0
    line.step("summarising")
    clock.now += 1.0
    line.step("lowering the MDL partition")
    line.done()
    assert frames(stream) == [
        "Starting chains  elapsed 0:00",
        "Starting chains  elapsed 0:12",
        "Warm-up    10 / 100 sweeps per chain [ 10%]  elapsed 0:13",
        # Under two seconds of sweeping: no rate yet.
        "Warm-up    20 / 100 sweeps per chain [ 20%]  elapsed 0:14",
        # 80 sweeps over 4 chains in 2 s; the 12 s of the start do not count.
        "Warm-up    30 / 100 sweeps per chain [ 30%]  elapsed 0:15, 10/s, 0:07 left",
        "Sampling    0 / 250 sweeps per chain [  0%]  elapsed 0:22, 10/s, 0:25 left",
        # The rate of the last ten seconds: 840 sweeps over 4 chains.
        "Sampling  210 / 250 sweeps per chain [ 84%]  elapsed 0:32, 21/s, 0:02 left, R-hat 1.024, ESS 61",
        "Summarising  elapsed 0:35",
        "Lowering the MDL partition  elapsed 0:36",
        "Done  elapsed 0:36",
    ]
    # One line, redrawn in place, ended once.
    assert stream.getvalue().count("\n") == 1 and stream.getvalue().endswith("\n")


def test_interrupted_line_keeps_its_count(drawn):
    line, stream, clock = drawn
    line("sampling", 40, 4000)
    clock.now += 3.0
    line("sampling", 1200, 4000)
    line.interrupted()
    line.close()
    assert frames(stream)[-1] == "Sampling   300 / 1000 sweeps per chain [ 30%]  elapsed 0:03, interrupted"
    assert stream.getvalue().endswith("\n") and "100%" not in stream.getvalue()


def test_the_line_fits_the_terminal_and_a_shorter_redraw_covers_the_longer_one(monkeypatch, make_terminal):
    stream = make_terminal()
    stream.fileno = lambda: 2
    monkeypatch.setattr(progress.os, "get_terminal_size", lambda fd: os.terminal_size((40, 24)))
    line = ProgressLine(1, stream, Clock())
    line("sampling", 10, 20_000_000)
    line.step("summarising")
    first, second = stream.getvalue().split("\r")[1:]
    assert first == "Sampling        10 / 20000000 sweeps pe"
    assert len(second) == 39 and second.startswith("Summarising  elapsed 0:00 ")


def test_shown_draws_only_on_a_terminal_and_ends_the_line_as_the_block_ends(make_terminal):
    for enabled, stream in ((True, io.StringIO()), (False, make_terminal())):
        with shown(enabled, 2, stream) as line:
            line("sampling", 5, 10)
        assert stream.getvalue() == ""
    ended = make_terminal()
    with shown(True, 2, ended) as line:
        line("sampling", 5, 10)
    assert frames(ended)[0] == "Starting chains  elapsed 0:00" and frames(ended)[-1] == "Done  elapsed 0:00"
    interrupted, failed = make_terminal(), make_terminal()
    with pytest.raises(KeyboardInterrupt), shown(True, 2, interrupted) as line:
        line("warm-up", 5, 10)
        raise KeyboardInterrupt
    assert frames(interrupted)[-1].endswith("interrupted")
    with pytest.raises(ValueError), shown(True, 2, failed):
        raise ValueError
    assert failed.getvalue().endswith("\n") and "Done" not in failed.getvalue()


def test_a_fit_draws_every_phase_on_a_terminal_and_nothing_elsewhere(monkeypatch, make_terminal):
    terminal, pipe = make_terminal(), io.StringIO()
    for stream, enabled in ((terminal, True), (pipe, True), (terminal, False)):
        monkeypatch.setattr(sys, "stderr", stream)
        vorn.fit(nx.karate_club_graph(), chains=2, samples=5, burn=5, progress=enabled)
    labels = [re.split(r" {2}| +\d", frame)[0] for frame in frames(terminal)]
    # The club's whole-number weights have three readings to choose among.
    assert labels[0] == "Starting chains" and "Choosing the weight model" in labels
    assert labels[-3:] == ["Summarising", "Lowering the MDL partition", "Done"]
    assert set(labels) <= {
        "Choosing the weight model",
        "Starting chains",
        "Warm-up",
        "Sampling",
        *labels[-3:],
    }
    assert pipe.getvalue() == ""


@pytest.mark.parametrize(
    "seconds, text", [(0.0, "0:00"), (59.4, "0:59"), (61, "1:01"), (3600, "1:00:00"), (float("inf"), "–")]
)
def test_clock_time(seconds, text):
    assert clock_time(seconds) == text


CHILD = textwrap.dedent(
    """
    import sys
    import time
    from vorn.progress import shown

    class Terminal:
        def isatty(self):
            return True

        def write(self, text):
            sys.stderr.write(text)

        def flush(self):
            sys.stderr.flush()

    with shown(True, 1, Terminal()) as line:
        for done in range(0, 10**9, 50):
            line("warm-up", done, 10**9)
            if done == 500:
                print("ready", flush=True)
            time.sleep(0.01)
    """
)


def test_ctrl_c_in_a_process_ends_the_line_as_interrupted():
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        # A background shell may start children with SIGINT ignored.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    try:
        assert child.stdout.readline() == b"ready\n"
        time.sleep(0.2)
        child.send_signal(signal.SIGINT)
        err = child.communicate(timeout=10)[1].decode()
    finally:
        child.kill()
        child.wait()
    *_, running, last = err.split("Traceback")[0].split("\r")
    assert re.fullmatch(
        r"Warm-up +\d+ / 1000000000 sweeps per chain \[  0%\]  elapsed 0:0\d(, [\d.]+/s, [\d:]+ left)? *",
        running,
    )
    assert re.fullmatch(
        r"Warm-up +\d+ / 1000000000 sweeps per chain \[  0%\]  elapsed 0:0\d, interrupted *\n", last
    )
    assert child.returncode == -signal.SIGINT
