"""The model names `vorn.fit` and the command line accept, and what each assumes.

Several names select the same model. Degree correction is not part of any
model: it is the separate `degree_correction` switch, on by default for every
model, so a name ending in "SBM" fits with degree correction unless it is
switched off.
"""

from __future__ import annotations

import textwrap

# (names of one model, the first being its usual name; what it assumes)
MODELS: tuple[tuple[tuple[str, ...], str], ...] = (
    (
        ("vorn", "general_canonical", "general_unified", "general_vorn"),
        "one edge density inside groups and another between them; how much the edge "
        "counts of each group and of each pair of groups vary around those densities "
        "(the in-group and between-group variations) is learnt from the graph",
    ),
    (
        ("simple_vorn",),
        "the same two densities; both variations held at 0.5 instead of learnt",
    ),
    (
        ("hybrid_vorn",),
        "the same two densities; the in-group variation held at 0.5, and counts between "
        "groups held to the between density without variation (0)",
    ),
    (
        ("planted_partition",),
        "the same two densities and no variation (both 0): every group equally dense "
        "inside, every pair of groups equally dense between",
    ),
    (
        ("traditional_SBM", "traditional_DCSBM", "microcanonical_SBM", "microcanonical_DCSBM"),
        "a single density for all pairs of groups, inside or between, with each count "
        "varying around it (variation 0.5), so structure need not be denser inside "
        "groups than between them",
    ),
    (
        ("traditional_GDCSBM",),
        "as traditional_SBM, but the strength of the degree correction is learnt "
        "from the graph rather than held at its starting value",
    ),
)

NAMES: tuple[str, ...] = tuple(name for names, _ in MODELS for name in names)


def described(indent: int = 0, width: int = 88) -> str:
    """One entry per model: its names, then what it assumes."""
    entries = []
    for names, assumption in MODELS:
        head = names[0] + (f" (also {', '.join(names[1:])})" if len(names) > 1 else "")
        entries.append(
            textwrap.fill(
                f"{head}: {assumption}.",
                width=width,
                initial_indent=" " * indent + "- ",
                subsequent_indent=" " * (indent + 2),
                break_on_hyphens=False,
            )
        )
    return "\n".join(entries)
