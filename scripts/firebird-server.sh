#!/usr/bin/env bash
# Starts (or stops) a Firebird 3 server for the database tests, listening on
# 127.0.0.1 only, without systemd. Run as root.
#
#   scripts/firebird-server.sh start   prints the shell assignments the tests
#                                      need (evaluate them):
#                                      export ORV_TEST_SERVER=127.0.0.1 ...
#   scripts/firebird-server.sh stop
#
# The SYSDBA password is ORV_TEST_PASSWORD when set, else a new random one; it
# is written into the security database before the server starts. The tests
# make their databases under ORV_TEST_TMPDIR, a folder the server's user can
# write.
set -euo pipefail

CONF=/etc/firebird/3.0/firebird.conf
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
RUN_DIR=/run/firebird3.0
PID_FILE=$RUN_DIR/orv-test-server.pid
LOCK_DIR=$RUN_DIR/lock
TEST_DIR=${ORV_TEST_TMPDIR:-/tmp/orv-server-tests}
LOG=/tmp/orv-firebird-server.log

log() { echo "firebird-server: $*" >&2; }

stop_server() {
  if [ -f "$PID_FILE" ]; then
    local pid
    pid=$(cat "$PID_FILE")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$PID_FILE"
  fi
}

answers() {
  # The services manager answers once the server listens.
  ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr 127.0.0.1:service_mgr user SYSDBA password "$1" \
    info_server_version >/dev/null 2>&1
}

start_server() {
  if [ "$(id -u)" != 0 ]; then log "must run as root"; exit 1; fi
  if [ ! -x /usr/sbin/firebird ]; then log "firebird3.0-server is not installed"; exit 1; fi
  stop_server

  local password=${ORV_TEST_PASSWORD:-}
  if [ -z "$password" ]; then
    password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  fi

  # Listen on the loopback address only.
  if grep -q '^RemoteBindAddress' "$CONF"; then
    sed -i 's/^RemoteBindAddress.*/RemoteBindAddress = 127.0.0.1/' "$CONF"
  else
    echo 'RemoteBindAddress = 127.0.0.1' >>"$CONF"
  fi

  # The administrator's password, set in the security database while no
  # server holds it (embedded access as root).
  if ! printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" |
      isql-fb -q -user SYSDBA "$SECURITY_DB" >>"$LOG" 2>&1; then
    log "could not set the SYSDBA password (see $LOG)"
    exit 1
  fi
  chown firebird:firebird "$SECURITY_DB"

  mkdir -p "$RUN_DIR" "$LOCK_DIR" "$TEST_DIR"
  chown firebird:firebird "$RUN_DIR" "$LOCK_DIR"
  chmod 1777 "$TEST_DIR"

  # The server runs as the firebird user with lock files of its own, apart
  # from the embedded engine of the test programs.
  setsid runuser -u firebird -- env FIREBIRD_LOCK="$LOCK_DIR" /usr/sbin/firebird >>"$LOG" 2>&1 </dev/null &
  echo $! >"$PID_FILE"

  for _ in $(seq 1 100); do
    if answers "$password"; then
      echo "export ORV_TEST_SERVER=127.0.0.1 ORV_TEST_USER=SYSDBA ORV_TEST_PASSWORD=$password ORV_TEST_TMPDIR=$TEST_DIR"
      return 0
    fi
    sleep 0.2
  done
  log "the server did not answer (see $LOG)"
  stop_server
  exit 1
}

case "${1:-}" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
