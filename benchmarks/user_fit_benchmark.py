"""fit_backend as a user runs it on a 10^5-edge graph: the default model,
100 warm-up sweeps, 10 samples 10 sweeps apart, 2 chains. Prints the wall
time, the peak memory above the baseline and the number of groups of the last
sample; the targets are 10 minutes and 500 MB.

The graph is the planted-partition graph of fit_benchmark.py (about 10^4
nodes). The fit runs in a fresh interpreter so that its memory figure starts
from a clean process. --burn and --samples shorten the schedule for a quick
look (the wall time then covers fewer sweeps).

Usage: python benchmarks/user_fit_benchmark.py [--edges N] [--burn B] [--samples S] [--json FILE]
"""

import argparse
import json
import subprocess
import sys
import time

from fit_benchmark import planted_edges, reset_peak, status_kib

SWEEPS_APART = 10
CHAINS = 2


def run_case(num_edges, burn, samples):
    import _vorn

    nodes, edges = planted_edges(num_edges)
    reset_peak()
    before = status_kib("VmRSS")
    started = time.perf_counter()
    result = _vorn.fit_backend(
        nodes,
        edges,
        sweeps=SWEEPS_APART,
        burn_sweeps=burn,
        num_chains=CHAINS,
        samples_per_chain=samples,
        seed=1,
    )
    wall = time.perf_counter() - started
    peak = status_kib("VmHWM")
    sweeps = CHAINS * (burn + samples * SWEEPS_APART)
    return {
        "edges": num_edges,
        "nodes": nodes,
        "burn_sweeps": burn,
        "samples_per_chain": samples,
        "wall_seconds": wall,
        "seconds_per_sweep": wall * CHAINS / sweeps,
        "peak_mib_above_baseline": (peak - before) / 1024.0,
        "final_groups": result.samples_df()["num_groups"].tolist()[-1],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--edges", type=int, default=100_000)
    parser.add_argument("--burn", type=int, default=100)
    parser.add_argument("--samples", type=int, default=10)
    parser.add_argument("--json", help="write the result to this file instead of printing it")
    parser.add_argument("--case", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case:
        print(json.dumps(run_case(args.edges, args.burn, args.samples)))
        return
    output = subprocess.run(
        [
            sys.executable,
            __file__,
            "--case",
            "--edges",
            str(args.edges),
            "--burn",
            str(args.burn),
            "--samples",
            str(args.samples),
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    result = json.loads(output)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(result, out, indent=1)
        return
    for key, value in result.items():
        print(f"{key:>24} {value:.2f}" if isinstance(value, float) else f"{key:>24} {value}")


if __name__ == "__main__":
    main()
