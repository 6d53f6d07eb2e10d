#!/usr/bin/env bash
# Runs the README's section "A shop with several workstations" as it stands:
# its shell blocks in order, in one shell, on the Firebird server of the
# test run (ORV_TEST_SERVER, ORV_TEST_USER, ORV_TEST_PASSWORD). The names of
# its step 3 are set for this machine (the test server, two program folders
# and the database in a new folder, a free port, a login of this run's own);
# the steps that install packages and build are the test command's, done
# before; the server's configuration (its listening address, the firewall
# rule) is made on copies of its files, the test's server staying as it is.
# The workstations' login is refused a drop and a grant. Then both
# workstations start as the README says (without windows,
# logged on from the command line as ADMIN with the password orv_shop
# printed): the first's HTTP server answers the shop's key at the address the
# second's settings name. Everything it made goes at the end, whatever
# happened.
#
#   scripts/test-shop-workstations.sh [build folder]
#
# Exit 0: passed; 1: failed; 77: no server named (the embedded pass).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
if [ -z "${ORV_TEST_SERVER:-}" ]; then
  echo "no Firebird server named (ORV_TEST_SERVER): skipped"
  exit 77
fi
for tool in curl python3 isql-fb; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

WORK=$(mktemp -d "${ORV_TEST_TMPDIR:-/tmp}/orvreadme-XXXXXX")
chmod 0777 "$WORK"  # the server's user makes the database here
export SERVER=$ORV_TEST_SERVER
export DB=$WORK/shop.fdb
export ISC_PASSWORD=${ORV_TEST_PASSWORD:-}
export LOGIN=README$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
export WS1=$WORK/ws1 WS2=$WORK/ws2
export WS1_ADDRESS=127.0.0.1
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export PORT
ADMIN_USER=${ORV_TEST_USER:-SYSDBA}
# The server's files the README's step 1 changes, as copies.
export SERVER_CONF=$WORK/firebird.conf FIREWALL_CONF=$WORK/nftables.conf
# (the package's own lines when this machine has no copy)
cp /etc/firebird/3.0/firebird.conf "$SERVER_CONF" 2>/dev/null ||
  printf '#RemoteBindAddress =\nRemoteBindAddress = localhost\n' >"$SERVER_CONF"
: >"$FIREWALL_CONF"

