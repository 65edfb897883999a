"""Draws the README's picture, docs/karate_club_network.png: the network panel
of the main job's plots, on its own and large enough to read.

Run `make demo` first (it saves the fit as build/karate_club.npz), then
`.venv/bin/python scripts/readme_picture.py`.
"""

import io
from pathlib import Path

from matplotlib.figure import Figure
from PIL import Image

import vorn

ROOT = Path(__file__).resolve().parents[1]
FIT = ROOT / "build" / "karate_club.npz"
PICTURE = ROOT / "docs" / "karate_club_network.png"
# 780 x 780 pixels: the names of the nodes read at the width of the README.
SIZE_INCHES, DPI = (6.5, 6.5), 120


def main():
    if not FIT.exists():
        raise SystemExit(f"{FIT.relative_to(ROOT)} is missing: run `make demo` first")
    figure = Figure(figsize=SIZE_INCHES, layout="constrained")
    vorn.load(FIT).plot_network(ax=figure.add_subplot())
    drawn = io.BytesIO()
    figure.savefig(drawn, format="png", dpi=DPI)
    # 256 colours hold the picture's few and keep the file a third as large.
    Image.open(drawn).quantize(256).save(PICTURE, optimize=True)
    print(f"Wrote {PICTURE.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
