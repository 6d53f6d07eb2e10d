#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the demo database in
# embedded mode when there is none, and starts the program on it.
# The demo database's users (ADMIN, Кассир, Товаровед) have no passwords.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# A build of its own, without the tests and benchmarks.
export BUILD_DIR=${BUILD_DIR:-build-app}
scripts/build.sh -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF
DATA=${ORV_DEMO_DIR:-$HOME/.local/share/orvcash-demo}
DB="$DATA/demo.fdb"
mkdir -p "$DATA"
if [ ! -f "$DB" ]; then
  echo "Making the demo shop database $DB ..."
  "$BUILD_DIR"/db/orv_demo --create "$DB"
fi
exec "$BUILD_DIR"/shell/orvcash -DB="$DB" "$@"
