#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures quorvi beside its floors and peers on this machine, in one run, and prints a
# table with ratios. Every figure is interleaved (quorvi, floor, quorvi, floor, ...),
# the median of RUNS (default 11); latencies are PRESSES presses each, median and p99.
#   start -> window mapped and idle memory: with no MIDI driver answering, and with a
#     JACK server (dummy driver) offering 0, 100 and 500 MIDI ports; floor: a plain Qt 6
#     window with the same controls at the same geometry, and with a JACK server the same
#     window listing the server's MIDI inputs before its first show; peer: jack-keyboard.
#   press -> Note On at a JACK peer of our own, periods 64 and 128, beside jack-keyboard.
#   Wayland (a headless sway): start -> first frame beside the plain Qt window, and idle
#     memory beside quorvi's own on X11; on weston and mutter (Qt draws the title bar)
#     idle memory beside quorvi's own on X11.
#   Wine: quorvi.exe beside a plain Win32 window with the same controls; quorvi.exe's size;
#     press -> Note On at the tests' MIDI driver, beside a bare window sending the same word.
#   key press + release in-process through the real service, beside a bare QPushButton.
#   Connect to the built-in synthesizer -> return (PulseAudio null sink) and -> first
#     sound, TimGM6mb and FluidR3_GM, beside FluidSynth with no soundfont and beside the
#     whole soundfont loaded before the Connect returns.
# Servers run where they cannot meet another run's (Xvfb -displayfd; JACK under the tests'
# lock and name) and are stopped at the end.
set -eu
cd "$(dirname "$0")/.."
# JACK keeps per-user state in /dev/shm, where a server or client of another run (or one
# that died) would meet ours: as root, the run gets a /dev/shm of its own.
if [ -z "${QUORVI_BENCH_OWN_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  export QUORVI_BENCH_OWN_SHM=1
  exec unshare -m sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' \
    "$PWD/bench/run.sh" "$@"
fi
RUNS=${RUNS:-11}
PRESSES=${PRESSES:-200}
ROOT=$PWD
B=$ROOT/build/bench
W=$ROOT/build/bench-win

# -- build -------------------------------------------------------------------------
# Another apt-get may hold the package lock for a while: try again before giving up.
for try in 1 2 3 4 5 6 7 8 9 10; do
  bash scripts/deps.sh test && break
  [ "$try" = 10 ] && exit 1
  sleep 15
done
extra=()
for p in jack-keyboard libxtst-dev fluid-soundfont-gm mutter; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  echo "Installing: ${extra[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    "${extra[@]}" >/dev/null || {
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
      "${extra[@]}" >/dev/null
  }
fi
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_BENCH=ON \
  -DQUORVI_WERROR=ON >/dev/null
cmake --build "$B" -j "${JOBS:-6}" >/dev/null
cmake -S . -B "$W" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_BENCH=ON -DQUORVI_WERROR=ON >/dev/null
cmake --build "$W" -j "${JOBS:-6}" >/dev/null

QUORVI=$B/app/quorvi FLOOR=$B/bench/floor_qt WINDOW_ONLY=$B/bench/window_only
FLOOR_JACK=$B/bench/floor_qt_jack
WINDOW_SERVICE=$B/bench/window_service
MAP_WAIT=$B/bench/map_wait
TMP=$(mktemp -d /tmp/quorvi-bench.XXXXXX)
export XDG_RUNTIME_DIR=$TMP/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  PIDS=()
}
wine_stop() { [ -n "${WINEPREFIX:-}" ] && WINEPREFIX=$WINEPREFIX timeout 20 wineserver -k 2>/dev/null || true; }
trap 'wine_stop; cleanup; rm -rf "$TMP"' EXIT
trap 'exit 1' INT TERM HUP
trap 'echo "bench: line $LINENO failed" >&2' ERR
fail() { echo "bench: $*" >&2; exit 1; }
# stop PID: ends one process the script started and waits for it.
stop() {
  local pid kept=()
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  PIDS=("${kept[@]}")
}
wait_for() {  # SECONDS COMMAND...
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ "$SECONDS" -ge "$end" ] && return 1; sleep 0.05; done
}

start_xvfb() {
  rm -f "$TMP/display"
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$TMP/display" \
    >"$TMP/xvfb.log" 2>&1 &
  XVFB=$!
  PIDS+=("$XVFB")
  wait_for 15 test -s "$TMP/display" || fail "Xvfb did not start: $(cat "$TMP/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$TMP/display")"
  wait_for 15 xdpyinfo || fail "Xvfb does not answer"
}

