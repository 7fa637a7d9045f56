# Shared by the end-to-end scripts: a private X display and JACK server, bounded
# waits, and cleanup of everything they started.
# shellcheck shell=bash

E2E_PIDS=()
E2E_TMP=$(mktemp -d /tmp/quorvi-e2e.XXXXXX)
export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${E2E_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
  done
  Xvfb ":$n" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_PIDS+=($!)
  export DISPLAY=":$n"
  wait_for 15 xdpyinfo || fail "Xvfb did not start: $(cat "$E2E_TMP/xvfb.log")"
}

start_jack() {
  # A fixed name: JACK keeps a few server slots per user, and a slot left behind by a
  # server that died is taken back only by a server of the same name.
  export JACK_DEFAULT_SERVER="quorvi-e2e"
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$E2E_TMP/jackd.log" 2>&1 &
  E2E_PIDS+=($!)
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

# window_of TITLE: the id of the visible top-level window with exactly this title.
window_of() {
  local id
  id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] && echo "$id"
}

# click_at WINDOW X Y [BUTTON]: a press and a release at a client-area position.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" mousedown "${4:-1}" sleep 0.05 mouseup "${4:-1}"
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
