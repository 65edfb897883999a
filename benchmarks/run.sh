#!/usr/bin/env bash
# Builds and runs the sampler benchmarks and the fit benchmark, then prints one
# table. With --against DIR it also builds DIR (another checkout of this
# project, holding these same benchmark sources), runs both builds in turn and
# prints each figure beside the other's with their ratio.
#
# Usage: benchmarks/run.sh [--against DIR] [extra sampler_benchmark flags...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PYTHON="$ROOT/.venv/bin/python"
JOBS="${JOBS:-2}"

say() { printf 'bench: %s\n' "$*" >&2; }
die() { printf 'bench: error: %s\n' "$*" >&2; exit 1; }

against=""
if [[ "${1:-}" == "--against" ]]; then
  [[ $# -ge 2 ]] || die "--against needs a directory"
  against="$(cd "$2" && pwd)"
  shift 2
fi

ensure_google_benchmark() {
  if [[ -f /usr/include/benchmark/benchmark.h || -f /usr/local/include/benchmark/benchmark.h ]]; then
    return
  fi
  if [[ "$(id -u)" == 0 ]] && command -v apt-get >/dev/null 2>&1; then
    say "installing Google Benchmark with apt-get"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libbenchmark-dev >/dev/null
  else
    die "Google Benchmark is missing: install it (on Debian or Ubuntu: 'sudo apt-get install libbenchmark-dev')."
  fi
}

# Builds the benchmark and the Python module of checkout $1 into $2.
build() {
  local source="$1" out="$2"
  say "building $source into $out"
  cmake -S "$source" -B "$out" -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_BENCHMARKS=ON \
    -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_MODULE=ON -DPython_EXECUTABLE="$PYTHON" \
    -Dpybind11_DIR="$("$PYTHON" -m pybind11 --cmakedir)" >/dev/null
  cmake --build "$out" --target sampler_benchmark _vorn -j "$JOBS" >/dev/null
}

# Runs both benchmarks of the build in $1, leaving sampler.json and fit.json there.
run() {
  local out="$1"; shift
  say "running the sampler benchmarks of $out (a few minutes)"
  "$out/benchmarks/sampler_benchmark" --benchmark_out="$out/sampler.json" \
    --benchmark_out_format=json "$@" >/dev/null
  say "running the fit benchmark of $out"
  PYTHONPATH="$out" "$PYTHON" "$ROOT/benchmarks/fit_benchmark.py" --json "$out/fit.json"
}

ensure_google_benchmark
build "$ROOT" "$ROOT/build/bench"
if [[ -n "$against" ]]; then
  build "$against" "$ROOT/build/bench-against"
  run "$ROOT/build/bench-against" "$@"
fi
run "$ROOT/build/bench" "$@"

if [[ -n "$against" ]]; then
  "$PYTHON" "$ROOT/benchmarks/report.py" "$ROOT/build/bench/sampler.json" "$ROOT/build/bench/fit.json" \
    "$ROOT/build/bench-against/sampler.json" "$ROOT/build/bench-against/fit.json"
else
  "$PYTHON" "$ROOT/benchmarks/report.py" "$ROOT/build/bench/sampler.json" "$ROOT/build/bench/fit.json"
fi
