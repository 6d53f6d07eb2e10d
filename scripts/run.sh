#!/usr/bin/env bash
# Installs what the program needs, builds it, makes the demo database in
# embedded mode when there is none, and starts the program on it.
# The demo database's users (ADMIN, Кассир, Товаровед) have no passwords.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The test command's build folder and flags: only the program and the demo
# generator are built here.
ORV_BUILD_TARGETS="orvcash orv_demo" scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
DATA=${ORV_DEMO_DIR:-$HOME/.local/share/orvcash-demo}
DB="$DATA/demo.fdb"
# The demo workstation's settings: the till sells from the shop's sales floor.
INI="$DATA/workstation.ini"
mkdir -p "$DATA"
if [ ! -f "$DB" ]; then
  echo "Making the demo shop database $DB ..."
  "$BUILD_DIR"/db/orv_demo --create "$DB" --workstation "$INI"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  if command -v xvfb-run >/dev/null; then
    echo "No display: the program starts on a virtual screen (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR"/shell/orvcash -DB="$DB" -INI="$INI" "$@"
  fi
  echo "The program needs a graphical display (DISPLAY is not set): start it in a desktop session." >&2
  exit 1
fi
exec "$BUILD_DIR"/shell/orvcash -DB="$DB" -INI="$INI" "$@"