# start_jack PERIOD: a dummy-driver server under the tests' one name, quorvi-t0: two JACK
# servers of one user at once meet in JACK's shared registry, so it takes the tests' lock
# (/dev/shm/quorvi-jack-slot-0.lock), held by jackd itself for its whole life. Waits up to
# 240 s for it.
start_jack() {
  local file=/dev/shm/quorvi-jack-slot-0.lock
  { exec 8<"$file"; } 2>/dev/null || exec 8>>"$file" || fail "cannot open $file"
  flock -w 240 8 || fail "the JACK test server (quorvi-t0) stayed busy for 240 s"
  export JACK_DEFAULT_SERVER=quorvi-t0
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p "$1" \
    >"$TMP/jackd.log" 2>&1 &
  JACKD=$!
  PIDS+=("$JACKD")
  exec 8>&-
  wait_for 15 jack_lsp || fail "jackd did not start: $(cat "$TMP/jackd.log")"
}
stop_jack() {
  stop "$JACKD"
  unset JACK_DEFAULT_SERVER
}

# ports N: a client offering N MIDI input ports for the listing to walk.
PORTS_PID=
ports() {
  [ -n "$PORTS_PID" ] && stop "$PORTS_PID"
  PORTS_PID=
  [ "$1" -eq 0 ] && return
  "$B/bench/jack_ports" bench-ports "$1" >"$TMP/ports.out" 2>&1 &
  PORTS_PID=$!
  PIDS+=("$PORTS_PID")
  wait_for 15 grep -q ready "$TMP/ports.out" || fail "jack_ports did not start"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR ? v[int((NR+1)/2)] : "nan")}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# spread FILE COLUMN [KIB]: "min–max" of a column, in MiB when KIB is given.
spread() {
  cut -d' ' -f"$2" "$1" | sort -n | awk -v k="${3:-}" '
    NR == 1 {lo = $1} {hi = $1}
    END {if (k) printf "%.1f–%.1f", lo / 1024, hi / 1024; else printf "%s–%s", lo, hi}'
}

# startup CASE PROG...: RUNS rounds, each program once a round in turn; lines of
# "ms rss_kib anon_kib shmem_kib" go to $TMP/CASE.N (N the program's place).
startup() {
  local case=$1 r i; shift
  local progs=("$@")
  for i in "${!progs[@]}"; do : >"$TMP/$case.$i"; done
  for r in $(seq "$RUNS"); do
    for i in "${!progs[@]}"; do
      # shellcheck disable=SC2086
      "$MAP_WAIT" 1000 ${progs[$i]} 2>/dev/null >>"$TMP/$case.$i" || true
    done
  done
}
col() { cut -d' ' -f"$2" "$1" | median; }  # FILE COLUMN
# ms FILE COLUMN: "median ms (min–max)"
ms() { printf '%s ms (%s)' "$(col "$1" "$2")" "$(spread "$1" "$2")"; }
# FILE NAME: sent, received, median, p99, p5, p95
lat_figures() { awk -v n="$2" '$1 == n {print $2, $3, $4, $5, $6, $7}' "$1"; }

ROWS=()
# SECTIONS: which parts to run (all by default).
SECTIONS=${SECTIONS:-startup wayland desktops latency key synth wine}
wanted() { [[ " $SECTIONS " == *" $1 "* ]]; }
row() { ROWS+=("$(printf '| %s | %s | %s | %s | %s |' "$@")"); }

# -- start-up and memory -------------------------------------------------------------
# One X display for the whole run: -displayfd picks a free one, so it cannot collide.
start_xvfb

# memory: "RSS / anonymous MiB" and, where JACK is running, the shared memory in the RSS
memory() {  # FILE
  local shm
  shm=$(col "$1" 4)
  printf '%s / %s MiB (RSS %s, n %s)' "$(mib "$(col "$1" 2)")" "$(mib "$(col "$1" 3)")" \
    "$(spread "$1" 2 kib)" "$(wc -l <"$1")"
  [ "$shm" -gt 1024 ] && printf ' (%s MiB shared)' "$(mib "$shm")"
  return 0
}

if wanted startup; then
echo "start-up, no MIDI driver answering" >&2
startup none "$QUORVI" "$FLOOR" "$WINDOW_ONLY" "$WINDOW_SERVICE"
start_jack 256
for n in 0 100 500; do
  echo "start-up, JACK server with $n MIDI ports" >&2
  ports "$n"
  if [ "$n" -eq 0 ]; then
    startup jack$n "$QUORVI" "$FLOOR" "$FLOOR_JACK" jack-keyboard "$WINDOW_SERVICE"
  else
    startup jack$n "$QUORVI" "$FLOOR" "$FLOOR_JACK"
  fi
done
ports 0
stop_jack

for c in none jack0 jack100 jack500; do
  q=$(col "$TMP/$c.0" 1) f=$(col "$TMP/$c.1" 1)
  case $c in
    none) what="start → window mapped, no MIDI driver answering" peer="" ;;
    jack0) what="start → window mapped, JACK server, 0 MIDI ports"
      peer="jack-keyboard $(ms "$TMP/$c.3" 1)" ;;
    *) what="start → window mapped, JACK server, ${c#jack} MIDI ports" peer="" ;;
  esac
  row "$what" "$(ms "$TMP/$c.0" 1)" "$(ms "$TMP/$c.1" 1)" "$(ratio "$q" "$f")" "$peer"
