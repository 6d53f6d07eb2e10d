#!/usr/bin/env bash
# Builds the readers with clang and libFuzzer and runs them for a bounded
# time from the seed corpus. Usage:
#   run_fuzz.sh SOURCE_DIR BUILD_DIR CORE_LIB [SECONDS [FUZZ_FOLDER TARGET]]
# FUZZ_FOLDER (relative to SOURCE_DIR, default core/fuzz) holds the fuzzing
# project and its corpus; TARGET (default fuzz_readers) is its program.
set -euo pipefail
src=$1
out=$2
corelib=$3
secs=${4:-${ORV_FUZZ_SECONDS:-60}}
folder=${5:-core/fuzz}
target=${6:-fuzz_readers}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: the fuzz run needs it (scripts/install-deps.sh --tests)" >&2
  exit 1
fi
cmake -S "$src/$folder" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DORV_CORE_LIB="$corelib" >/dev/null
cmake --build "$out" --target "$target" -j "${ORV_BUILD_JOBS:-3}" >/dev/null
work=$(mktemp -d)
trap 'cp "$work"/crash-* "$work"/timeout-* "$out"/ 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$src/$folder"/corpus/* "$work"/
export ASAN_OPTIONS=detect_leaks=0
export QT_QPA_PLATFORM=offscreen
"$out/$target" "$work" -max_total_time="$secs" -runs=300000 -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/" 2>&1 | tail -n 25
echo "fuzz run finished without a crash"
