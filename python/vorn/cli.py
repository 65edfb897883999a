"""The command line: python -m vorn fit EDGES.csv [options]."""

from __future__ import annotations

import argparse
import json
import math
import sys
import time
import warnings
from pathlib import Path

import pandas as pd

from . import __version__, agreement, models
from .api import fit
from .convergence import ConvergenceWarning
from .edge_files import read_edge_file
from .progress import UNKNOWN
from .settings import ENGINES, SCHEDULE_DEFAULTS, FitSettings
from .weight_models import WEIGHT_MODELS
from .weights import WeightWarning

_DEFAULTS = FitSettings()
# The screen lists at most this many groups of a partition, and names at most
# this many nodes of each.
_LISTED_GROUPS = 20
_LISTED_NODES = 12
# The table of nodes per MDL group and reference label is printed up to this
# many cells; a fit of thousands of groups against thousands of labels would
# print (and hold) millions.
_SHOWN_TABLE_CELLS = 10_000
# The exit status of a process ended by Ctrl-C (128 + SIGINT), as shells report it.
_INTERRUPTED = 130

_FIT_DESCRIPTION = f"""\
Fit a stochastic block model to the undirected graph in an edge list file (CSV,
TSV or whitespace-separated: two node columns and an optional weight column),
print its partitions and convergence diagnostics, and write them as JSON.

Edge files: every line has as many fields as the first; lines starting with "#"
or "%" are comments; gzip-compressed files are read, and the file name - reads
standard input. The first line is read as an edge when one of its fields is
empty or starts like a number (3, -2.5, 3kg), or when one of its node names is
found in another line. Else it is taken as a header, and the skipped line is
shown, when it has a weight column, when every other line names its nodes by
numbers, or when its names are common column names (source, target, from, to,
...). Else it is an edge if it is the only line; otherwise the file is refused
until --header or --no-header says which.

Models (--model; several names select the same model):
{models.described(indent=2, width=79)}
Degree correction (nodes of one group may differ in degree) is a separate switch,
on for every model unless --no-degree-correction is given; a model's name does
not change it.

Weights are edge counts: weight 3 is three parallel edges. Weights that are not
whole numbers are rounded (those under 0.5 drop their edge, with a warning), and
a graph whose weights all round to 0 is refused. For weights on another scale,
--weight-scale multiplies them first, or --unweighted ignores them.

Schedule: by default the merge_split chains run until they agree (R-hat at
most 1.01 and effective sample size at least 100 for the description length
and the number of groups), within a budget of sweeps scaled to the graph and
--time-limit. Given any of --burn, --samples, --sweeps or --thinning, the
schedule is fixed: each chain makes --burn warm-up sweeps, which are not
recorded, then --samples times makes --sweeps sweeps and records one sample,
followed by --thinning - 1 more sweeps, so samples are sweeps + thinning - 1
sweeps apart. A sweep proposes one change per node (a node's group or a model
parameter).
--samples 0 skips the posterior: one chain's agglomerative start, lowered by the
greedy descent, gives the MDL partition alone, fast (no consensus partition,
node certainty or convergence diagnostics).
"""