done
# The fair floor with a server: the same window, listing the same ports before it shows.
for c in jack0 jack100 jack500; do
  q=$(col "$TMP/$c.0" 1) f=$(col "$TMP/$c.2" 1)
  row "start → window mapped, JACK server, ${c#jack} MIDI ports, against the listing floor" \
    "$(ms "$TMP/$c.0" 1)" "$(ms "$TMP/$c.2" 1), same window, listing first" "$(ratio "$q" "$f")" ""
done
for c in none jack0 jack500; do
  case $c in
    none) what="idle RSS / anonymous memory, no driver" ;;
    *) what="idle RSS / anonymous memory, JACK server, ${c#jack} MIDI ports" ;;
  esac
  peer=""
  [ $c = jack0 ] && peer="jack-keyboard $(memory "$TMP/$c.3")"
  row "$what" "$(memory "$TMP/$c.0")" "$(memory "$TMP/$c.1")" \
    "$(ratio "$(col "$TMP/$c.0" 2)" "$(col "$TMP/$c.1" 2)") / $(ratio "$(col "$TMP/$c.0" 3)" "$(col "$TMP/$c.1" 3)")" \
    "$peer"
done
# With a server the fair floor for memory too is the one that loads libjack and lists.
for c in jack0 jack500; do
  row "idle RSS / anonymous memory, JACK server, ${c#jack} MIDI ports, against the listing floor" \
    "$(memory "$TMP/$c.0")" "$(memory "$TMP/$c.2"), same window, listing first" \
    "$(ratio "$(col "$TMP/$c.0" 2)" "$(col "$TMP/$c.2" 2)") / $(ratio "$(col "$TMP/$c.0" 3)" "$(col "$TMP/$c.2" 3)")" ""
done
wo=$(col "$TMP/none.2" 1) wr=$(col "$TMP/none.2" 2) wa=$(col "$TMP/none.2" 3)
row "quorvi's window alone (no MIDI service), no driver" \
  "$(ms "$TMP/none.2" 1), $(mib "$wr") / $(mib "$wa") MiB" "" "$(ratio "$wo" "$(col "$TMP/none.1" 1)")" ""
