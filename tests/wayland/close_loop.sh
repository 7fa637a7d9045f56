#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvi started and closed by a headless sway COUNT times in a row: each must end by
# itself with status 0 and nothing on stderr. (Qt's own Wayland teardown, which the
# program no longer runs, hung now and then and read freed memory at every close.)
# usage: close_loop.sh QUORVI WL_POINTER [COUNT]
set -u
# Every start opens libjack's database in /dev/shm (no server needed), and a hung close is
# SIGKILLed: as root the loop gets a /dev/shm of its own, so that a kill can wedge no
# other test's database.
if [ -z "${QUORVI_LOOP_OWN_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  export QUORVI_LOOP_OWN_SHM=1
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' \
    "$0" "$@"
fi
QUORVI=$(realpath "$1") WL_POINTER=$2 COUNT=${3:-200}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server: the listing answers at once

# A close that dies by a signal leaves its core here; one that hangs is still there: the
# failure shows their threads' stacks (stacks [PID]).
ulimit -c unlimited 2>/dev/null
mkdir -p "$E2E_TMP/cores"
stacks() {
  local core
  command -v gdb >/dev/null || { echo "(no gdb to show the stacks)"; return; }
  if [ -n "${1:-}" ]; then
    gdb -q -batch -p "$1" -ex 'thread apply all bt' 2>&1 | grep -e '^#' -e '^Thread'
    return
  fi
  core=$(ls "$E2E_TMP/cores"/core* 2>/dev/null | head -n 1)
  [ -n "$core" ] || { echo "(no core file: kernel.core_pattern is $(cat /proc/sys/kernel/core_pattern))"; return; }
  gdb -q -batch -ex 'thread apply all bt' "$QUORVI" "$core" 2>&1 | grep -e '^#' -e '^Thread'
}

start_sway 1
times=()
for i in $(seq "$COUNT"); do
  (cd "$E2E_TMP/cores" && exec "$QUORVI") >/dev/null 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  wait_for 20 sh -c "swaymsg -s '$SWAYSOCK' -t get_tree | grep -q '\"pid\": $QPID,'" ||
    fail "close $i: no window: $(cat "$E2E_TMP/quorvi.err")"
  start=$(date +%s%N)
  sm "[pid=$QPID] kill" >/dev/null
  for _ in $(seq 1000); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.01; done
  if kill -0 "$QPID" 2>/dev/null; then
    hung=$(stacks "$QPID")
    kill -9 "$QPID"
    fail "close $i: quorvi still runs 10 s after its window was closed
$hung"
  fi
  wait "$QPID"; rc=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$rc" -gt 128 ] && fail "close $i: killed by SIG$(kill -l "$rc"): $(cat "$E2E_TMP/quorvi.err")
$(stacks)"
  [ "$rc" = 0 ] || fail "close $i: exit status $rc: $(cat "$E2E_TMP/quorvi.err")"
  grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "close $i: quorvi wrote to stderr"
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((COUNT + 1) / 2))p")
longest=$(printf '%s\n' "${times[@]}" | sort -n | tail -n 1)
echo "$COUNT closes: close to exit median $median ms, longest $longest ms"
echo "1 passed, 0 failed"