def main(argv: list[str] | None = None) -> int:
    # Node names the terminal cannot show are escaped, not fatal.
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    args = _parser().parse_args(argv)
    try:
        return args.command(args)
    except (OSError, ValueError, ImportError, OverflowError) as error:
        print(f"vorn: error: {error}", file=sys.stderr)
        return 1
    except MemoryError:
        print("vorn: error: out of memory", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("vorn: interrupted", file=sys.stderr)
        return _INTERRUPTED


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m vorn", description="Stochastic block models for weighted graphs."
    )
    parser.add_argument("--version", action="version", version=f"vorn {__version__}")
    commands = parser.add_subparsers(title="commands", required=True)
    command = commands.add_parser(
        "fit",
        help="fit a graph given as an edge list file",
        description=_FIT_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    command.set_defaults(command=_fit_command)
    command.add_argument("edges", type=Path, help="the edge list file, or - for standard input")
    command.add_argument(
        "--model",
        default=_DEFAULTS.model,
        metavar="NAME",
        help="model name, one of those listed above (default: %(default)s)",
    )
    command.add_argument(
        "--chains", type=int, default=_DEFAULTS.chains, help="independent chains (default: %(default)s)"
    )
    command.add_argument(
        "--engine",
        choices=ENGINES,
        default=_DEFAULTS.engine,
        help="merge_split: agglomerative start, then merge-split and neighbour-guided moves; "
        "fit_backend: the moves of _vorn.fit_backend (default: %(default)s)",
    )
    fixed = "a fixed schedule; default: until the chains agree with merge_split, else"
    command.add_argument(
        "--samples",
        type=int,
        help=f"samples per chain, 0 for the MDL partition alone ({fixed} {_fit_backend('samples')})",
    )
    command.add_argument(
        "--sweeps", type=int, help=f"sweeps between samples ({fixed} {_fit_backend('sweeps')})"
    )
    command.add_argument(
        "--burn", type=int, help=f"warm-up sweeps per chain ({fixed} {_fit_backend('burn')})"
    )
    command.add_argument(
        "--thinning",
        type=int,
        help="thinning - 1 extra sweeps after each sample (a fixed schedule; default: 1)",
    )
    command.add_argument(
        "--time-limit",
        type=float,
        metavar="SECONDS",
        help="stop chains run until they agree after this many seconds (default: no limit)",
    )
    command.add_argument(
        "--seed",
        type=int,
        default=_DEFAULTS.seed,
        help="random seed; chain c uses seed + c (default: %(default)s)",
    )
    command.add_argument(
        "--no-degree-correction",
        dest="degree_correction",
        action="store_false",
        help="fit without degree correction, whatever the model",
    )
    command.add_argument(
        "--num-groups",
        metavar="K",
        help="exactly K groups in every sample (a range MIN:MAX is refused: no move keeps the "
        "number of groups within one yet)",
    )
    weights = command.add_mutually_exclusive_group()
    weights.add_argument(
        "--weight-scale",
        type=float,
        default=_DEFAULTS.weight_scale,
        metavar="FACTOR",
        help="multiply every weight by FACTOR before rounding to edge counts (default: %(default)s)",
    )
    weights.add_argument("--unweighted", action="store_true", help="ignore the weight column")
    command.add_argument(
        "--weights",
        choices=WEIGHT_MODELS,
        default="auto",
        help="what a weight means: 'count' (parallel edges), a distribution of each pair of groups' "
        "weights, or 'auto' (default): the model of lowest description length among those that apply "
        "to the weights (whole numbers: count, geometric, poisson; other positive weights: exponential, "
        "log-normal; signed weights: normal); --weight-scale asks for 'count'",
    )
    command.add_argument("--delimiter", help="column separator (one character, or 'tab'); guessed by default")
    command.add_argument(
        "--header",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="--header skips the first line, --no-header reads it as an edge (default: the rule above)",
    )
    command.add_argument(
        "--out", type=Path, metavar="FILE.json", help="write partitions, summary and diagnostics as JSON"
    )
    command.add_argument(
        "--plot", type=Path, metavar="FILE.png", help="write the network and the plots of the fit"
    )
    command.add_argument(
        "--save", type=Path, metavar="FILE.npz", help="save the fit, to be read back by vorn.load"
    )
    command.add_argument(
        "--compare",
        type=Path,
        metavar="LABELS.csv",
        help="a node,label file of known communities, read before the fit (a first line whose node is not "
        "in the graph is a header): print how far the MDL and consensus partitions agree with them "
        "(adjusted Rand index, normalised mutual information, over the nodes it labels) and write that "
        "to --out",
    )
    command.add_argument(
        "--compare-delimiter",
        metavar="DELIMITER",
        help="column separator of the --compare file (one character, or 'tab'); guessed by default",
    )
    command.add_argument("--no-progress", dest="progress", action="store_false", help="no progress display")
    return parser


def _fit_backend(field: str) -> str:
    return f"{getattr(SCHEDULE_DEFAULTS['fit_backend'], field)} with fit_backend"


def _fit_command(args: argparse.Namespace) -> int:
    _check_outputs(args)
    edges = read_edge_file(args.edges, delimiter=_delimiter(args.delimiter), header=args.header)
    _print_skipped_header(edges.name, edges.header)
    # Every way --compare can fail shows here, before the fit, which leaves
    # nothing after the fit that could cost its outputs.
    reference = _reference(args, edges)
    started = time.monotonic()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ConvergenceWarning)
        warnings.simplefilter("always", WeightWarning)
        result = fit(
            edges.rows,
            args.model,
            chains=args.chains,
            samples=args.samples,
            sweeps=args.sweeps,
            burn=args.burn,
            thinning=1 if args.thinning is None else args.thinning,
            time_limit=args.time_limit,
            seed=args.seed,
            progress=args.progress,
            degree_correction=args.degree_correction,
            engine=args.engine,
            weight=None if args.unweighted else "weight",
            weight_scale=args.weight_scale,
            weights=args.weights,
            num_groups=_num_groups(args.num_groups),
        )
    run_time = time.monotonic() - started
    # The saved fit first, then the JSON: whatever fails after the fit
    # (the report, the plots) leaves them written.
    written = []
    if args.save is not None:
        result.save(args.save)
        written.append(args.save)
    comparison = None if reference is None else _comparison(reference, result)
    if args.out is not None:
        summary = _json_result(edges.name, result, run_time, comparison)
        args.out.write_text(json.dumps(summary, indent=2, allow_nan=False) + "\n")
        written.append(args.out)
    print(_report(edges.name, result))
    if comparison is not None:
        print(_comparison_text(reference, result, comparison))
    for warning in caught:
        print(f"vorn: warning: {warning.message}", file=sys.stderr)
    for path in written:
        print(f"Wrote {path}")
    if args.plot is not None:
        result.save_plots(args.plot)
        print(f"Wrote {args.plot}")
    return 0


