"""The progress line of a fit: how far, how fast, how long still to go.

A `ProgressLine` is called as `progress(phase, done, total)` by whatever runs
the chains, for example every tenth of a second; `done` and `total` count
sweeps summed over all chains, in every phase, so the rate and the time left
mean the same thing in the warm-up as in the sampling. Each phase gets one line
on standard error, redrawn in place:

    Warm-up:     1200 / 2000 sweeps [ 60%]  elapsed 0:03, 400 sweeps/s, 0:02 left

Chains run until they agree add the worst R-hat and the least effective
sample size of their last check; their total grows round by round:

    Sampling:    1200 / 2800 sweeps [ 42%]  elapsed 0:03, 400 sweeps/s, 0:04 left, R-hat 1.024, ESS 61

An interrupted fit keeps the count it reached and says "interrupted" instead
of the time left, rather than drawing a full bar.
"""

from __future__ import annotations

import contextlib
import math
import sys
import time
from collections.abc import Callable, Iterator
from typing import TextIO

UNKNOWN = "–"


class ProgressLine:
    """Draws `progress(phase, done, total)` calls as one line per phase."""

    def __init__(self, stream: TextIO | None = None, clock: Callable[[], float] = time.monotonic):
        self._stream = stream
        self._clock = clock
        self._phase: str | None = None
        self._started = 0.0
        self._first_done = 0
        self._done = 0
        self._total = 0
        self._width = 0

    def __call__(
        self, phase: str, done: int, total: int, rhat: float | None = None, ess: float | None = None
    ) -> None:
        """`rhat` and `ess`: the worst R-hat and least ESS at the last check of
        chains run until they agree; the total then counts sweeps to the end
        of the current round."""
        now = self._clock()
        if phase != self._phase:
            self._end_line()
            self._phase, self._started, self._first_done = phase, now, done
        self._done, self._total = done, total
        status = self._status(now)
        if rhat is not None:
            status += f", R-hat {rhat:.3f}, ESS {ess:.0f}"
        self._draw(status)

    def interrupted(self) -> None:
        """End the current line at the count it reached, marked "interrupted"."""
        if self._phase is not None:
            self._draw(f"elapsed {clock_time(self._clock() - self._started)}, interrupted")
            self._end_line()

    def close(self) -> None:
        """End the current line; nothing is written if no phase was drawn."""
        self._end_line()

    def _status(self, now: float) -> str:
        elapsed = now - self._started
        advanced = self._done - self._first_done
        rate = advanced / elapsed if elapsed > 0 and advanced > 0 else math.nan
        if self._done >= self._total:
            left = clock_time(0.0)
        elif math.isnan(rate):
            left = UNKNOWN
        else:
            left = clock_time((self._total - self._done) / rate)
        if math.isnan(rate):
            shown_rate = UNKNOWN
        else:
            shown_rate = f"{rate:.0f}" if rate >= 100 else f"{rate:.3g}"
        return f"elapsed {clock_time(elapsed)}, {shown_rate} sweeps/s, {left} left"

    def _draw(self, status: str) -> None:
        percent = int(self._done * 100 / self._total) if self._total > 0 else 100
        label = f"{self._phase[:1].upper()}{self._phase[1:]}:"
        line = f"{label:<11}{self._done:>6} / {self._total:>6} sweeps [{percent:>3}%]  {status}"
        # Blanks cover what a longer previous line left behind.
        self._write("\r" + line.ljust(self._width))
        self._width = len(line)

    def _end_line(self) -> None:
        if self._phase is not None:
            self._write("\n")
            self._phase, self._width = None, 0

    def _write(self, text: str) -> None:
        stream = self._stream if self._stream is not None else sys.stderr
        stream.write(text)
        stream.flush()


def clock_time(seconds: float) -> str:
    """Seconds as M:SS, or H:MM:SS from an hour on."""
    if not math.isfinite(seconds):
        return UNKNOWN
    whole = int(round(max(seconds, 0.0)))
    hours, rest = divmod(whole, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


@contextlib.contextmanager
def shown(enabled: bool, stream: TextIO | None = None) -> Iterator[ProgressLine | None]:
    """A progress line for the chains run inside the block (None when disabled),
    marked "interrupted" on Ctrl-C and ended when the block ends."""
    line = ProgressLine(stream) if enabled else None
    try:
        yield line
    except KeyboardInterrupt:
        if line is not None:
            line.interrupted()
        raise
    finally:
        if line is not None:
            line.close()