for c in none:3 jack0:4; do
  f=$TMP/${c%:*}.${c#*:}
  [ "${c%:*}" = none ] && what="no driver" || what="JACK server, 0 MIDI ports"
  row "quorvi's window and MIDI service without the rest of main, $what" \
    "$(ms "$f" 1), $(memory "$f")" "" "$(ratio "$(col "$f" 1)" "$(col "$TMP/${c%:*}.1" 1)")" ""
done

fi

# -- Wayland: start -> first frame and idle memory on a headless sway ---------------------
if wanted wayland; then
echo "Wayland: start-up and memory on a headless sway" >&2
# sway refuses root: it runs as nobody in a runtime dir of its own.
SWAY_RT=$(mktemp -d /tmp/quorvi-bench-sway.XXXXXX)
chmod 700 "$SWAY_RT"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$SWAY_RT"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf 'xwayland disable\noutput HEADLESS-1 resolution 1280x720 scale 1\n' >"$SWAY_RT/config"
"${as[@]}" env -i HOME="$SWAY_RT" XDG_RUNTIME_DIR="$SWAY_RT" PATH="$PATH" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$SWAY_RT/config" >"$TMP/sway.log" 2>&1 &
SWAY=$!
PIDS+=("$SWAY")
wait_for 15 sh -c "ls '$SWAY_RT'/sway-ipc.*.sock && ls '$SWAY_RT'/wayland-[0-9]" ||
  fail "sway did not start: $(cat "$TMP/sway.log")"
SWAYSOCK=$(ls "$SWAY_RT"/sway-ipc.*.sock)
export SWAYSOCK
WL=$(ls "$SWAY_RT"/wayland-[0-9] | head -n 1)
on_wayland() { env -u DISPLAY WAYLAND_DISPLAY="$WL" QT_QPA_PLATFORM=wayland "$@"; }
: >"$TMP/wl.0"; : >"$TMP/wl.1"; : >"$TMP/wl.2"; : >"$TMP/wl.3"
for r in $(seq "$RUNS"); do
  on_wayland python3 "$ROOT/bench/wayland_map_wait.py" 1000 "$QUORVI" >>"$TMP/wl.0" || true
  on_wayland python3 "$ROOT/bench/wayland_map_wait.py" 1000 "$FLOOR" >>"$TMP/wl.1" || true
  "$MAP_WAIT" 1000 "$QUORVI" 2>/dev/null >>"$TMP/wl.2" || true  # quorvi on X11
  # The plain window told, as quorvi tells Qt where sway decorates, to draw no title bar.
  on_wayland env QT_WAYLAND_DISABLE_WINDOWDECORATION=1 python3 "$ROOT/bench/wayland_map_wait.py" \
    1000 "$FLOOR" >>"$TMP/wl.3" || true
done
stop "$SWAY"
rm -rf "$SWAY_RT"
q=$(col "$TMP/wl.0" 1) f=$(col "$TMP/wl.1" 1)
row "start → first frame on Wayland (headless sway), no driver" "$(ms "$TMP/wl.0" 1)" \
  "$(ms "$TMP/wl.1" 1), plain Qt window, Wayland" "$(ratio "$q" "$f")" ""
row "idle RSS / anonymous memory on Wayland, no driver" "$(memory "$TMP/wl.0")" \
  "$(memory "$TMP/wl.2") (quorvi on X11)" \
  "$(ratio "$(col "$TMP/wl.0" 2)" "$(col "$TMP/wl.2" 2)") / $(ratio "$(col "$TMP/wl.0" 3)" "$(col "$TMP/wl.2" 3)")" \
  "plain Qt window on Wayland $(memory "$TMP/wl.1")"
q3=$(col "$TMP/wl.3" 1)
row "the same, the plain Qt window drawing no title bar (no EGL either)" "$(ms "$TMP/wl.0" 1), $(memory "$TMP/wl.0")" \
  "$(ms "$TMP/wl.3" 1), $(memory "$TMP/wl.3")" "$(ratio "$q" "$q3") / $(ratio "$(col "$TMP/wl.0" 2)" "$(col "$TMP/wl.3" 2)")" ""
fi

# -- Qt's own title bar: idle memory on headless weston and mutter --------------------
# Neither draws title bars, so Qt draws its own, and for that it brings up EGL. Each
# program's first buffer is seen in its own protocol log (WAYLAND_DEBUG), then it idles.
if wanted desktops; then
echo "Qt's title bar: idle memory on weston and mutter" >&2
DESK=$(mktemp -d /tmp/quorvi-bench-desk.XXXXXX)
chmod 700 "$DESK"
printf '[shell]\nanimation=none\nstartup-animation=none\n' >"$DESK/weston.ini"
env -i HOME="$DESK" XDG_RUNTIME_DIR="$DESK" PATH="$PATH" weston --backend=headless-backend.so \
  --use-pixman --width=1280 --height=720 --socket=weston-0 --idle-time=0 \
  --config="$DESK/weston.ini" >"$TMP/weston.log" 2>&1 &
PIDS+=("$!")
WESTON=$!
dbus-daemon --session --nofork --nopidfile --address="unix:path=$DESK/bus" >/dev/null 2>&1 &
PIDS+=("$!")
DBUS=$!
MUTTER=""
if command -v mutter >/dev/null && wait_for 10 test -S "$DESK/bus"; then
  env -i HOME="$DESK" XDG_RUNTIME_DIR="$DESK" PATH="$PATH" DBUS_SESSION_BUS_ADDRESS="unix:path=$DESK/bus" \
    mutter --headless --wayland --no-x11 --virtual-monitor 1280x720 --wayland-display mutter-0 \
    >"$TMP/mutter.log" 2>&1 &
  MUTTER=$!
  PIDS+=("$MUTTER")
fi
wait_for 15 test -S "$DESK/weston-0" || fail "weston did not start: $(cat "$TMP/weston.log")"
[ -z "$MUTTER" ] || wait_for 15 test -S "$DESK/mutter-0" || MUTTER=""
# first_buffer IDLE_MS WAYLAND_DISPLAY PROGRAM...: "ms rss_kib anon_kib shmem_kib", as map_wait.
first_buffer() {
  local idle=$1 display=$2 log=$TMP/wl-debug.log pid start ms
  shift 2
  : >"$log"
  start=$(date +%s%N)
  env -u DISPLAY XDG_RUNTIME_DIR="$DESK" WAYLAND_DISPLAY="$display" QT_QPA_PLATFORM=wayland \
    WAYLAND_DEBUG=client "$@" >/dev/null 2>"$log" &
  pid=$!
  wait_for 20 grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$log" || { kill "$pid"; return 1; }
  ms=$((($(date +%s%N) - start) / 1000000))
  sleep "$(awk -v m="$idle" 'BEGIN {print m / 1000}')"
  echo "$ms $(awk '/^(VmRSS|RssAnon|RssShmem):/ {printf "%s ", $2}' "/proc/$pid/status")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
: >"$TMP/desk.0"; : >"$TMP/desk.1"; : >"$TMP/desk.2"; : >"$TMP/desk.3"
for r in $(seq "$RUNS"); do
  first_buffer 1000 weston-0 "$QUORVI" >>"$TMP/desk.0" || true
  [ -z "$MUTTER" ] || first_buffer 1000 mutter-0 "$QUORVI" >>"$TMP/desk.1" || true
  "$MAP_WAIT" 1000 "$QUORVI" 2>/dev/null >>"$TMP/desk.2" || true  # quorvi on X11
  # What leaving EGL out would give, and what Qt 6.4 then does: no title bar at all.
  first_buffer 1000 weston-0 env QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none "$QUORVI" \
    >>"$TMP/desk.3" || true
done
stop "$WESTON"
[ -z "$MUTTER" ] || stop "$MUTTER"
stop "$DBUS"
rm -rf "$DESK"
for c in 0:weston 1:mutter; do
  f=$TMP/desk.${c%%:*}
  [ -s "$f" ] || continue
  row "idle RSS / anonymous memory on ${c#*:} (Qt's title bar, EGL), no driver" "$(memory "$f")" \
    "$(memory "$TMP/desk.2") (quorvi on X11)" \
    "$(ratio "$(col "$f" 2)" "$(col "$TMP/desk.2" 2)") / $(ratio "$(col "$f" 3)" "$(col "$TMP/desk.2" 3)")" ""
done
row "the same on weston without the buffer integration (no EGL, no title bar)" \
  "$(memory "$TMP/desk.3")" "$(memory "$TMP/desk.2") (quorvi on X11)" \
  "$(ratio "$(col "$TMP/desk.3" 2)" "$(col "$TMP/desk.2" 2)") / $(ratio "$(col "$TMP/desk.3" 3)" "$(col "$TMP/desk.2" 3)")" ""
fi

# -- press -> Note On ------------------------------------------------------------------
if wanted latency; then
# Centres of key 3, the device list and the connect button, from frmMain's layout table.
read -r QKEY_X QKEY_Y < <("$B/bench/bench_layout_points" Command1 3)
read -r LIST_X LIST_Y < <("$B/bench/bench_layout_points" lstOutDevs)
read -r CONNECT_X CONNECT_Y < <("$B/bench/bench_layout_points" btnOpenOutputDevice)
window_of_pid() {
  local id
  id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
  [ -n "$id" ] && echo "$id"
}
for period in 64 128; do
  echo "press → Note On, period $period" >&2
  start_jack "$period"
  rm -f "$TMP/go"
  mkfifo "$TMP/go"
  names=(quorvi bare)
  command -v jack-keyboard >/dev/null && names+=(keyboard)
  # The sink first: quorvi lists the devices when it starts.
  "$B/bench/press_latency" "$PRESSES" "${names[@]}" <"$TMP/go" >"$TMP/lat$period" \
    2>"$TMP/lat.err" &
  LP=$!
  PIDS+=("$LP")
  exec 7>"$TMP/go"
  wait_for 15 grep -q ready "$TMP/lat$period" || fail "press_latency: $(cat "$TMP/lat.err")"
  "$QUORVI" 7>&- >"$TMP/quorvi.out" 2>&1 &
  QP=$!
  PIDS+=("$QP")
  wait_for 20 window_of_pid "$QP" || fail "quorvi shows no window"
  QW=$(window_of_pid "$QP")
  xdotool mousemove --window "$QW" $LIST_X $LIST_Y click 1
  xdotool type --delay 20 "bench-sink:quorvi"
  xdotool mousemove --window "$QW" $CONNECT_X $CONNECT_Y click 1
  wait_for 10 sh -c "jack_lsp -c bench-sink:quorvi | grep -q '^ '" ||
    fail "quorvi did not connect to the sink"
  echo "quorvi $QW $QKEY_X $QKEY_Y" >&7
  "$B/bench/floor_x11_jack" bench-sink:bare 7>&- >"$TMP/bare.out" 2>&1 &
  BP=$!
  PIDS+=("$BP")
  # A bare window carries no _NET_WM_PID: found by its name.
  wait_for 20 sh -c "xdotool search --onlyvisible --name '^floor\$'" || fail "the bare floor shows no window"
  echo "bare $(xdotool search --onlyvisible --name '^floor$' | head -n 1) 281 56" >&7
  KP=
  if [ ${#names[@]} -gt 2 ]; then
    jack-keyboard 7>&- >"$TMP/jk.out" 2>&1 &
    KP=$!
    PIDS+=("$KP")
    wait_for 20 window_of_pid "$KP" || fail "jack-keyboard shows no window"
    KW=$(window_of_pid "$KP")
    # There is no window manager: both windows open at 0,0; move this one clear of quorvi's.
    xdotool windowmove --sync "$KW" 0 200
    eval "$(xdotool getwindowgeometry --shell "$KW" | sed 's/^/K_/')"
    wait_for 10 jack_connect jack-keyboard:midi_out bench-sink:keyboard ||
      fail "jack-keyboard did not connect to the sink"
    # A white key below the black ones, a third of the way along the keyboard.
    echo "keyboard $KW $((K_WIDTH / 3)) $((K_HEIGHT - 15))" >&7
  fi
  exec 7>&-
  wait "$LP" || fail "press_latency failed: $(cat "$TMP/lat.err")"
  cat "$TMP/lat.err" >&2
  stop "$QP"
  stop "$BP"
  [ -n "$KP" ] && stop "$KP"
  # A late client in a cycle loses that cycle's events: the server's count says whether
  # a missing Note On was JACK's doing.
  grep -ci 'xrun\|not finished' "$TMP/jackd.log" >"$TMP/xruns$period" || true
  stop_jack
  rm -f "$TMP/go"
done
for period in 64 128; do
  read -r qs qn qm qp q5 q95 < <(lat_figures "$TMP/lat$period" quorvi)
  read -r bs bn bm bp b5 b95 < <(lat_figures "$TMP/lat$period" bare)
  peer=""
  if grep -q '^keyboard ' "$TMP/lat$period"; then
    read -r ks kn km kp k5 k95 < <(lat_figures "$TMP/lat$period" keyboard)
    peer="jack-keyboard $km ($k5–$k95) / $kp ms, $kn of $ks"
  fi
  row "mouse press → Note On at a JACK peer, period $period (median (p5–p95) / p99; received of sent; server xruns $(cat "$TMP/xruns$period"))" \
    "$qm ($q5–$q95) / $qp ms, $qn of $qs" "$bm ($b5–$b95) / $bp ms, $bn of $bs, bare X11 window, words queued for the next cycle" \
    "$(ratio "$qm" "$bm")" "$peer"
done

fi

# -- in-process key press through the real service ---------------------------------------
if wanted key; then
echo "key press + release in-process" >&2
start_jack 256
"$B/bench/key_press_bench" --benchmark_repetitions="$RUNS" \
  --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>"$TMP/k.err" >"$TMP/k" ||
  fail "key_press_bench: $(cat "$TMP/k.err")"
stop_jack
key_ns=$(grep '^"BM_QuorviKey_median"' "$TMP/k" | cut -d, -f3)
bare_ns=$(grep '^"BM_BareButton_median"' "$TMP/k" | cut -d, -f3)
# us BENCHMARK: "median µs (min–max)" over its repetitions
us() {
  grep "^\"$1\"," "$TMP/k" | cut -d, -f3 | sort -n | awk -v m="$(grep "^\"$1_median\"" "$TMP/k" | cut -d, -f3)" '
    NR == 1 {lo = $1} {hi = $1}
    END {printf "%.1f µs (%.1f–%.1f)", m / 1000, lo / 1000, hi / 1000}'
}
row "key press + release in-process, Qt event → JACK service, repaint included" \
  "$(us BM_QuorviKey)" "$(us BM_BareButton), bare QPushButton, same service" \
  "$(ratio "$key_ns" "$bare_ns")" ""

fi

# -- Connect to a JACK port: how long the window waits, and whether it repaints meanwhile ---
if wanted key || wanted connect; then
cw() { awk -v w="$1" -v c="$2" '$1 == w {print $c}' "$TMP/cw" | median; }  # WHO COLUMN
cws() { awk -v w="$1" '$1 == w {print $2}' "$TMP/cw" >"$TMP/cw.$1"; spread "$TMP/cw.$1" 1; }
for period in 64 256; do
  echo "Connect to a JACK port, in-process, period $period" >&2
  start_jack "$period"
  "$B/bench/connect_wait" "$RUNS" "$JACKD" >"$TMP/cw" 2>"$TMP/cw.err" ||
    fail "connect_wait: $(cat "$TMP/cw.err")"
  stop_jack
  row "Connect to a JACK port → return (the window's wait), no client open before, period $period" \
    "$(cw quorvi 2) ms ($(cws quorvi); longest unpainted $(cw quorvi 3) ms; without the repaint $(cw still 2) ms)" \
    "$(cw floor_thread 2) ms ($(cws floor_thread); bare client's open + port + activate + connect on a waiting thread)" \
    "$(ratio "$(cw quorvi 2)" "$(cw floor_thread 2)")" \
    "n $RUNS; the same on the window's thread: $(cw floor 2) ms (open $(cw floor 3), jack_connect $(cw floor 6))"
done
row "the same with the server stopped for its first 300 ms: longest unpainted stretch" \
  "$(cw stalled_quorvi 3) ms ($(cw stalled_quorvi 4) repaints in $(cw stalled_quorvi 2) ms)" \
  "$(cw stalled_still 3) ms (the same window, not repainting while it waits)" \
  "$(ratio "$(cw stalled_quorvi 3)" "$(cw stalled_still 3)")" ""
fi

# -- Connect to the built-in synthesizer --------------------------------------------------
if wanted synth; then
echo "Connect to the built-in synthesizer" >&2
SYNTH=$B/bench/synth_connect
# A private PulseAudio with a null sink, as the end-to-end test plays into.
. "$ROOT/tests/e2e/null_pulse.sh"
PA=$TMP/pulse
start_null_pulse "$PA" bench_null
PIDS+=("$PA_PID")
wait_for 15 pactl info || fail "pulseaudio did not start: $(cat "$PA/log")"
FONTS=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)
for f in "${!FONTS[@]}"; do
  for who in quorvi caller floor; do : >"$TMP/synth-return.$f.$who"; done
  for who in quorvi caller; do : >"$TMP/synth-sound.$f.$who"; done
done
for r in $(seq "$RUNS"); do
  for f in "${!FONTS[@]}"; do
    for who in quorvi caller floor; do
      "$SYNTH" return "$who" "${FONTS[$f]}" >>"$TMP/synth-return.$f.$who" ||
        fail "synth_connect return $who ${FONTS[$f]}"
    done
    for who in quorvi caller; do
      "$SYNTH" sound "$who" "${FONTS[$f]}" >>"$TMP/synth-sound.$f.$who" ||
        fail "synth_connect sound $who ${FONTS[$f]}"
    done
  done
done
stop "$PA_PID"
unset PULSE_SERVER
# connect_case N: what synth_connect's Nth figure of a run measures.
connect_case() {
  case $1 in
    1) echo "first Connect of the run" ;;
    2) echo "a later Connect" ;;
    3) echo "Connect while connected (close, then open)" ;;
  esac
}
for f in "${!FONTS[@]}"; do
  name=$(basename "${FONTS[$f]}" .sf2)
  for c in 1 2 3; do
    which=$(connect_case "$c")
    q=$(col "$TMP/synth-return.$f.quorvi" "$c") fl=$(col "$TMP/synth-return.$f.floor" "$c")
    peer="soundfont loaded before returning: $(ms "$TMP/synth-return.$f.caller" "$c")"
    if [ "$c" = 3 ]; then
      # The floor stops the open output on the caller's thread: beside it goes its later
      # Connect, with nothing to stop.
      peer="$peer; floor stopping its open output first: $(ms "$TMP/synth-return.$f.floor" 3)"
      fl=$(col "$TMP/synth-return.$f.floor" 2)
    fi
    row "Connect → return, built-in synthesizer, $name, $which (PulseAudio null sink)" \
      "$(ms "$TMP/synth-return.$f.quorvi" "$c")" \
      "$(ms "$TMP/synth-return.$f.floor" "$([ "$c" = 3 ] && echo 2 || echo "$c")"), synthesizer and audio output, no soundfont" \
      "$(ratio "$q" "$fl")" "$peer"
  done
  q=$(col "$TMP/synth-sound.$f.quorvi" 1) c=$(col "$TMP/synth-sound.$f.caller" 1)
  row "Connect → first sounding frame of a Note On sent at once, $name (offline, no output latency)" \
    "$(ms "$TMP/synth-sound.$f.quorvi" 1)" "$(ms "$TMP/synth-sound.$f.caller" 1), whole soundfont loaded before returning" "$(ratio "$q" "$c")" ""
  q=$(col "$TMP/synth-sound.$f.quorvi" 2) c=$(col "$TMP/synth-sound.$f.caller" 2)
  row "RSS after that first sound, $name" "$(mib "$q") MiB ($(spread "$TMP/synth-sound.$f.quorvi" 2 kib))" \
    "$(mib "$c") MiB ($(spread "$TMP/synth-sound.$f.caller" 2 kib)), whole soundfont" \
    "$(ratio "$q" "$c")" ""