def _delimiter(text: str | None) -> str | None:
    return "\t" if text == "tab" else text


def _print_skipped_header(name: str, header: tuple[int, str] | None) -> None:
    if header is not None:
        print(f"{name}: skipped header line {header[0]}: {header[1]}", flush=True)


def _reference(args: argparse.Namespace, edges) -> agreement.Reference | None:
    """The --compare file read over the edge file's nodes (those of the graph
    the fit will number), or None without --compare."""
    if args.compare is None:
        return None
    if str(args.compare) == str(args.edges) == "-":
        raise ValueError("the edge file and --compare cannot both be read from standard input (-)")
    nodes = dict.fromkeys(node for row in edges.rows for node in row[:2])
    reference = agreement.read_reference(args.compare, nodes, delimiter=_delimiter(args.compare_delimiter))
    _print_skipped_header(reference.name, reference.header)
    return reference


def _check_outputs(args: argparse.Namespace) -> None:
    """Refuses unwritable output paths and an unknown plot format before any work."""
    if args.plot is not None:
        from . import plots

        plots.require_matplotlib()
        plots.require_image_format(args.plot)
    inputs = [Path(name) for name in (args.edges, args.compare) if name is not None and str(name) != "-"]
    for option, path in (("--out", args.out), ("--plot", args.plot), ("--save", args.save)):
        if path is not None:
            _check_writable(option, path, inputs)


def _check_writable(option: str, path: Path, inputs: list[Path]) -> None:
    """Refuses anything but a new or regular file that is not one of the
    inputs; opens it for appending (changing nothing) and removes it again if
    it is new."""
    if path.is_dir():
        raise ValueError(f"{option} {path} is a folder, not a file")
    existed = path.exists()
    if existed and not path.is_file():
        raise ValueError(f"{option} {path} is not a regular file; give the path of a file to write")
    for source in inputs:
        if existed and source.exists() and path.samefile(source):
            raise ValueError(f"{option} {path} is the input file {source}; give another path")
    try:
        with path.open("ab"):
            pass
    except OSError as error:
        raise ValueError(f"{option} {path} cannot be written: {error.strerror}") from None
    if not existed:
        path.unlink()


def _num_groups(text: str | None):
    """ "K" as K; "MIN:MAX" as a pair, an empty side as None."""
    if text is None:
        return None
    try:
        if ":" not in text:
            return int(text)
        fewest, most = text.split(":")
        return (int(fewest) if fewest.strip() else None, int(most) if most.strip() else None)
    except ValueError:
        raise ValueError(f"--num-groups takes a whole number K, not {text!r}") from None


def _counted(number: int, thing: str) -> str:
    return f"{number} {thing}" if number == 1 else f"{number} {thing}s"


def _partitions(result) -> dict[str, pd.Series]:
    """The MDL and consensus partitions; a fit without samples has the MDL one only."""
    if not result.sampled:
        return {"mdl": result.mdl_partition}
    return {"mdl": result.mdl_partition, "consensus": result.consensus_partition}


def _shown(value: float, digits: int) -> str:
    return f"{value:.{digits}f}" if math.isfinite(value) else UNKNOWN


def _weight_line(settings) -> str:
    """What the weights were read as, and the candidates' description lengths
    when the fit chose among several."""
    line = f"Weights read as: {settings.weight_model}"
    if settings.weight_candidates:
        best = min(value for _, value in settings.weight_candidates)
        compared = ", ".join(
            f"{name} {value:.1f}" + ("" if value == best else f" (+{value - best:.1f})")
            for name, value in sorted(settings.weight_candidates, key=lambda pair: pair[1])
        )
        line += f" (lowest description length of start and descent, nats: {compared})"
    return line


