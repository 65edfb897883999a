"""Prints the benchmark table from the outputs of sampler_benchmark (JSON) and
fit_benchmark.py (JSON); given a second pair of outputs (a build of another
commit, run alongside), it prints the other build's figure and the gain beside
each figure: before/now for times and memory, now/before for rates, so that a
gain above 1 always means the current code is faster or smaller.

Usage: python benchmarks/report.py SAMPLER.json FIT.json [BEFORE_SAMPLER.json BEFORE_FIT.json]
"""

import json
import re
import sys

NAME = re.compile(
    r"^(?P<kind>\w+)/N:(?P<nodes>\d+)/degree:(?P<degree>\d+)/K:(?P<groups>\d+)"
    r"(?:/.*?threads:(?P<threads>\d+))?"
)
SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load_sampler(path):
    """{(kind, nodes, degree, groups, threads): run} with times in seconds per iteration."""
    with open(path) as source:
        runs = json.load(source)["benchmarks"]
    table = {}
    for run in runs:
        match = NAME.match(run["name"])
        if not match or run.get("run_type") == "aggregate":
            continue
        key = (
            match["kind"],
            int(match["nodes"]),
            int(match["degree"]),
            int(match["groups"]),
            int(match["threads"] or 1),
        )
        run = dict(run)
        run["seconds"] = run["real_time"] * SECONDS[run["time_unit"]]
        table[key] = run
    return table


def load_fit(path):
    with open(path) as source:
        return {(r["edges"], r["chains"]): r for r in json.load(source)}


def gain(before, now, higher_is_better):
    if not before or not now:
        return "     -"
    return f"{(now / before if higher_is_better else before / now):5.2f}x"


def cell(now, before, fmt, compare, higher_is_better=False):
    text = format(now, fmt)
    if compare:
        text += (
            f" ({format(before, fmt) if before is not None else '-'}, {gain(before, now, higher_is_better)})"
        )
    return text


def sampler_rows(now, before):
    compare = before is not None
    shapes = sorted({key[1:4] for key in now if key[0] == "proposal"})
    header = [
        "N",
        "degree",
        "K",
        "ns/proposal",
        "proposals/s",
        "sweep ms",
        "check ms",
        "check/sweep",
        "K now",
    ]
    rows = []
    for shape in shapes:

        def get(table, kind):
            run = table.get((kind,) + shape + (1,)) if table is not None else None
            return run

        proposal, sweep, check = get(now, "proposal"), get(now, "sweep"), get(now, "check")
        old = {kind: get(before, kind) for kind in ("proposal", "sweep", "check")} if compare else {}

        def ns_per_proposal(run):
            return 1e9 / run["items_per_second"] if run else None

        def rate(run):
            return run["items_per_second"] if run else None

        def ms(run):
            return run["seconds"] * 1e3 if run else None

        share = ms(check) / ms(sweep) if check and sweep else None
        old_share = (
            (ms(old["check"]) / ms(old["sweep"])) if compare and old["check"] and old["sweep"] else None
        )
        rows.append(
            [
                str(shape[0]),
                str(shape[1]),
                str(shape[2]),
                cell(ns_per_proposal(proposal), ns_per_proposal(old.get("proposal")), ".0f", compare),
                cell(rate(proposal), rate(old.get("proposal")), ".3g", compare, higher_is_better=True),
                cell(ms(sweep), ms(old.get("sweep")), ".3g", compare),
                cell(ms(check), ms(old.get("check")), ".3g", compare),
                f"{share:.1%}" + (f" ({old_share:.1%})" if old_share is not None else "")
                if share is not None
                else "-",
                f"{proposal['groups']:.0f}" if proposal else "-",
            ]
        )
    return header, rows


def chain_rows(now, before):
    compare = before is not None
    header = ["chains", "proposals/s (all chains)", "speed-up over one chain"]
    rows = []
    keys = sorted(key for key in now if key[0] == "chains")
    single = {table_name: None for table_name in ("now", "before")}
    for key in keys:
        rate = now[key]["items_per_second"]
        old_rate = before[key]["items_per_second"] if compare and key in before else None
        if key[4] == 1:
            single = {"now": rate, "before": old_rate}
        speedup = rate / single["now"] if single["now"] else None
        old_speedup = old_rate / single["before"] if old_rate and single["before"] else None
        rows.append(
            [
                str(key[4]),
                cell(rate, old_rate, ".3g", compare, higher_is_better=True),
                (f"{speedup:.2f}" if speedup else "-") + (f" ({old_speedup:.2f})" if old_speedup else ""),
            ]
        )
    return header, rows


def fit_rows(now, before):
    compare = before is not None
    header = ["edges", "nodes", "chains", "wall s", "proposals/s", "peak MiB above baseline"]
    rows = []
    for key in sorted(now, key=lambda k: (k[1] == 1, k)):
        r = now[key]
        old = before.get(key) if compare else None
        rows.append(
            [
                str(r["edges"]),
                str(r["nodes"]),
                str(r["chains"]),
                cell(r["wall_seconds"], old["wall_seconds"] if old else None, ".2f", compare),
                cell(
                    r["proposals_per_second"],
                    old["proposals_per_second"] if old else None,
                    ".3g",
                    compare,
                    higher_is_better=True,
                ),
                cell(
                    r["peak_mib_above_baseline"],
                    old["peak_mib_above_baseline"] if old else None,
                    ".0f",
                    compare,
                ),
            ]
        )
    return header, rows


def print_table(title, header, rows):
    widths = [max(len(header[i]), *(len(row[i]) for row in rows)) for i in range(len(header))]
    print(title)
    print("  ".join(h.rjust(w) for h, w in zip(header, widths)))
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print("  ".join(c.rjust(w) for c, w in zip(row, widths)))
    print()


def main(argv):
    if len(argv) not in (3, 5):
        sys.exit(__doc__)
    sampler_now, fit_now = load_sampler(argv[1]), load_fit(argv[2])
    sampler_before = load_sampler(argv[3]) if len(argv) == 5 else None
    fit_before = load_fit(argv[4]) if len(argv) == 5 else None
    note = " (in parentheses: the other build, and the gain)" if sampler_before is not None else ""
    print_table(
        "Sampler, one chain: single-node proposals, whole sweeps, end-of-sweep check" + note,
        *sampler_rows(sampler_now, sampler_before),
    )
    print_table(
        "Chains side by side, each on its own thread (N=10000, degree 20, K=10)" + note,
        *chain_rows(sampler_now, sampler_before),
    )
    print_table("fit_backend (mean degree 20)" + note, *fit_rows(fit_now, fit_before))


if __name__ == "__main__":
    main(sys.argv)
