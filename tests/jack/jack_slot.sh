#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# jack_slot.sh take|give STATE_DIR: the JACK test server's slot (quorvi-t0) for this whole
# CTest run, taken by a fixture before the first test that needs it and given back after
# the last. Within a run CTest's RESOURCE_LOCK lets those tests take turns; between runs
# on the machine the lock file below does, and its wait is counted against the fixture's
# own timeout, never a test's. The tests are told through QUORVI_JACK_SLOT_HELD.
#
# The lock stays with a holder process (tail waiting for CTest's end), so a CTest that is
# killed cannot keep the slot.
set -u
action=$1 dir=$2
# Beside what it guards: JACK's registry and sockets live in /dev/shm, so a run in a
# /dev/shm of its own takes turns with nobody.
lock=/dev/shm/quorvi-jack-slot-0.lock turnstile=/dev/shm/quorvi-jack-slot-0.turnstile
mkdir -p "$dir"
pidfile=$dir/jack-slot.pid

give() {
  [ -s "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  rm -f "$pidfile"
  # Only our holder: the number may belong to another process once it ended.
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q '^tail --pid=' && kill "$pid"
  return 0
}

case $action in
take)
  ctest_pid=$PPID
  rm -f "$pidfile"
  # The turnstile first, as the tests do: a waiter holds it, so nobody who gives the slot
  # up and asks again at once takes it back every time.
  (
    { exec {t}<"$turnstile"; } 2>/dev/null || exec {t}>>"$turnstile" || exit 1
    { exec {l}<"$lock"; } 2>/dev/null || exec {l}>>"$lock" || exit 1
    flock "$t" && flock "$l" || exit 1
    exec {t}<&-
    echo "$BASHPID" >"$pidfile.new" && mv "$pidfile.new" "$pidfile"
    exec tail --pid="$ctest_pid" -f /dev/null
  ) </dev/null >/dev/null 2>&1 &
  holder=$!
  # Waits as long as the fixture's timeout lets it.
  while [ ! -s "$pidfile" ]; do
    kill -0 "$holder" 2>/dev/null || { echo "the JACK slot's lock could not be taken" >&2; exit 1; }
    sleep 0.05
  done
  . "$(dirname "$0")/jack_db.sh"
  if why=$(jack_db_wedged); then
    echo "$why" >&2
    give
    exit 1
  fi
  echo "JACK test server slot taken (lock $lock)"
  ;;
give) give ;;
*) echo "usage: $0 take|give DIR" >&2; exit 2 ;;
esac