def _report(name: str, result) -> str:
    settings, summary = result.settings, result.summary
    lines = [f"{name}: {_counted(len(result.nodes), 'node')}, {_counted(result.num_edges, 'edge')}"]
    lines.append(_weight_line(settings))
    if not result.sampled:
        lines += [
            f"Model {settings.model}, no samples: the start and the descent only, seed {settings.seed}, "
            f"engine {settings.engine}",
            "",
            f"Description length (nats): MDL partition {_shown(result.mdl_value, 3)}",
            "",
        ]
        lines += _partition_lines(result)
        lines.append("No posterior samples (--samples 0): no consensus partition, node certainty or")
        lines.append("convergence diagnostics.")
        return "\n".join(lines)
    lines += [
        f"Model {settings.model}, {_counted(settings.chains, 'chain')} x {_counted(settings.samples, 'sample')} "
        f"({_counted(settings.sweeps + settings.thinning - 1, 'sweep')} apart, after "
        f"{_counted(settings.burn, 'warm-up sweep')}), seed {settings.seed}, engine {settings.engine}",
        *_schedule_end(settings),
        "",
        f"Description length (nats): MDL partition {_shown(result.mdl_value, 3)}, "
        f"best sample {summary['best_description_length']:.3f}, mean {summary['mean_description_length']:.3f}",
        f"Number of groups: mean {summary['mean_num_groups']:.2f}, variance {summary['var_num_groups']:.2f}",
        "",
    ]
    lines += _partition_lines(result)
    lines += _least_certain_lines(result.node_certainty)
    lines.append("Convergence across chains (rank-normalised split R-hat, bulk effective sample size;")
    lines.append(f"{UNKNOWN} where undefined, as for a quantity that never changed):")
    lines.append(f"  {'':<20}{'R-hat':>8}{'ESS':>10}")
    for quantity, row in result.diagnostics.iterrows():
        lines.append(f"  {quantity:<20}{_shown(row['rhat'], 3):>8}{_shown(row['ess'], 1):>10}")
    return "\n".join(lines)


def _partition_lines(result) -> list[str]:
    """The groups of each partition of `_partitions`, with their modularity."""
    lines = []
    scores = result.modularity
    for (name, partition), title in zip(
        _partitions(result).items(), ("MDL partition", "Consensus partition")
    ):
        groups = partition.groupby(partition, sort=True).groups
        score = _shown(scores[name], 3)
        lines.append(f"{title}: {_counted(len(groups), 'group')}, modularity {score}")
        for group, members in list(groups.items())[:_LISTED_GROUPS]:
            lines.append(f"  group {group} ({_counted(len(members), 'node')}): {_listed(members)}")
        if len(groups) > _LISTED_GROUPS:
            lines.append(f"  ... ({_counted(len(groups) - _LISTED_GROUPS, 'more group')})")
        lines.append("")
    return lines


def _schedule_end(settings) -> list[str]:
    """How chains run until they agree came to their end; nothing for a fixed schedule."""
    sweeps = _counted(settings.burn + settings.samples * settings.sweeps, "sweep")
    if settings.stopped_by == "agreed":
        return [f"The chains agreed after {sweeps} each."]
    if settings.stopped_by == "sweep_budget":
        return [
            f"The chains stopped at their budget of {_counted(settings.sweep_budget, 'sweep')} each, "
            f"after {sweeps}, before they agreed: see the convergence table below."
        ]
    if settings.stopped_by == "time_limit":
        return [
            f"The chains stopped at the time limit of {settings.time_limit:g} s, after {sweeps} each, "
            "before they agreed: see the convergence table below."
        ]
    return []


def _comparison(reference: agreement.Reference, result) -> dict:
    """How far each partition of `_partitions` agrees with the reference, over
    the nodes it labels, as the JSON gives it."""
    scores = {
        name: {
            "adjusted_rand_index": agreement.adjusted_rand_index(partition, reference.labels),
            "normalized_mutual_information": agreement.normalized_mutual_information(
                partition, reference.labels
            ),
        }
        for name, partition in _partitions(result).items()
    }
    return {
        "labels": reference.name,
        "labelled_nodes": len(reference.labels),
        "nodes_without_label": len(reference.missing),
        "labelled_names_not_in_graph": len(reference.unknown),
        "scores": scores,
    }


