# SPDX-License-Identifier: MIT
# Shared by the end-to-end scripts: a private X display and JACK server, bounded
# waits, and cleanup of everything they started. Safe beside another test run: the
# display is one Xvfb picked itself, the JACK server name a slot held under a lock.
# shellcheck shell=bash

. "$(dirname "${BASH_SOURCE[0]}")/../jack/jack_db.sh"

E2E_PIDS=()
E2E_TMP=$(mktemp -d /tmp/quorvi-e2e.XXXXXX)
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# stop_pids PID...: SIGTERM, a bounded wait, then SIGKILL.
stop_pids() {
  local pid
  # Each step may fail (the process gone already): under set -e too, the cleanup goes on.
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 0
}

e2e_cleanup() {
  # Newest first: clients end before the servers they talk to.
  local i reversed=()
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do reversed+=("${E2E_PIDS[i]}"); done
  stop_pids "${reversed[@]}"
  E2E_PIDS=()
  # The JACK slot is free once its server has gone.
  [ -n "${JACK_SLOT_FD:-}" ] && exec {JACK_SLOT_FD}>&-
  JACK_SLOT_FD=""
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds. A program that hangs (a JACK
# client meeting a server that is still starting once hung for good) is ended after 5 s
# and tried again.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit)) probe=()
  [ "$(type -t "$1")" = file ] && probe=(timeout -k 1 $((limit < 5 ? limit : 5)))
  until "${probe[@]}" "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

# Xvfb takes the first free display itself (its lock files decide) and writes the
# number to -displayfd once it accepts clients: no two runs get the same one. -noreset:
# a server that resets when its last client leaves refuses the next program meanwhile.
start_xvfb() {
  local fd_file="$E2E_TMP/xvfb.display" n=""
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$fd_file" \
    >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  local end=$((SECONDS + 15))
  until n=$(sed -n 's/^\([0-9][0-9]*\)$/\1/p' "$fd_file" 2>/dev/null) && [ -n "$n" ]; do
    kill -0 "${E2E_PIDS[-1]}" 2>/dev/null || fail "Xvfb ended: $(cat "$E2E_TMP/xvfb.log")"
    [ "$SECONDS" -ge "$end" ] && fail "Xvfb gave no display: $(cat "$E2E_TMP/xvfb.log")"
    sleep 0.05
  done
  export DISPLAY=":$n"
  wait_for 15 xdpyinfo || fail "Xvfb did not answer on $DISPLAY: $(cat "$E2E_TMP/xvfb.log")"
}

# claim_jack_slot: one JACK test server at a time for this user, across every test run
# that shares this /dev/shm: two servers of one user at once meet in JACK's shared registry, and a
# killed or stopped one makes the other's clients fail. The server has one fixed name,
# quorvi-t0, so a registry slot left by a server that died goes back to the next one
# (JACK keeps only 8 per user). Held by a lock on /dev/shm/quorvi-jack-slot-0.lock for the
# server's life (the C++ JACK tests take the same lock); waits up to 240 s for it.
claim_jack_slot() {
  local file=/dev/shm/quorvi-jack-slot-0.lock why
  # At once, where jackd and every client would wait out their bounds.
  why=$(jack_db_wedged) && fail "$why"
  # Under CTest the run holds it already (tests/jack/jack_slot.sh).
  [ -n "${QUORVI_JACK_SLOT_HELD:-}" ] && { export JACK_DEFAULT_SERVER=quorvi-t0; return 0; }
  # Read-only if it exists (another user's file in /tmp cannot be opened for writing).
  { exec {JACK_SLOT_FD}<"$file"; } 2>/dev/null || exec {JACK_SLOT_FD}>>"$file" ||
    fail "cannot open $file"
  flock -w 240 "$JACK_SLOT_FD" || fail "the JACK test server (quorvi-t0) stayed busy for 240 s"
  export JACK_DEFAULT_SERVER=quorvi-t0
}

# A JACK server that the CPU's load starves misses cycles (xruns), and its clients lose the
# words of a missed cycle: beside busy loops on two cores a test lost a press or a release
# the program had sent, at any step. Realtime wherever the system allows it, as a user's
# JACK runs; else as before, and a test that misses a word says how many xruns there were.
JACK_RT=--no-realtime
chrt -f 1 true 2>/dev/null && JACK_RT=--realtime
jack_xruns() {
  local n
  n=$(grep -c 'XRun' "$E2E_TMP/jackd.log" 2>/dev/null)
  [ "${n:-0}" -gt 0 ] && echo "; jackd ($JACK_RT) reported $n xruns"
}

start_jack() {
  claim_jack_slot
  jackd -n "$JACK_DEFAULT_SERVER" "$JACK_RT" -d dummy -r 48000 -p 256 >"$E2E_TMP/jackd.log" 2>&1 &
  E2E_PIDS+=($!)
  JACK_PID=$!
  wait_for 15 jack_lsp || fail "jackd did not start: $(cat "$E2E_TMP/jackd.log")"
}

# start_dump CLIENT: jack_midi_dump listening as CLIENT, its output in $E2E_TMP/CLIENT.log.
start_dump() {
  stdbuf -oL jack_midi_dump "$1" >"$E2E_TMP/$1.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_for 10 sh -c "jack_lsp | grep -qx '$1:input'" || fail "jack_midi_dump did not register"
}

# The event bytes jack_midi_dump printed, one "91 03 7f" line per event.
dump_events() {
  sed -n 's/^ *[0-9]*: \(\([0-9a-f][0-9a-f] \?\)*\).*/\1/p' "$E2E_TMP/$1.log" | sed 's/ *$//'
}

# What the tests' synth (jack_midi_dump as e2e-synth) has heard, one word a field:
# "91 03 7f|81 03 7f|"; heard_since N: after its first N words. A script's heard_context,
# where it has one, adds to a failure.
heard() { dump_events e2e-synth | tr '\n' '|'; }
# Whether something is connected to the tests' synth.
connected() { jack_lsp -c e2e-synth:input | grep -q '^ '; }
heard_since() { dump_events e2e-synth | tail -n +$(($1 + 1)) | tr '\n' '|'; }
heard_count() { dump_events e2e-synth | wc -l; }
heard_is() { [ "$(heard_since "${2:-0}")" = "$1" ]; }
heard_context() { :; }
# expect_heard WORDS WHAT [SINCE]: waits until the synth has heard exactly WORDS (after its
# first SINCE words). The bound is for a machine held to two cores under a sanitizer
# beside other runs: a word that comes returns the wait at once, and a note that never
# ends never comes.
expect_heard() {
  wait_for 20 heard_is "$1" "${3:-0}" ||
    fail "$2: the synth heard '$(heard_since "${3:-0}")', not '$1'$(heard_context)$(jack_xruns)"
}

# start_quorvi FIND [VAR=VALUE...]: quorvi running as $QPID (with these variables), its
# output in $E2E_TMP/quorvi.out and .err, once "FIND Quorvi" finds its window; what FIND
# printed is in $V (the compositor's view of it, or the X window).
start_quorvi() {
  local find=$1
  shift
  env "$@" "$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 20 "$find" Quorvi || fail "no window titled Quorvi: $(cat "$E2E_TMP/quorvi.err")"
  V=$("$find" Quorvi)
}
# quorvi_ended WHAT [STDERR_FILTER]: after WHAT, the program ends by itself within 10 s
# with status 0 and nothing on stderr (what STDERR_FILTER, reading it, leaves).
quorvi_ended() {
  local rc
  wait_for 10 quorvi_gone || fail "quorvi still runs 10 s after $1"
  wait "$QPID"; rc=$?
  [ "$rc" = 0 ] || fail "exit status $rc after $1: $(${2:-cat} "$E2E_TMP/quorvi.err" | tail -n 20)"
  ${2:-cat} "$E2E_TMP/quorvi.err" | grep -v -e '^QStandardPaths' | grep . &&
    fail "quorvi wrote to stderr"
  return 0
}
quorvi_gone() { ! kill -0 "$QPID" 2>/dev/null; }

# window_of TITLE: the id of the visible top-level window with exactly this title.
window_of() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && echo "$id"
}

# click_at WINDOW X Y [BUTTON]: a press and a release at a client-area position (the
# program takes them in order, so the press needs no time of its own).
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" mousedown "${4:-1}" mouseup "${4:-1}"
}