pids=()
finish() {
  local status=$?
  if [ "$status" != 0 ]; then
    # What the workstations wrote, for the failure's reader.
    for f in "$WS1"/logs/*.log "$WS2"/logs/*.log; do
      [ -f "$f" ] && { echo "-- $f"; tail -n 20 "$f"; }
    done
  fi
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for _ in $(seq 1 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  if [ -e "$DB" ]; then
    printf "connect '%s:%s' user '%s' password '%s';\ndrop user %s;\ncommit;\ndrop database;\n" \
      "$SERVER" "$DB" "$ADMIN_USER" "$ISC_PASSWORD" "$LOGIN" | isql-fb -q >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
  exit $status
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Waits up to 60 s for a command to succeed.
wait_for() {
  for _ in $(seq 1 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The section's shell blocks, in order; step 3's names are the ones above,
# the installation and the build are done.
python3 - "$ROOT/README.md" >"$WORK/steps.sh" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
start = text.index("## A shop with several workstations")
end = text.index("\n## ", start + 1)
blocks = re.findall(r"^[ \t]*```sh\n(.*?)^[ \t]*```", text[start:end], re.S | re.M)
if len(blocks) < 5:
    sys.exit("the section has %d shell blocks" % len(blocks))
print("set -euo pipefail")
for b in blocks:
    b = "\n".join(line[3:] if line.startswith("   ") else line for line in b.splitlines())
    if "export ISC_PASSWORD" in b:
        print("# step 3: the names are set by the test")
    elif "install-deps.sh" in b or "scripts/build.sh" in b:
        print("# done by the test command:\n" + "\n".join("#   " + l for l in b.splitlines()))
    elif "/etc/firebird/3.0/firebird.conf" in b:
        # The server's configuration, on copies of its files; no package is
        # installed and no service started.
        for l in b.splitlines():
            if re.search(r"\b(systemctl|apt-get)\b", l):
                print("# on the server: " + l)
                continue
            print(l.replace("sudo ", "").replace("/etc/firebird/3.0/firebird.conf", '"$SERVER_CONF"')
                   .replace("/etc/nftables.conf", '"$FIREWALL_CONF"'))
    else:
        print(b)
PY
echo "== the README's steps =="
cat "$WORK/steps.sh"
mkdir -p "$WORK/repo"
ln -s "$BUILD" "$WORK/repo/build"
(cd "$WORK/repo" && bash "$WORK/steps.sh") || fail "a step of the README failed"

echo "== what they made =="
[ "$(grep -c '^RemoteBindAddress' "$SERVER_CONF")" = 1 ] && grep -qx 'RemoteBindAddress = 192.168.1.10' "$SERVER_CONF" ||
  fail "the server's configuration does not listen on the shop's address: $(grep -n RemoteBindAddress "$SERVER_CONF")"
grep -q 'tcp dport 3050' "$FIREWALL_CONF" || fail "no firewall rule for the database port"
if command -v nft >/dev/null; then
  nft -c -f "$FIREWALL_CONF" || fail "the firewall rule does not load"
fi
shop="$WORK/repo/shop.txt"
grep -q "База данных магазина создана" "$shop" || fail "orv_shop made no database"
[ "$(stat -c %a "$shop")" = 600 ] || fail "shop.txt, which holds the passwords, is readable by others"
ADMIN_PASSWORD=$(sed -n 's/^Администратор программы: ADMIN, пароль //p' "$shop")
[ -n "$ADMIN_PASSWORD" ] || fail "orv_shop printed no password of ADMIN"
for ws in "$WS1" "$WS2"; do
  [ -x "$ws/orvcash" ] || fail "$ws has no program"
  [ "$(stat -c %a "$ws/orvcash.ini")" = 600 ] || fail "$ws/orvcash.ini is readable by others"
  grep -qi "^reconnectinterval=1" "$ws/orvcash.ini" || fail "$ws/orvcash.ini does not reconnect"
done
grep -qi "^active=1" "$WS2/orvcash.ini" || fail "workstation 2's HTTP client is not active"
tr -d '\r' <"$WS1/orvcash.ini" | grep -qx "FirebirdRole=ORVCASH_WORKSTATION" || fail "workstation 1 has no role"

echo "== the workstations' login owns nothing =="
LOGIN_PASSWORD=$(sed -n "s/^Общий вход рабочих мест на сервер: $LOGIN, пароль \([^ ]*\).*/\1/p" "$shop")
[ -n "$LOGIN_PASSWORD" ] || fail "orv_shop printed no password of the login"
# The statement as the login with its role; Firebird's answer must hold Answer.
refused() {
  local answer
  answer=$(printf "connect '%s:%s' user '%s' password '%s' role 'ORVCASH_WORKSTATION';\n%s;\n" \
    "$SERVER" "$DB" "$LOGIN" "$LOGIN_PASSWORD" "$1" | isql-fb -q 2>&1 || true)
  echo "$1: $answer"
  [[ $answer == *"$2"* ]] || fail "the login's \"$1\" was not refused with \"$2\""
}
refused "drop database" "no permission for DROP access to DATABASE"
refused "drop table db_generators" "no permission for DROP access to TABLE DB_GENERATORS"
refused "grant all on db_users to public" "no grant option for privilege"
[ -e "$DB" ] || fail "the database is gone"
# What workstation 2's client asks: the host and port of its settings.
client_host=$(sed -n '/^\[httpclient\]/,/^\[/{s/^host=//p}' "$WS2/orvcash.ini")
client_port=$(sed -n '/^\[httpclient\]/,/^\[/{s/^Port=//p}' "$WS2/orvcash.ini")

echo "== the workstations log on =="
start() {
  (cd "$1" && exec env QT_QPA_PLATFORM=offscreen ./orvcash -U=ADMIN "-P=$ADMIN_PASSWORD") >"$1.out" 2>&1 &
  pids+=($!)
}
# The log-on's line in the workstation's logs (its words aside: their code page is the log writer's).
logged_on() { LC_ALL=C grep -rqsa -- "\"ADMIN\".*$SERVER:$DB" "$1/logs/"; }
answers() {
  [ -s "$WS1/httpserver.key" ] || return 1
  local body
  body=$(curl -s --max-time 5 -H "Authorization: Bearer $(cat "$WS1/httpserver.key")" "http://$1:$2/TEST") || return 1
  [[ $body == *"Тест пройден"* ]]
}
start "$WS1"
wait_for logged_on "$WS1" || { cat "$WS1.out"; fail "workstation 1 did not log on"; }
wait_for answers "$WS1_ADDRESS" "$PORT" || { cat "$WS1.out"; fail "workstation 1's HTTP server does not answer"; }
start "$WS2"
wait_for logged_on "$WS2" || { cat "$WS2.out"; fail "workstation 2 did not log on"; }
answers "$client_host" "$client_port" || fail "workstation 2's HTTP client names no server that answers"
# A request that reads the database through the workstation's role.
list=$(curl -s --max-time 10 -H "Authorization: Bearer $(cat "$WS1/httpserver.key")" -H 'Content-Type: application/json' \
  --data '{}' "http://$WS1_ADDRESS:$PORT/GETININVOICELIST") || fail "the invoice list was not answered"
[[ $list == *'"RESULT":"SUCCESS"'* ]] || fail "the invoice list through the role: $list"
# Without the key the server refuses.
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://$WS1_ADDRESS:$PORT/TEST")
[ "$code" = 401 ] || fail "the HTTP server answered $code without the key"

echo "== the workstations end =="
for p in "${pids[@]}"; do kill -TERM "$p"; done
for p in "${pids[@]}"; do
  wait_for bash -c "! kill -0 $p 2>/dev/null" || fail "a workstation did not end on SIGTERM"
done
pids=()
echo "passed"