def _comparison_text(reference: agreement.Reference, result, comparison: dict) -> str:
    covered, total = len(reference.labels), len(result.nodes)
    lines = [
        f"Agreement with {reference.name}: it labels {covered} of the graph's {total} nodes "
        f"({covered / total:.0%}); the scores are over those {_counted(covered, 'node')}."
    ]
    if reference.missing:
        lines.append(
            f"  {_counted(len(reference.missing), 'node')} without a label: {_listed(reference.missing)}"
        )
    if reference.unknown:
        lines.append(
            f"  {_counted(len(reference.unknown), 'labelled name')} not in the graph, left out: "
            f"{_listed(reference.unknown)}"
        )
    lines.append(f"  {'':<22}{'adjusted Rand index':>21}{'normalised mutual information':>31}")
    titles = {"mdl": "MDL partition", "consensus": "Consensus partition"}
    for name, scores in comparison["scores"].items():
        ari, nmi = scores["adjusted_rand_index"], scores["normalized_mutual_information"]
        lines.append(f"  {titles[name]:<22}{_shown(ari, 3):>21}{_shown(nmi, 3):>31}")
    # The rows are numbered as the report numbers the MDL groups.
    mdl = _partitions(result)["mdl"]
    cells = agreement.table_cells(mdl, reference.labels)
    if cells > _SHOWN_TABLE_CELLS:
        lines.append(f"  nodes per MDL group and label: not shown, {cells} cells are too many to read")
    else:
        table = agreement.contingency_table(mdl, reference.labels)
        lines.append("  nodes per MDL group and label:")
        lines += ["  " + line for line in table.to_string().splitlines()]
    return "\n".join(lines) + "\n"


def _listed(nodes) -> str:
    """The first `_LISTED_NODES` of `nodes`, and how many more."""
    shown = ", ".join(str(node) for node in nodes[:_LISTED_NODES])
    return shown + (f", ... ({len(nodes) - _LISTED_NODES} more)" if len(nodes) > _LISTED_NODES else "")


def _least_certain_lines(certainty) -> list[str]:
    least = certainty.sort_values(kind="stable").iloc[:_LISTED_NODES]
    shown = ", ".join(f"{node} {value:.2f}" for node, value in least.items())
    return [
        f"Node certainty (1 = always with its consensus group): mean {certainty.mean():.2f}",
        f"  least certain: {shown}",
        "",
    ]


def _json_result(name: str, result, run_time: float, comparison: dict | None) -> dict:
    settings = result.settings
    partitions = _partitions(result)
    return {
        "version": __version__,
        "input": name,
        "num_nodes": len(result.nodes),
        "num_edges": result.num_edges,
        "run_time_seconds": round(run_time, 3),
        "settings": {
            "model": settings.model,
            "engine": settings.engine,
            "chains": settings.chains,
            "samples": settings.samples,
            "sweeps": settings.sweeps,
            "burn": settings.burn,
            "thinning": settings.thinning,
            "seed": settings.seed,
            "degree_correction": settings.degree_correction,
            "weight_scale": settings.weight_scale,
            "weights": settings.weight_model,
            "weight_candidates": dict(settings.weight_candidates) or None,
            "num_groups": None if settings.num_groups is None else list(settings.num_groups),
            "until_agreement": settings.until_agreement,
            "stopped_by": settings.stopped_by or None,
            "time_limit": settings.time_limit or None,
        },
        "summary": {key: _finite_or_none(value) for key, value in result.summary.items()},
        "mdl_value": _finite_or_none(result.mdl_value),
        "diagnostics": {
            quantity: {key: _finite_or_none(value) for key, value in row.items()}
            for quantity, row in result.diagnostics.iterrows()
        },
        # Groups are numbered 1, 2, ... from the largest down, as printed.
        "group_sizes": {
            name: partition.value_counts().sort_index().tolist() for name, partition in partitions.items()
        },
        "modularity": {name: _finite_or_none(result.modularity[name]) for name in partitions},
        "mdl_partition": _partition_json(partitions["mdl"]),
        # A fit without samples has no consensus partition and no certainty.
        "consensus_partition": _partition_json(partitions["consensus"]) if result.sampled else None,
        "node_certainty": (
            {str(node): float(value) for node, value in result.node_certainty.items()}
            if result.sampled
            else None
        ),
        # --compare: its scores per partition, as printed; None without it.
        "comparison": comparison,
    }


def _partition_json(partition) -> dict:
    return {str(node): int(group) for node, group in partition.items()}


def _finite_or_none(value):
    """JSON has no NaN or infinity: such values are written as null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value
