"""The command line: python -m vorn fit EDGES.csv [options]."""

from __future__ import annotations

import argparse
import json
import math
import sys
import warnings
from pathlib import Path

from .api import fit
from .chains import FitSettings
from .convergence import ConvergenceWarning
from .edge_files import read_edge_file

_DEFAULTS = FitSettings()
# The screen lists at most this many groups of a partition, and names at most
# this many nodes of each.
_LISTED_GROUPS = 20
_LISTED_NODES = 12


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    try:
        return args.command(args)
    except (OSError, ValueError, ImportError) as error:
        print(f"vorn: error: {error}", file=sys.stderr)
        return 1


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m vorn", description="Stochastic block models for weighted graphs."
    )
    commands = parser.add_subparsers(title="commands", required=True)
    command = commands.add_parser(
        "fit",
        help="fit a graph given as an edge list file",
        description="Fit a stochastic block model to the undirected graph in an edge list file "
        "(CSV, TSV or whitespace-separated: two node columns and an optional weight column).",
    )
    command.set_defaults(command=_fit_command)
    command.add_argument("edges", type=Path, help="the edge list file")
    command.add_argument("--model", default=_DEFAULTS.model, help="model name (default: %(default)s)")
    command.add_argument(
        "--chains", type=int, default=_DEFAULTS.chains, help="independent chains (default: %(default)s)"
    )
    command.add_argument(
        "--samples", type=int, default=_DEFAULTS.samples, help="samples per chain (default: %(default)s)"
    )
    command.add_argument(
        "--sweeps", type=int, default=_DEFAULTS.sweeps, help="sweeps between samples (default: %(default)s)"
    )
    command.add_argument(
        "--burn", type=int, default=_DEFAULTS.burn, help="warm-up sweeps per chain (default: %(default)s)"
    )
    command.add_argument(
        "--thinning", type=int, default=_DEFAULTS.thinning, help="thinning (default: %(default)s)"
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
        help="fit without degree correction",
    )
    command.add_argument("--delimiter", help="column separator (a character, or 'tab'); guessed by default")
    command.add_argument(
        "--header",
        action=argparse.BooleanOptionalAction,
        default=None,
        help="whether the first line names the columns; guessed by default",
    )
    command.add_argument(
        "--out", type=Path, metavar="FILE.json", help="write partitions, summary and diagnostics as JSON"
    )
    command.add_argument("--plot", type=Path, metavar="FILE.png", help="write the plots of the fit")
    command.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar")
    return parser


def _fit_command(args: argparse.Namespace) -> int:
    if args.plot is not None:
        from . import plots

        plots.require_matplotlib()
    delimiter = "\t" if args.delimiter == "tab" else args.delimiter
    edges = read_edge_file(args.edges, delimiter=delimiter, header=args.header)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", ConvergenceWarning)
        result = fit(
            edges,
            args.model,
            chains=args.chains,
            samples=args.samples,
            sweeps=args.sweeps,
            burn=args.burn,
            thinning=args.thinning,
            seed=args.seed,
            progress=args.progress,
            degree_correction=args.degree_correction,
        )
    print(_report(args.edges, len(edges), result))
    for warning in caught:
        print(f"vorn: warning: {warning.message}", file=sys.stderr)
    if args.out is not None:
        args.out.write_text(
            json.dumps(_json_result(args.edges, len(edges), result), indent=2, allow_nan=False) + "\n"
        )
        print(f"Wrote {args.out}")
    if args.plot is not None:
        result.save_plots(args.plot)
        print(f"Wrote {args.plot}")
    return 0


def _report(path: Path, num_edges: int, result) -> str:
    settings, summary = result.settings, result.summary
    lines = [
        f"{path}: {len(result.nodes)} nodes, {num_edges} edges",
        f"Model {settings.model}, {settings.chains} chains x {settings.samples} samples "
        f"({settings.sweeps} sweeps apart, after {settings.burn} warm-up sweeps), seed {settings.seed}",
        "",
        f"Description length (nats): best {summary['best_description_length']:.3f}, "
        f"mean {summary['mean_description_length']:.3f}",
        f"Number of groups: mean {summary['mean_num_groups']:.2f}, variance {summary['var_num_groups']:.2f}",
        "",
    ]
    for title, partition in (
        ("MDL partition", result.mdl_partition),
        ("Consensus partition", result.consensus_partition),
    ):
        groups = partition.groupby(partition, sort=True).groups
        lines.append(f"{title}: {len(groups)} groups")
        for group, members in list(groups.items())[:_LISTED_GROUPS]:
            shown = ", ".join(str(node) for node in members[:_LISTED_NODES])
            more = f", ... ({len(members) - _LISTED_NODES} more)" if len(members) > _LISTED_NODES else ""
            lines.append(f"  group {group} ({len(members)}): {shown}{more}")
        if len(groups) > _LISTED_GROUPS:
            lines.append(f"  ... ({len(groups) - _LISTED_GROUPS} more groups)")
        lines.append("")
    lines.append("Convergence across chains (rank-normalised split R-hat, bulk effective sample size):")
    lines.append(f"  {'':<20}{'R-hat':>8}{'ESS':>10}")
    for quantity, row in result.diagnostics.iterrows():
        lines.append(f"  {quantity:<20}{row['rhat']:>8.3f}{row['ess']:>10.1f}")
    return "\n".join(lines)


def _json_result(path: Path, num_edges: int, result) -> dict:
    settings = result.settings
    return {
        "input": str(path),
        "num_nodes": len(result.nodes),
        "num_edges": num_edges,
        "settings": {
            "model": settings.model,
            "chains": settings.chains,
            "samples": settings.samples,
            "sweeps": settings.sweeps,
            "burn": settings.burn,
            "thinning": settings.thinning,
            "seed": settings.seed,
            "degree_correction": settings.degree_correction,
        },
        "summary": {key: _finite_or_none(value) for key, value in result.summary.items()},
        "mdl_value": _finite_or_none(result.mdl_value),
        "diagnostics": {
            quantity: {key: _finite_or_none(value) for key, value in row.items()}
            for quantity, row in result.diagnostics.iterrows()
        },
        "mdl_partition": _partition_json(result.mdl_partition),
        "consensus_partition": _partition_json(result.consensus_partition),
    }


def _partition_json(partition) -> dict:
    return {str(node): int(group) for node, group in partition.items()}


def _finite_or_none(value):
    """JSON has no NaN or infinity: such values are written as null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value