done

# The same Connect with the synthesizer's audio on JACK, beside a bare JACK client's
# open, two ports, activate and connect, and FluidSynth with no soundfont.
echo "Connect to the built-in synthesizer, its audio on JACK" >&2
start_jack 256
JFONT=/usr/share/sounds/sf2/FluidR3_GM.sf2
for who in quorvi floor bare; do : >"$TMP/synth-jack.$who"; done
for r in $(seq "$RUNS"); do
  for who in quorvi floor bare; do
    SYNTH_AUDIO=jack "$SYNTH" return "$who" "$JFONT" >>"$TMP/synth-jack.$who" ||
      fail "synth_connect return $who on JACK"
  done
done
stop_jack
for c in 1 2 3; do
  which=$(connect_case "$c")
  q=$(col "$TMP/synth-jack.quorvi" "$c") bare=$(col "$TMP/synth-jack.bare" "$c")
  row "Connect → return, built-in synthesizer, FluidR3_GM, $which (its audio on JACK)" \
    "$(ms "$TMP/synth-jack.quorvi" "$c")" \
    "$(ms "$TMP/synth-jack.bare" "$c"), bare JACK client: open, 2 ports, activate, connect" \
    "$(ratio "$q" "$bare")" "FluidSynth with no soundfont: $(ms "$TMP/synth-jack.floor" "$c")"
