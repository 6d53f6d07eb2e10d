#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the demo database in
# embedded mode when there is none, and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/install-deps.sh
scripts/build.sh
if [ -x build/shell/orvcash ]; then
  DATA=${ORV_DEMO_DIR:-$HOME/.local/share/orvcash-demo}
  mkdir -p "$DATA"
  if [ ! -f "$DATA/demo.fdb" ] && [ -x build/db/orv_demo ]; then
    build/db/orv_demo --create "$DATA/demo.fdb"
  fi
  exec build/shell/orvcash -DB="$DATA/demo.fdb" -U=ADMIN "$@"
fi
echo "The program's main window is not built yet: the libraries that exist were built;"
echo "their self-checks follow."
cd build && ctest -L unit --output-on-failure
