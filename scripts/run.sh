#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the demo database in
# embedded mode when there is none, and starts the program on it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Until the main window exists the run command ends with the self-checks,
# which need the test packages too.
scripts/install-deps.sh --tests
scripts/build.sh
DATA=${ORV_DEMO_DIR:-$HOME/.local/share/orvcash-demo}
DB="$DATA/demo.fdb"
mkdir -p "$DATA"
if [ ! -f "$DB" ] && [ -x build/db/orv_demo ]; then
  echo "Making the demo shop database $DB ..."
  build/db/orv_demo --create "$DB"
fi
if [ -x build/shell/orvcash ]; then
  exec build/shell/orvcash -DB="$DB" "$@"
fi
echo
echo "The program's main window is not built yet. What exists was built, the demo"
echo "database is at $DB, and the self-checks of the libraries follow."
cd build && ctest -L unit -j "$(nproc)" --output-on-failure
