"""`pip install` of this checkout into a new virtual environment.

It builds the native modules from scratch (a few minutes): set
VORN_SKIP_INSTALL_TEST=1 to skip it in a local run. The build directory
(build/fresh-install) is kept, so a later run only rebuilds what changed, and
the runtime dependencies come from pip's cache.
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]

pytestmark = pytest.mark.skipif(
    os.environ.get("VORN_SKIP_INSTALL_TEST") == "1", reason="VORN_SKIP_INSTALL_TEST=1"
)


# The fresh environment sees only its own packages: a caller's PYTHONPATH
# (the sanitized test run sets one) would put other copies of the modules first.
OWN_PACKAGES_ONLY = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}


def run(command, **options):
    options.setdefault("env", OWN_PACKAGES_ONLY)
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, **options)


def test_pip_install_into_a_fresh_environment(tmp_path):
    environment = tmp_path / "env"
    made = run([sys.executable, "-m", "venv", environment])
    assert made.returncode == 0, made.stderr
    python = environment / "bin" / "python"
    installed = run(
        [
            python,
            "-m",
            "pip",
            "install",
            "--quiet",
            "--config-settings",
            f"build-dir={ROOT / 'build' / 'fresh-install'}",
            ROOT,
        ],
        env={**OWN_PACKAGES_ONLY, "CMAKE_BUILD_PARALLEL_LEVEL": "2"},
        timeout=3600,
    )
    assert installed.returncode == 0, installed.stdout[-4000:] + installed.stderr[-4000:]

    # Run outside the checkout, so only the installed copy can be imported.
    usage = run([python, "-m", "vorn", "--help"], cwd=tmp_path, timeout=120)
    assert usage.returncode == 0, usage.stderr
    assert "usage: python -m vorn" in usage.stdout and "fit" in usage.stdout
    where = run(
        [
            python,
            "-c",
            "import _vorn, numpy, pandas, vorn, vorn._engine; print(vorn.__file__, _vorn.__file__)",
        ],
        cwd=tmp_path,
        timeout=120,
    )
    assert where.returncode == 0, where.stderr
    assert all(path.startswith(str(environment)) for path in where.stdout.split())
