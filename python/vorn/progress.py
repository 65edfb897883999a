"""The progress line of a fit: which phase it is in, how far its chains have
come and how long they still need.

One line on standard error, redrawn in place from the start of the fit to its
end. The chains report `progress(phase, done, total)` about every tenth of a
second, `done` and `total` counting sweeps summed over the chains; the line
shows them per chain, as the schedule gives them:

    Starting chains  elapsed 0:12
    Warm-up     60 /  100 sweeps per chain [ 60%]  elapsed 0:15, 40/s, 0:01 left
    Sampling  1200 / 2800 sweeps per chain [ 42%]  elapsed 0:45, 40/s, 0:40 left
    Lowering the MDL partition  elapsed 0:50
    Done  elapsed 0:52

The fit is starting its chains (its agglomerative start, for one) until the
first sweep is counted. The rate is of sweeps alone, over the last
`RATE_WINDOW` seconds, and neither it nor the time left is shown before the
chains have swept for `FIRST_RATE_AFTER` seconds. Chains run until they agree
add the worst R-hat and the least effective sample size of their last check;
their total grows round by round, and the time left is to the round's end:

    Sampling  1200 / 2800 sweeps per chain [ 42%]  elapsed 0:03, 400/s, 0:04 left, R-hat 1.024, ESS 61

An interrupted fit keeps the count it reached and says "interrupted" instead
of the rate and the time left.
"""

from __future__ import annotations

import contextlib
import math
import os
import sys
import time
from collections import deque
from collections.abc import Callable, Iterator
from typing import TextIO

UNKNOWN = "–"
# Seconds of sweeping before a rate is shown, and the span it is measured over.
FIRST_RATE_AFTER = 2.0
RATE_WINDOW = 10.0


class ProgressLine:
    """Draws the phases of one fit of `chains` chains on `stream` (None: draws nothing)."""

    def __init__(
        self, chains: int, stream: TextIO | None = None, clock: Callable[[], float] = time.monotonic
    ):
        self._chains = max(chains, 1)
        self._stream = stream
        self._clock = clock
        self._started = clock()
        self._head = ""
        self._width = 0
        # The counted phase reported last, its total, and the sweeps of the
        # counted phases before it.
        self._counted: str | None = None
        self._total = 0
        self._swept_before = 0
        self._swept = 0
        # (time, sweeps) since the first sweep, back to RATE_WINDOW seconds ago.
        self._first_sweep_at: float | None = None
        self._history: deque[tuple[float, int]] = deque()

    def __call__(
        self, phase: str, done: int, total: int, rhat: float | None = None, ess: float | None = None
    ) -> None:
        """The chains' report, in sweeps summed over the chains. `rhat` and
        `ess`: the worst R-hat and least ESS at the last check of chains run
        until they agree; the total then counts sweeps to the end of the
        current round."""
        if self._stream is None:
            return
        now = self._clock()
        if phase != self._counted:
            # A phase reported after another means that one is complete.
            if self._counted is not None:
                self._swept_before += self._total
            self._counted = phase
        self._total = total
        self._swept = self._swept_before + done
        if self._swept == 0:
            self.step("starting chains")
            return
        if self._first_sweep_at is None:
            self._first_sweep_at = now
        self._history.append((now, self._swept))
        while len(self._history) > 1 and self._history[1][0] <= now - RATE_WINDOW:
            self._history.popleft()
        percent = int(done * 100 / total) if total > 0 else 100
        width = len(str(total // self._chains))
        head = (
            f"{_label(phase):<9} {done // self._chains:>{width}} / {total // self._chains} "
            f"sweeps per chain [{percent:>3}%]"
        )
        status = f"elapsed {self._elapsed(now)}"
        rate = self._rate(now)
        if rate is not None:
            left = (total - done) / (rate * self._chains)
            shown_rate = f"{rate:.0f}" if rate >= 100 else f"{rate:.3g}"
            status += f", {shown_rate}/s, {clock_time(left)} left"
        if rhat is not None:
            status += f", R-hat {rhat:.3f}, ESS {ess:.0f}"
        self._draw(head, status)

    def step(self, phase: str, detail: str = "") -> None:
        """A phase without a count of sweeps, such as "summarising"; `detail`
        follows its name."""
        if self._stream is not None:
            head = f"{_label(phase)}  {detail}" if detail else _label(phase)
            self._draw(head, f"elapsed {self._elapsed(self._clock())}")

    def done(self) -> None:
        """End the line saying the fit is done."""
        if self._stream is not None:
            self._draw("Done", f"elapsed {self._elapsed(self._clock())}")
            self.close()

    def interrupted(self) -> None:
        """End the line at the count it reached, marked "interrupted"."""
        if self._head:
            self._draw(self._head, f"elapsed {self._elapsed(self._clock())}, interrupted")
            self.close()

    def close(self) -> None:
        """End the line; nothing is written if nothing was drawn."""
        if self._head:
            self._write("\n")
            self._head, self._width = "", 0

    def _elapsed(self, now: float) -> str:
        return clock_time(now - self._started)

    def _rate(self, now: float) -> float | None:
        """Sweeps per chain per second over the window, once the chains have
        swept long enough for it to mean something."""
        since, swept_then = self._history[0]
        if now - self._first_sweep_at < FIRST_RATE_AFTER or now <= since or self._swept <= swept_then:
            return None
        return (self._swept - swept_then) / (now - since) / self._chains

    def _draw(self, head: str, status: str) -> None:
        self._head = head
        line = f"{head}  {status}"
        columns = _columns(self._stream)
        if columns is not None:
            # A line wider than the terminal would wrap, and each redraw would add a line.
            line = line[: columns - 1]
        # Blanks cover what a longer previous line left behind.
        self._write("\r" + line.ljust(self._width))
        self._width = len(line)

    def _write(self, text: str) -> None:
        self._stream.write(text)
        self._stream.flush()


def _label(phase: str) -> str:
    return phase[:1].upper() + phase[1:]


def _columns(stream: TextIO) -> int | None:
    """The width of the terminal `stream` writes to; None if it is no
    terminal or does not say (a width of 0)."""
    try:
        return os.get_terminal_size(stream.fileno()).columns or None
    except (AttributeError, ValueError, OSError):
        return None


def redraws_in_place(stream: TextIO) -> bool:
    """Whether a carriage return on `stream` redraws the line: on a terminal,
    and in a notebook, whose output is no terminal but draws them so. Written
    to a file or a pipe, every redraw would stay."""
    try:
        if stream.isatty():
            return True
    except (AttributeError, ValueError):
        return False
    return type(stream).__module__.startswith("ipykernel")


def clock_time(seconds: float) -> str:
    """Seconds as M:SS, or H:MM:SS from an hour on."""
    if not math.isfinite(seconds):
        return UNKNOWN
    whole = int(round(max(seconds, 0.0)))
    hours, rest = divmod(whole, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


@contextlib.contextmanager
def shown(enabled: bool, chains: int, stream: TextIO | None = None) -> Iterator[ProgressLine]:
    """The progress line of the fit run inside the block, drawn on `stream`
    (standard error by default) when enabled and it redraws in place; it
    starts at "starting chains", ends with "done" when the block ends, and is
    marked "interrupted" on Ctrl-C."""
    stream = sys.stderr if stream is None else stream
    line = ProgressLine(chains, stream if enabled and redraws_in_place(stream) else None)
    line.step("starting chains")
    try:
        yield line
    except KeyboardInterrupt:
        line.interrupted()
        raise
    except BaseException:
        line.close()
        raise
    line.done()