done

fi

# -- Windows: size and start-up under Wine -------------------------------------------------
if wanted wine; then
EXE=$W/app/quorvi.exe WFLOOR=$W/bench/floor_win32.exe WFLOOR_MIDI=$W/bench/floor_midi_win32.exe
size=$(stat -c %s "$EXE")
x86_64-w64-mingw32-strip -o "$TMP/stripped.exe" "$EXE"
stripped=$(stat -c %s "$TMP/stripped.exe")
row "quorvi.exe as built (stripped again), bytes" "$size ($stripped)" "" "" ""

echo "start-up under Wine" >&2
export WINEPREFIX=$W/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
timeout 20 wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$WINE" wineboot -i >/dev/null 2>&1 || fail "wineboot"
  timeout 20 wineserver -w 2>/dev/null || true
fi
# A warm Wine: a persistent wineserver and one program run first, so what is timed is
# the program, not Wine's boot.
wineserver -p >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
"$MAP_WAIT" -t Floor 500 "$WINE" "$WFLOOR" >/dev/null 2>&1 || true
: >"$TMP/wine.0"
: >"$TMP/wine.1"
for r in $(seq "$RUNS"); do
  "$MAP_WAIT" -t Quorvi 300 "$WINE" "$EXE" 2>/dev/null >>"$TMP/wine.0" || true
  "$MAP_WAIT" -t Floor 300 "$WINE" "$WFLOOR" 2>/dev/null >>"$TMP/wine.1" || true
