import io
import re
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from vorn.progress import ProgressLine, clock_time, shown


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


@pytest.fixture
def drawn():
    """A progress line on a text buffer with a clock the test advances."""
    stream, clock = io.StringIO(), Clock()
    return ProgressLine(stream, clock), stream, clock


def test_both_phases_count_sweeps_with_elapsed_rate_and_time_left(drawn):
    line, stream, clock = drawn
    line("warm-up", 0, 400)
    clock.now += 2.0
    line("warm-up", 100, 400)
    clock.now += 2.0
    line("warm-up", 400, 400)
    clock.now += 1.0
    line("sampling", 0, 1000)
    clock.now += 10.0
    line("sampling", 250, 1000)
    line.close()
    frames = stream.getvalue().split("\r")[1:]
    assert [frame.rstrip(" \n") for frame in frames] == [
        "Warm-up:        0 /    400 sweeps [  0%]  elapsed 0:00, – sweeps/s, – left",
        "Warm-up:      100 /    400 sweeps [ 25%]  elapsed 0:02, 50 sweeps/s, 0:06 left",
        "Warm-up:      400 /    400 sweeps [100%]  elapsed 0:04, 100 sweeps/s, 0:00 left",
        "Sampling:       0 /   1000 sweeps [  0%]  elapsed 0:00, – sweeps/s, – left",
        "Sampling:     250 /   1000 sweeps [ 25%]  elapsed 0:10, 25 sweeps/s, 0:30 left",
    ]
    # One line per phase.
    assert frames[2].endswith("\n") and frames[4].endswith("\n") and stream.getvalue().count("\n") == 2


def test_chains_run_until_they_agree_show_their_last_check(drawn):
    line, stream, clock = drawn
    line("sampling", 400, 1200)
    clock.now += 2.0
    line("sampling", 600, 1200, 1.0237, 61.4)
    line.close()
    assert (
        stream.getvalue()
        .split("\r")[-1]
        .rstrip(" \n")
        .endswith("elapsed 0:02, 100 sweeps/s, 0:06 left, R-hat 1.024, ESS 61")
    )


def test_interrupted_line_keeps_its_count(drawn):
    line, stream, clock = drawn
    line("sampling", 0, 1000)
    clock.now += 3.0
    line("sampling", 300, 1000)
    line.interrupted()
    line.close()
    last = stream.getvalue().split("\r")[-1]
    assert last.rstrip(" \n") == "Sampling:     300 /   1000 sweeps [ 30%]  elapsed 0:03, interrupted"
    assert last.endswith("\n") and "100%" not in stream.getvalue()


def test_shorter_redraw_covers_the_longer_line_and_large_counts_widen(drawn):
    line, stream, clock = drawn
    line("sampling", 10, 20_000_000)
    first = stream.getvalue().split("\r")[1]
    clock.now += 5000.0
    line("sampling", 19_999_999, 20_000_000)
    second = stream.getvalue().split("\r")[2]
    assert "20000000 sweeps" in second and "elapsed 1:23:20" in second
    assert len(second) >= len(first)


def test_shown_marks_ctrl_c_and_stays_silent_when_unused():
    stream = io.StringIO()
    with pytest.raises(KeyboardInterrupt), shown(True, stream) as line:
        line("warm-up", 5, 10)
        raise KeyboardInterrupt
    assert stream.getvalue().rstrip(" \n").endswith("interrupted") and stream.getvalue().endswith("\n")
    quiet = io.StringIO()
    with shown(True, quiet):
        pass
    with shown(False, quiet) as nothing:
        assert nothing is None
    assert quiet.getvalue() == ""


@pytest.mark.parametrize(
    "seconds, text", [(0.0, "0:00"), (59.4, "0:59"), (61, "1:01"), (3600, "1:00:00"), (float("inf"), "–")]
)
def test_clock_time(seconds, text):
    assert clock_time(seconds) == text


CHILD = textwrap.dedent(
    """
    import time
    from vorn.progress import shown
    with shown(True) as line:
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
        r"Warm-up: +\d+ / 1000000000 sweeps \[  0%\]  elapsed 0:0\d, [\d.]+ sweeps/s, [\d:]+ left *", running
    )
    assert re.fullmatch(r"Warm-up: +\d+ / 1000000000 sweeps \[  0%\]  elapsed 0:0\d, interrupted *\n", last)
    assert child.returncode == -signal.SIGINT
