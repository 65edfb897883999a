#!/usr/bin/env bash
# The Python tests, one pytest run per part under a header line, so that a long
# run says where it is: the tests of the native module (tests/python/*.py),
# then each folder of tests/python, the slow ones last (hostile input, then the
# fresh install). Every part runs; the status is 1 if any failed. Arguments
# are passed to every pytest run.
#
# VORN_HOSTILE_EXAMPLES (default 1000) sets the hostile-input cases per entry
# point and VORN_SKIP_INSTALL_TEST=1 skips the fresh install ("make test-quick"
# sets both).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PYTHON="${PYTHON:-$ROOT/.venv/bin/python}"
cd "$ROOT"

title() {
  case "$1" in
    tests/python) echo "the native module _vorn (tests/python/*.py)" ;;
    */vorn) echo "the vorn package ($1)" ;;
    */benchmarks) echo "the benchmarks' helpers ($1)" ;;
    */reliability)
      echo "hostile input, concurrency and leaks ($1; ${VORN_HOSTILE_EXAMPLES:-1000} cases per entry point)" ;;
    */packaging)
      if [[ "${VORN_SKIP_INSTALL_TEST:-}" == 1 ]]; then
        echo "fresh install ($1): skipped, VORN_SKIP_INSTALL_TEST=1"
      else
        echo "fresh install ($1): builds the module in a new environment, a few minutes"
      fi ;;
    *) echo "$1" ;;
  esac
}

folders=()
for folder in tests/python/*/; do
  folder="${folder%/}"
  case "$folder" in */reliability | */packaging | */__pycache__) ;; *) folders+=("$folder") ;; esac
done
parts=(tests/python "${folders[@]}" tests/python/reliability tests/python/packaging)

failed=()
for part in "${parts[@]}"; do
  printf '\n== Python tests: %s ==\n' "$(title "$part")"
  if [[ "$part" == tests/python ]]; then
    targets=(tests/python/test_*.py)
  else
    targets=("$part")
  fi
  "$PYTHON" -m pytest --no-header "${targets[@]}" "$@"
  status=$?
  # 5: no tests selected in this part (by a -k given, say).
  if ((status != 0 && status != 5)); then
    failed+=("$part")
  fi
done

if ((${#failed[@]})); then
  printf '\nPython tests failed in: %s\n' "${failed[*]}" >&2
  exit 1
fi