# point LAYOUT_POINTS NAME [INDEX]: a control's centre, "X Y", from the window's layout.
point() {
  local p
  p=$("$@") || fail "no point for ${*:2}"
  echo "$p"
}

# close_and_wait WM_CLOSE WINDOW PID [SECONDS]: closes the window as a window manager
# does and expects the program to end by itself with exit status 0.
close_and_wait() {
  local rc
  "$1" "$2"
  for _ in $(seq $((${4:-10} * 10))); do kill -0 "$3" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$3" 2>/dev/null && fail "the program still runs after its window was closed"
  wait "$3"; rc=$?
  [ "$rc" = 0 ] || fail "exit status $rc"
}

# find_wine: Wine's 64-bit loader where Debian (/usr/lib/wine) and WineHQ (/opt/wine-*)
# put it, else whatever is on PATH. Sets WINE, and WINESERVER beside it.
find_wine() {
  local c dir
  WINE=""
  for c in /usr/lib/wine/wine64 "$(command -v wine64)" /opt/wine-stable/bin/wine64 \
    /opt/wine-devel/bin/wine64 /opt/wine-staging/bin/wine64 /opt/wine-stable/bin/wine \
    /opt/wine-devel/bin/wine /opt/wine-staging/bin/wine "$(command -v wine)"; do
    [ -n "$c" ] && [ -x "$c" ] && { WINE=$c; break; }
  done
  [ -n "$WINE" ] || fail "no Wine found (install wine64, or WineHQ's wine-stable)"
  dir=$(dirname "$WINE")
  WINESERVER=$dir/wineserver
  [ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver) || fail "no wineserver beside $WINE"
}
