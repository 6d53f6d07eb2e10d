#!/usr/bin/env bash
# Runs the built tests on a busy machine, to show they wait for events and
# not for time:
#   hog     ctest with twice as many jobs as cores while one busy process per
#           core runs beside it (started and stopped here, also on Ctrl+C or
#           a failure);
#   pinned  ctest with four jobs, all of it held to two cores (taskset -c 0,1).
# Each run prints what it took and its ten slowest tests (ctest's own times).
#
# Usage: scripts/loaded-tests.sh [--mode hog|pinned|both] [ctest arguments...]
#   e.g. scripts/loaded-tests.sh --mode hog -R 'CardsClientTest|HttpServer'
# The tests must be built (scripts/build.sh). BUILD_DIR names the build
# folder (default build). Database tests run on embedded Firebird, or on the
# server ORV_TEST_SERVER names. Exit status: 0 when every run passed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
mode=both
if [ "${1:-}" = "--mode" ]; then
  mode=${2:?"--mode needs hog, pinned or both"}
  shift 2
fi
case "$mode" in
  hog | pinned | both) ;;
  *) echo "unknown mode: $mode (hog, pinned or both)" >&2; exit 2 ;;
esac
[ -d "$BUILD_DIR" ] || { echo "no build folder $BUILD_DIR: run scripts/build.sh first" >&2; exit 2; }
if [ "$mode" != hog ] && ! command -v taskset >/dev/null; then
  echo "taskset is missing (package util-linux)" >&2
  exit 2
fi
# Tests feed Cyrillic to isql-fb and Python: a bare C locale would garble it.
case "${LC_ALL:-${LANG:-}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LANG=C.UTF-8; unset LC_ALL ;;
esac
cores=$(nproc)
out_dir=$(mktemp -d)
hogs=()

stop_hogs() {
  if [ ${#hogs[@]} -gt 0 ]; then
    kill "${hogs[@]}" 2>/dev/null || true
    wait "${hogs[@]}" 2>/dev/null || true
    hogs=()
  fi
}
cleanup() {
  stop_hogs
  rm -rf "$out_dir"
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM

start_hogs() {
  local n=$1 i
  for ((i = 0; i < n; i++)); do
    # A busy loop of the shell itself: no child to leave behind.
    bash -c 'while :; do :; done' &
    hogs+=($!)
  done
}

# Prints the ten slowest tests of a ctest output: "seconds  name  result".
slowest() {
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) \.* *\**\([A-Za-z][A-Za-z ]*[A-Za-z]\) *\([0-9.]*\) sec$/\3  \1  \2/p' "$1" |
    sort -rn | head -n 10
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

status=0
run() {
  local name=$1 jobs=$2
  shift 2
  local log="$out_dir/$name.log" t0 t1 rc
  echo "== $name: ctest -j $jobs on $cores cores, load average $(load) =="
  t0=$(date +%s)
  set +e
  "$@" ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  t1=$(date +%s)
  echo "== $name: $((t1 - t0)) s, ctest exit $rc, load average $(load) =="
  echo "== $name: the ten slowest tests (seconds, name, result) =="
  slowest "$log"
  [ "$rc" = 0 ] || status=1
}

ctest_args=("$@")
if [ "$mode" = hog ] || [ "$mode" = both ]; then
  start_hogs "$cores"
  run "hog ($cores busy processes)" $((2 * cores))
  stop_hogs
fi
if [ "$mode" = pinned ] || [ "$mode" = both ]; then
  run "pinned to cores 0,1" 4 taskset -c 0,1
fi
exit $status
