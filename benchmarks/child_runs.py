"""Running one measurement in a fresh process, so that its peak memory and its
imports are its own: the child is the benchmark script itself, called with
--child and its arguments, and prints one JSON object."""

from __future__ import annotations

import json
import subprocess
import sys


def in_child(script: str, arguments: list[str], max_seconds: float) -> dict | None:
    """The JSON `script --child *arguments` prints, or None when it ran out of time."""
    try:
        output = subprocess.run(
            [sys.executable, script, "--child", *arguments],
            check=True,
            capture_output=True,
            text=True,
            timeout=max_seconds,
        ).stdout
    except subprocess.TimeoutExpired:
        return None
    return json.loads(output)
