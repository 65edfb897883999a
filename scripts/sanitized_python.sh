#!/usr/bin/env bash
# Runs the environment's Python with the sanitized _vorn module of a sanitizer
# build directory in front of the installed one, and the package vorn with the
# build's sanitized _engine in front of the installed package.
#   scripts/sanitized_python.sh BUILD_DIR [python arguments...]
# The interpreter itself is not instrumented, so the sanitizer runtime has to
# be preloaded, followed by the C++ runtime (the sanitizer's exception hooks
# look for it when they start). The interpreter's own allocations left at exit
# are no concern here, so leak detection starts switched off; a test that
# checks for leaks switches it on in its child process.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "$1" && pwd)"
shift

compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")"
asan_runtime="$("$compiler" -print-file-name=libasan.so)"
cxx_runtime="$("$compiler" -print-file-name=libstdc++.so)"
if [[ ! -f "$asan_runtime" || ! -f "$cxx_runtime" ]]; then
  echo "sanitized_python: $compiler has no shared libasan/libstdc++ to preload (GCC is needed)" >&2
  exit 1
fi

export LD_PRELOAD="$asan_runtime $cxx_runtime${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# vorn imports _engine from its own directory: a copy of the package sources
# next to the sanitized _engine and its stub, refreshed on every run, stands in
# for the installed package.
engine_modules=("$BUILD"/_engine*.so)
if [[ -f "${engine_modules[0]}" ]]; then
  rm -rf "$BUILD/package"
  mkdir -p "$BUILD/package"
  cp -r "$ROOT/python/vorn" "$BUILD/package/vorn"
  cp "${engine_modules[@]}" "$ROOT/src/bindings/engine/_engine.pyi" "$BUILD/package/vorn/"
  BUILD_PATH="$BUILD/package:$BUILD"
else
  echo "sanitized_python: no _engine in $BUILD; vorn uses the installed, unsanitized one" >&2
  BUILD_PATH="$BUILD"
fi
export PYTHONPATH="$BUILD_PATH${PYTHONPATH:+:$PYTHONPATH}"
exec "$ROOT/.venv/bin/python" "$@"
