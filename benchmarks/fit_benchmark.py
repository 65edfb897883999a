"""fit_backend end to end: wall time, proposals per second and peak memory.

Planted-partition graphs of 10^4, 10^5 and 10^6 edges (mean degree 20, ten
planted groups) are fitted with two chains, and the 10^5-edge graph once more
with a single chain, which gives the two-chain speed-up. Every case runs in a
fresh interpreter so that its memory figure starts from a clean process: the
peak is the highest resident size during the call minus the resident size just
before it (interpreter, module and edge list already in place).

Usage: python benchmarks/fit_benchmark.py [--json FILE]
"""

import argparse
import json
import random
import subprocess
import sys
import time

MEAN_DEGREE = 20
GROUPS = 10
WITHIN_GROUP_SHARE = 0.8
# Sweeps per chain: about 200,000 proposals per chain, at least two sweeps.
PROPOSALS_PER_CHAIN = 200_000
MIN_SWEEPS = 2

CASES = [(10_000, 2), (100_000, 2), (1_000_000, 2), (100_000, 1)]


def planted_edges(num_edges):
    """Node i sits in group i mod GROUPS; each edge joins a random node to a
    partner from its own group (WITHIN_GROUP_SHARE of the time) or from anywhere."""
    nodes = 2 * num_edges // MEAN_DEGREE
    draw = random.Random(num_edges)
    edges = []
    for _ in range(num_edges):
        u = draw.randrange(nodes)
        v = u
        while v == u:
            if draw.random() < WITHIN_GROUP_SHARE:
                group = u % GROUPS
                v = group + GROUPS * draw.randrange((nodes - group + GROUPS - 1) // GROUPS)
            else:
                v = draw.randrange(nodes)
        edges.append((u, v, 1.0))
    return nodes, edges


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} not in /proc/self/status")


def reset_peak():
    # Writing 5 restarts the peak resident size (VmHWM) at the current size.
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")


def run_case(num_edges, num_chains):
    import _vorn

    nodes, edges = planted_edges(num_edges)
    sweeps_per_chain = max(MIN_SWEEPS, PROPOSALS_PER_CHAIN // nodes)
    reset_peak()
    before = status_kib("VmRSS")
    started = time.perf_counter()
    _vorn.fit_backend(
        nodes,
        edges,
        sweeps=1,
        burn_sweeps=sweeps_per_chain - 1,
        num_chains=num_chains,
        samples_per_chain=1,
        seed=1,
    )
    wall = time.perf_counter() - started
    peak = status_kib("VmHWM")
    proposals = num_chains * nodes * sweeps_per_chain
    return {
        "edges": num_edges,
        "nodes": nodes,
        "chains": num_chains,
        "sweeps_per_chain": sweeps_per_chain,
        "wall_seconds": wall,
        "proposals_per_second": proposals / wall,
        "peak_mib_above_baseline": (peak - before) / 1024.0,
    }


def run_all():
    results = []
    for num_edges, num_chains in CASES:
        output = subprocess.run(
            [sys.executable, __file__, "--case", str(num_edges), str(num_chains)],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
        results.append(json.loads(output))
    return results


def print_table(results):
    print(f"{'edges':>9} {'nodes':>7} {'chains':>6} {'wall s':>8} {'proposals/s':>12} {'peak MiB':>9}")
    for r in results:
        print(
            f"{r['edges']:>9} {r['nodes']:>7} {r['chains']:>6} {r['wall_seconds']:>8.2f} "
            f"{r['proposals_per_second']:>12.0f} {r['peak_mib_above_baseline']:>9.1f}"
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", help="write the results to this file instead of printing a table")
    parser.add_argument("--case", nargs=2, type=int, metavar=("EDGES", "CHAINS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case:
        print(json.dumps(run_case(*args.case)))
        return
    results = run_all()
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=1)
    else:
        print_table(results)


if __name__ == "__main__":
    main()
