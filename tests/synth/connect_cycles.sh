#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A hunt, not a tier: the real program switched between the built-in synthesizer (its
# audio on JACK) and a JACK MIDI port, N times, under Xvfb and a private jackd. Every
# Connect is waited for as the server shows it; a death is caught with its exit status
# and its core file (kept in ARTIFACT_DIR); a box is kept as a screenshot, dismissed and
# counted (a JACK server slowed by the machine's load may take longer than the bound). Runs as root in a
# /dev/shm of its own, with a JACK server of its own: the shared test server's slot is not
# held for the many minutes this takes.
# usage: connect_cycles.sh QUORVI WM_CLOSE ARTIFACT_DIR LAYOUT_POINTS [N]
set -u
if [ -z "${QUORVI_CYCLES_OWN_SHM:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "run as root (a private /dev/shm)" >&2; exit 2; }
  export QUORVI_CYCLES_OWN_SHM=1
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' \
    "$0" "$@"
fi
QUORVI=$1 WM_CLOSE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4 N=${5:-1000}
. "$(dirname "$0")/../e2e/lib.sh"
mkdir -p "$ARTIFACTS"
ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
unset PULSE_SERVER  # no PulseAudio: the synthesizer's audio goes to JACK

start_xvfb
export JACK_DEFAULT_SERVER="quorvi-cycles-$$"
jackd -n "$JACK_DEFAULT_SERVER" "$JACK_RT" -d dummy -r 48000 -p 256 >"$E2E_TMP/jackd.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 15 jack_lsp || fail "jackd did not start: $(cat "$E2E_TMP/jackd.log")"
start_dump cycle-port

CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)

ulimit -c unlimited
(cd "$ARTIFACTS" && exec "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err") &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)

died() {
  local rc
  wait "$QPID"; rc=$?
  echo "quorvi ended in cycle $1 ($2) with status $rc"
  [ "$rc" -gt 128 ] && echo "signal $((rc - 128))"
  ls -l "$ARTIFACTS"/core* 2>/dev/null
  echo "stderr:"; cat "$E2E_TMP/quorvi.err"
  exit 1
}
# connect_to KEYS: selects the list's second entry (Home Down: the synthesizer, after the
# mapper) or its last (End: the port) and connects.
connect_to() {
  click_at "$W" $LIST
  xdotool key $1
  click_at "$W" $CONNECT
}
# FluidSynth's JACK client is up and our MIDI port is not connected, or the other way.
# jack_lsp itself hung once in a run, in its own client's open: each gets a bound.
lsp() { timeout 5 jack_lsp "$@" 2>/dev/null; }
synth_sounds() { lsp | grep -q '^fluidsynth' && ! lsp -c cycle-port:input | grep -q '^ '; }
port_connected() { lsp -c cycle-port:input | grep -q '^ ' && ! lsp | grep -q '^fluidsynth'; }
# boxed CYCLE WHAT: a box is kept as a screenshot, counted and dismissed; false if none.
BOXES=0
boxed() {
  local b
  b=$(window_of Fehler:) || return 1
  import -window "$b" "$ARTIFACTS/cycle-$1-$2-box.png" 2>/dev/null
  BOXES=$((BOXES + 1))
  echo "cycle $1: a box after the Connect to $2 (kept as cycle-$1-$2-box.png)"
  xdotool windowfocus --sync "$b" key Return
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box stayed"
}

began=$SECONDS
# step_done CYCLE WHAT CHECK: after a Connect, CHECK within a bound, else a box, else a death.
step_done() {
  local ok=0
  wait_for 15 "$3" || ok=1
  boxed "$1" "$2" && return 0
  kill -0 "$QPID" 2>/dev/null || died "$1" "$2"
  [ "$ok" = 0 ] || fail "cycle $1: $2 not connected: $(lsp -c)"
}
for i in $(seq "$N"); do
  connect_to "Home Down"
  step_done "$i" synth synth_sounds
  connect_to End
  step_done "$i" port port_connected
  [ $((i % 100)) = 0 ] && echo "$i cycles, $((SECONDS - began)) s, $BOXES boxes"
done
close_and_wait "$WM_CLOSE" "$W" "$QPID"
grep -v -e '^QStandardPaths' "$E2E_TMP/quorvi.err" | grep . && fail "quorvi wrote to stderr"
echo "$N cycles, no death, $BOXES boxes, $((SECONDS - began)) s"
