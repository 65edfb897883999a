"""How soon a fit answers Ctrl-C: SIGINT at random moments of a fit, and the
time until the fit's process has ended with KeyboardInterrupt.

Each trial runs `vorn.fit` with its defaults in a child process on one of two
graphs: planted groups with heavy-tailed degrees and about 10^6 edges, and a
star of 3*10^4 leaves (one hub). The child says when the graph is built; the
signal comes a uniformly drawn delay later (within the start, or within the
sampling), and the latency is the time from the signal to the moment the
child catches KeyboardInterrupt (its exit, which frees the graph, comes
after). The table gives the worst, median and best latency per graph.

Usage: python benchmarks/interrupt_latency.py [--trials 20] [--latest 60] [--seed 1]
"""

from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent

CHILD = """
import signal
import sys
# A parent started in the background of a shell ignores SIGINT, and so would
# this child: Python installs its handler only where SIGINT is not ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.path.insert(0, {here!r})
import numpy as np
import community_graphs as cg
import vorn
if {graph!r} == "planted":
    edges = cg.heterogeneous_planted(100_000, 105, 20, 0.3, seed=1).edges
else:
    edges = np.array([(0, leaf) for leaf in range(1, 30_001)])
print("ready", flush=True)
import time
try:
    vorn.fit(edges, progress=False)
except KeyboardInterrupt:
    print(time.time(), flush=True)
    sys.exit(130)
sys.exit(0)
"""


def trial(graph: str, delay: float) -> tuple[float, int]:
    """(seconds from SIGINT to the child's KeyboardInterrupt, its exit status);
    NaN when the fit ended first."""
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD.format(here=str(HERE), graph=graph)],
        stdout=subprocess.PIPE,
        text=True,
    )
    assert child.stdout.readline().strip() == "ready"
    time.sleep(delay)
    if child.poll() is not None:
        return float("nan"), child.returncode
    sent = time.time()
    os.kill(child.pid, signal.SIGINT)
    caught = child.stdout.readline().strip()
    status = child.wait()
    return (float(caught) - sent if caught else float("nan")), status


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=20, help="signals per graph")
    parser.add_argument(
        "--latest", type=float, default=60.0, help="the latest signal, in seconds after the graph"
    )
    parser.add_argument("--seed", type=int, default=1, help="seed of the delays")
    args = parser.parse_args(argv)
    rng = np.random.default_rng(args.seed)
    print(f"{'graph':8s} {'trials':>6} {'worst s':>8} {'median s':>9} {'best s':>7}  exits", flush=True)
    for graph in ("planted", "star"):
        latencies, statuses = [], []
        for delay in rng.uniform(0.0, args.latest, size=args.trials):
            latency, status = trial(graph, float(delay))
            latencies.append(latency)
            statuses.append(status)
        answered = [value for value in latencies if value == value]
        if not answered:
            print(f"{graph:8s} {0:>6}  every fit ended before its signal {sorted(set(statuses))}", flush=True)
            continue
        print(
            f"{graph:8s} {len(answered):>6} {max(answered):>8.2f} {statistics.median(answered):>9.2f} "
            f"{min(answered):>7.2f}  {sorted(set(statuses))}",
            flush=True,
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
