#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mutter killed under quorvi with key 7 held, connected to jack_midi_dump through JACK: the
# key's Note Off reaches the synth, the device is closed and the program ends with status 1
# and one line of its own.
# usage: mutter_lost.sh QUORVI LAYOUT_POINTS
set -u
QUORVI=$1 LAYOUT_POINTS=$2
command -v mutter >/dev/null || { echo "SKIP: mutter is not installed"; exit 77; }
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
. "$(dirname "$0")/lib_mutter.sh"

start_jack
start_dump e2e-synth
start_mutter
ERR="$E2E_TMP/quorvi.err"

step "mutter killed with key 7 held"
start_quorvi mutter_mapped WAYLAND_DEBUG=client
V=$(mutter_view "$ERR") || fail "the pointer found no window"
connect_synth
pointer move $(point_in "$V" "$LAYOUT_POINTS" Command1 7)
pointer down
expect_heard "90 07 7f|" "key 7 pressed"
{ kill -9 "$MUTTER_PID"; wait "$MUTTER_PID"; } 2>/dev/null
wait_for 5 quorvi_gone || fail "quorvi still runs 5 s after mutter was killed"
wait "$QPID"; rc=$?
heard_context() { echo "; quorvi said: $(wayland_lines "$ERR" | tail -n 20)"; }
expect_heard "90 07 7f|80 07 7f|" "after mutter was killed"
connected && fail "still connected after the exit"
[ "$rc" = 1 ] || fail "exit status $rc, not 1"
lines=$(wayland_lines "$ERR" | grep -v -e '^QStandardPaths')
[ "$(echo "$lines" | wc -l)" = 1 ] && [ "${lines#quorvi: }" != "$lines" ] ||
  fail "not one line of quorvi's own on stderr: $lines"
echo "1 passed, 0 failed"
