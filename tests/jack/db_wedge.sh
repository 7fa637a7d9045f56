#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How libjack's metadata database gets wedged, made to happen in a /dev/shm of this test's
# own: a JACK client killed while it creates the database leaves it so that the next
# client cannot join it, and jack_db_wedged says so; a client killed once the database
# exists (beside a running server) leaves it as it was.
# usage: db_wedge.sh DIE_CREATING_DB_SO
set -u
if [ -z "${QUORVI_DB_OWN_SHM:-}" ]; then
  if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then own=(unshare -m)
  elif unshare -r -m true 2>/dev/null; then own=(unshare -r -m)
  else echo "SKIP: no /dev/shm of this test's own (unshare -m not allowed)"; exit 77; fi
  QUORVI_DB_OWN_SHM=1 exec "${own[@]}" sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi
SHIM=$1
. "$(dirname "$0")/jack_db.sh"
command -v jackd >/dev/null || { echo "SKIP: no jackd"; exit 77; }
tmp=$(mktemp -d /tmp/quorvi-db-wedge.XXXXXX)
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=quorvi-wedge
db=/dev/shm/jack_db-$(id -u)

echo "-- a client killed once the database exists: the next one joins"
jackd -n quorvi-wedge --no-realtime -d dummy -r 48000 -p 256 >"$tmp/jackd.log" 2>&1 &
jackd_pid=$!
for _ in $(seq 150); do timeout 5 jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
timeout 5 jack_lsp >/dev/null 2>&1 || fail "jackd did not start: $(cat "$tmp/jackd.log")"
stdbuf -oL jack_midi_dump quorvi-wedge-peer >"$tmp/dump.log" 2>&1 &
dump=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^quorvi-wedge-peer:' && break; sleep 0.1; done
kill -9 "$dump"
wait "$dump" 2>/dev/null
why=$(jack_db_wedged) && fail "$why"
out=$(timeout 30 jack_lsp 2>&1) || fail "the next client failed: $out"
kill "$jackd_pid"
wait "$jackd_pid" 2>/dev/null
rm -rf /dev/shm/jack_*

echo "-- a client killed while it creates the database: wedged for every later client"
LD_PRELOAD=$SHIM jack_lsp >/dev/null 2>&1
rc=$?
[ "$rc" = 137 ] || fail "the client was not killed creating the database (status $rc)"
why=$(jack_db_wedged) || fail "jack_db_wedged did not see it: $(ls -l "$db")"
echo "   $why"
out=$(timeout 60 jack_lsp 2>&1)
case $out in
*"BDB1546 unable to join the environment"*) echo "   the next client: $(echo "$out" | head -n 2 | tr '\n' ' ')" ;;
*) fail "the next client joined: $out" ;;
esac
rm -rf "$db"
why=$(jack_db_wedged) && fail "still wedged once removed: $why"
echo "2 passed, 0 failed"
