#!/usr/bin/env bash
# Sets up a development environment from nothing: a Python 3.13 virtual
# environment in .venv with the build and test dependencies, GoogleTest for the
# C++ tests, and the _vorn module built and installed into the environment.
# Safe to run repeatedly: each step is skipped when its result is up to date.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="$ROOT/.venv"
PY_DEPS=("pybind11>=3,<4" "scikit-build-core>=0.10" "numpy" "pandas" "pytest" "hypothesis" "networkx" "scipy" "matplotlib" "dask[distributed]" "igraph" "ruff")

say() { printf 'bootstrap: %s\n' "$*"; }
die() { printf 'bootstrap: error: %s\n' "$*" >&2; exit 1; }

is_python313() {
  "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' >/dev/null 2>&1
}

find_python313() {
  local candidate
  for candidate in python3.13 python3 python; do
    if command -v "$candidate" >/dev/null 2>&1 && is_python313 "$(command -v "$candidate")"; then
      command -v "$candidate"; return 0
    fi
  done
  local pyenv_root="${PYENV_ROOT:-$HOME/.pyenv}"
  if command -v pyenv >/dev/null 2>&1; then pyenv_root="$(pyenv root)"; fi
  for candidate in $(ls -d "$pyenv_root"/versions/3.13.* 2>/dev/null | sort -V -r); do
    if is_python313 "$candidate/bin/python3"; then
      echo "$candidate/bin/python3"; return 0
    fi
  done
  return 1
}

ensure_venv() {
  if [[ -x "$VENV/bin/python" ]] && is_python313 "$VENV/bin/python"; then
    return
  fi
  local python
  python="$(find_python313)" || die "no Python 3.13 found. Install one (for example 'pyenv install 3.13') and run again."
  say "creating $VENV with $python"
  rm -rf "$VENV"
  "$python" -m venv "$VENV"
}

ensure_python_deps() {
  local stamp="$VENV/.deps-installed" wanted="${PY_DEPS[*]}"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]]; then
    return
  fi
  say "installing Python dependencies (a minute or two: numpy, pandas, scipy, matplotlib, dask, ...)"
  "$VENV/bin/python" -m pip install --quiet --upgrade pip
  "$VENV/bin/python" -m pip install --quiet "${PY_DEPS[@]}"
  printf '%s' "$wanted" > "$stamp"
}

have_gtest() {
  [[ -f /usr/include/gtest/gtest.h || -f /usr/local/include/gtest/gtest.h ]]
}

ensure_gtest() {
  if have_gtest; then return; fi
  if [[ "$(id -u)" == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    say "installing GoogleTest with apt-get"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev libgmock-dev >/dev/null
  else
    die "GoogleTest is missing: install it (on Debian or Ubuntu: 'sudo apt-get install libgtest-dev libgmock-dev') and run again."
  fi
}

ensure_module() {
  local stamp="$VENV/.module-installed"
  if [[ -f "$stamp" ]] && "$VENV/bin/python" -c 'import _vorn' >/dev/null 2>&1 \
     && [[ -z "$(find "$ROOT/src" "$ROOT/python" "$ROOT/CMakeLists.txt" "$ROOT/pyproject.toml" \
                   -newer "$stamp" -type f 2>/dev/null | head -n 1)" ]]; then
    return
  fi
  local log="$VENV/module-build.log"
  say "building and installing _vorn: compiling the C++ core and its two Python modules takes a few minutes"
  # The whole build output goes to the log; the terminal gets the build's
  # steps and one line per file compiled.
  if ! "$VENV/bin/python" -m pip install --verbose --no-build-isolation --no-deps "$ROOT" 2>&1 \
       | tee "$log" | build_steps; then
    tail -n 40 "$log" >&2
    die "building _vorn failed (the whole output is in $log)"
  fi
  touch "$stamp"
}

# The build backend's step lines ("*** Configuring CMake...") and the build
# tool's progress lines ("[12/80] Building CXX object .../index.cpp.o", or
# "[ 15%] ..." from make), shortened to the file or library they make.
build_steps() {
  sed -nE \
    -e 's/^ *\*\*\* (.*)/  \1/p' \
    -e 's/^ *(\[[ 0-9%/]+\]) Building CXX object .*\/([^/]+)\.o$/  \1 compiling \2/p' \
    -e 's/^ *(\[[ 0-9%/]+\]) Linking CXX [a-z ]+ (.*\/)?([^/ ]+)$/  \1 linking \3/p'
}

ensure_venv
ensure_python_deps
ensure_gtest
ensure_module