done
q=$(col "$TMP/wine.0" 1) f=$(col "$TMP/wine.1" 1)
row "start → window mapped under Wine (warm wineserver)" \
  "$q ms (n = $(wc -l <"$TMP/wine.0"), $(spread "$TMP/wine.0" 1))" \
  "$f ms (same-controls Win32 window; n = $(wc -l <"$TMP/wine.1"), $(spread "$TMP/wine.1" 1))" \
  "$(ratio "$q" "$f")" ""

# Press -> Note On on the device path: the tests' MIDI driver as Wine's audio driver (Wine
# 8.0's mmdevapi loads it, its winmm takes it), stamping each word it gets; quorvi.exe
# connected to its device 0 through its own list and button, beside a bare window that
# sends the same word from its WM_LBUTTONDOWN.
echo "press → Note On under Wine, at the tests' MIDI driver" >&2
cp "$W/bench/driver/winequorvitest.drv" "$WINEPREFIX/drive_c/windows/system32/"
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d quorvitest /f >/dev/null 2>&1
MIDI_LOG=$TMP/midi.log
: >"$MIDI_LOG"
export QUORVI_TEST_MIDI_LOG="Z:${MIDI_LOG//\//\\}"
client() { "$WINE" "$W/bench/bench_wininfo.exe" client "$1" | tr -d '\r'; }  # X Y WIDTH HEIGHT
"$WINE" "$EXE" >"$TMP/exe.out" 2>&1 &
PIDS+=($!)
wait_for 30 sh -c "xdotool search --onlyvisible --name '^Quorvi\$'" || fail "quorvi.exe shows no window"
read -r cx cy _ < <(client Quorvi)
read -r lx ly < <("$B/bench/bench_layout_points" lstOutDevs)
xdotool mousemove $((cx + lx)) $((cy + ly)) click 1 key Home Down
read -r x y < <("$B/bench/bench_layout_points" btnOpenOutputDevice)
xdotool mousemove $((cx + x)) $((cy + y)) click 1
wait_for 10 grep -q ' OPEN 0 0' "$MIDI_LOG" || fail "quorvi.exe did not open the driver's device 0"
"$WINE" "$WFLOOR_MIDI" >"$TMP/floor.out" 2>&1 &
PIDS+=($!)
wait_for 30 sh -c "xdotool search --onlyvisible --name '^MidiFloor\$'" || fail "the floor shows no window"
read -r fx fy fw fh < <(client MidiFloor)
read -r kx ky < <("$B/bench/bench_layout_points" Command1 3)
printf 'quorvi root %d %d\nfloor root %d %d\n' $((cx + kx)) $((cy + ky)) $((fx + fw / 2)) \
  $((fy + fh / 2)) | "$B/bench/press_latency_wine" "$PRESSES" "$MIDI_LOG" quorvi floor \
  >"$TMP/latwine" 2>"$TMP/latwine.err" || fail "press_latency_wine: $(cat "$TMP/latwine.err")"
cat "$TMP/latwine.err" >&2
wine_stop
cleanup
read -r qs qn qm qp q5 q95 < <(lat_figures "$TMP/latwine" quorvi)
read -r fs fn fm fp f5 f95 < <(lat_figures "$TMP/latwine" floor)
row "mouse press → Note On at the tests' MIDI driver under Wine (median (p5–p95) / p99; received of sent)" \
  "$qm ($q5–$q95) / $qp ms, $qn of $qs" "$fm ($f5–$f95) / $fp ms, $fn of $fs (bare window, word from WM_LBUTTONDOWN)" \
  "$(ratio "$qm" "$fm")" ""

fi

# -- the table -------------------------------------------------------------------------------
echo
echo "RUNS=$RUNS, PRESSES=$PRESSES; $(nproc) cores, $(uname -m), $(date -u +%Y-%m-%dT%H:%MZ)"
echo "| case | quorvi | floor | ratio | peer |"
echo "|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
