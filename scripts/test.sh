#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# first on embedded Firebird, then the database tests again against a real
# Firebird server (ORV_TEST_SERVER names one; otherwise one is started here
# when we are root).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Tests feed Cyrillic to isql-fb and Python: a bare C locale would garble it.
case "${LC_ALL:-${LANG:-}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LANG=C.UTF-8; unset LC_ALL ;;
esac
scripts/install-deps.sh --tests
t0=$(date +%s)
scripts/build.sh
t1=$(date +%s)
JOBS=$(nproc)

cd "$ROOT/build"
status=0
# Each test suite is one ctest test: two programs with a suite of the same
# name would hide one of them.
twice=$(ctest -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "test suites of the same name in two test programs:" >&2
  echo "$twice" >&2
  exit 1
fi
embedded_failed=""
ctest --output-on-failure -j "$JOBS" --timeout 600 || {
  status=1
  embedded_failed=$(cat Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
  # the server pass writes its own log over this one
  cp Testing/Temporary/LastTest.log Testing/Temporary/EmbeddedTest.log 2>/dev/null || true
}
t2=$(date +%s)

started_server=""
if [ -z "${ORV_TEST_SERVER:-}" ] && [ -x "$ROOT/scripts/firebird-server.sh" ] && [ "$(id -u)" = 0 ]; then
  # shellcheck disable=SC1091
  if server_env=$("$ROOT/scripts/firebird-server.sh" start); then
    eval "$server_env"
    started_server=1
  else
    echo "the Firebird server for the database tests did not start" >&2
    status=1
  fi
fi
if [ -n "${ORV_TEST_SERVER:-}" ]; then
  echo "== database tests against the server $ORV_TEST_SERVER =="
  ctest --output-on-failure -j "$JOBS" --timeout 600 -L db || status=1
fi
if [ -n "$started_server" ]; then "$ROOT/scripts/firebird-server.sh" stop || true; fi
t3=$(date +%s)
if [ -n "$embedded_failed" ]; then
  # the server pass's output follows the embedded one: name its failures again at the end
  echo "== failed on embedded Firebird (number:name) =="
  echo "$embedded_failed"
  echo "== what they printed in the embedded pass (the end of each) =="
  while IFS=: read -r _ name; do
    [ -n "$name" ] || continue
    echo "-- $name"
    awk -v n="$name" '/^[0-9]+\/[0-9]+ Testing: / && substr($0, index($0, "Testing: ") + 9) == n { on = 1 } on { print } on && index($0, "\"" n "\" end time:") == 1 { exit }' \
      Testing/Temporary/EmbeddedTest.log 2>/dev/null | tail -n 40 || true
  done <<< "$embedded_failed"
  echo "== those tests once more on embedded Firebird, alone =="
  while IFS=: read -r _ name; do
    [ -n "$name" ] || continue
    env -u ORV_TEST_SERVER ctest --output-on-failure --timeout 600 -R "^${name}\$" 2>&1 | tail -n 25 || true
  done <<< "$embedded_failed"
fi
echo "== times: build $((t1 - t0)) s, tests on embedded Firebird $((t2 - t1)) s, database tests on the server $((t3 - t2)) s, total $((t3 - t0)) s on $JOBS cores =="
exit $status
