#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# quorvi started and closed by a headless sway COUNT times in a row: each must end by
# itself with status 0. Qt's Wayland plugin can wait for ever in its teardown; the ends
# that took the program's teardown bound are counted.
# usage: close_loop.sh QUORVI WL_POINTER [COUNT]
set -u
QUORVI=$1 WL_POINTER=$2 COUNT=${3:-200}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server: the listing answers at once

start_sway 1
bounded=0
times=()
for i in $(seq "$COUNT"); do
  "$QUORVI" >/dev/null 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  wait_for 20 sh -c "swaymsg -s '$SWAYSOCK' -t get_tree | grep -q '\"pid\": $QPID,'" ||
    fail "close $i: no window: $(cat "$E2E_TMP/quorvi.err")"
  start=$(date +%s%N)
  sm "[pid=$QPID] kill" >/dev/null
  for _ in $(seq 1000); do kill -0 "$QPID" 2>/dev/null || break; sleep 0.01; done
  if kill -0 "$QPID" 2>/dev/null; then
    kill -9 "$QPID"
    fail "close $i: quorvi still runs 10 s after its window was closed"
  fi
  wait "$QPID"; rc=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$rc" = 0 ] || fail "close $i: exit status $rc"
  grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "close $i: quorvi wrote to stderr"
  [ "$ms" -ge 900 ] && bounded=$((bounded + 1))
  times+=("$ms")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((COUNT + 1) / 2))p")
echo "$COUNT closes: 0 hung, $bounded ended by the teardown bound; close to exit median $median ms"
echo "1 passed, 0 failed"
