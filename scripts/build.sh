#!/usr/bin/env bash
# Configures and builds the program into build/ (Ninja, all cores, ccache).
# Arguments go to the configure step; ORV_BUILD_TARGETS names the targets to
# build (default: all). The run command and the test command share this one
# build folder and its flags, so neither compiles what the other did.
# The compiler cache is keyed on paths relative to the project root, so a
# clone in another folder reuses what this one compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# A precompiled header is known to the cache by the checksum file written
# beside it (cmake/Orv.cmake), not by hashing its 150-200 MB on every compile.
export CCACHE_PCH_EXTSUM=1
# Entries made while the headers themselves were hashed are left behind.
export CCACHE_NAMESPACE=orvcash-pchsum
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
for t in ${ORV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "${ORV_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
