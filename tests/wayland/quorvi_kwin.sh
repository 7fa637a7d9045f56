#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi as a native Wayland client of a headless KWin, played with KWin's fake
# input into jack_midi_dump through JACK: its app_id and size, the notice box, a touch
# screen's fingers beside the mouse, held keys let go once across a desktop switch and a
# minimize, KWin's own close, and at scale 2 the window drawn at twice its size.
# usage: quorvi_kwin.sh QUORVI WL_POINTER ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 WL_POINTER=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
. "$(dirname "$0")/lib_kwin.sh"
mkdir -p "$ARTIFACTS"

start_kwin 1
start_jack
start_dump e2e-synth
start_pointer

heard_context() { echo "; windows: $(kwin_views | tr '\n' ' ')"; }
gone() { ! kill -0 "$1" 2>/dev/null; }
box_gone() { ! kwin_view_of "Fehler:"; }

# close_quorvi: KWin's close; the program must end by itself, status 0, nothing on stderr.
close_quorvi() {
  kwin_window "$QPID" 'c.closeWindow()' >/dev/null || fail "KWin did not take the close"
  quorvi_ended "KWin's close"
}

step "start quorvi: app_id, caption, 562 x 112 under Breeze's title bar with the icon, fixed, no EGL"
start_quorvi kwin_view_of
IFS='|' read -r _ APP_ID _ _ WIDTH HEIGHT _ <<<"$V"
[ "$APP_ID" = org.quorvi.Quorvi ] || fail "app_id is '$APP_ID'"
[ "$WIDTH x $HEIGHT" = "562 x 112" ] || fail "client area is $WIDTH x $HEIGHT, not 562 x 112"
R=$(kwin_window "$QPID" 'out(c.maximizable + " " + c.resizeable)'); [ "$R" = "false false" ] ||
  fail "KWin may resize or maximize the fixed-size window: $R"
grep -q -e libEGL_mesa -e libLLVM "/proc/$QPID/maps" && fail "the window, drawing no OpenGL, brought up EGL"
# KWin's own title bar (Breeze's) above the client area, with the icon of the installed
# desktop entry, found through the app_id.
read -r BORDERLESS BAR ICON <<<"$(kwin_window "$QPID" \
  'out(c.noBorder + " " + (c.frameGeometry.height - c.bufferGeometry.height) + " " + c.icon)')"
[ "$BORDERLESS" = false ] && [ "$BAR" -ge 20 ] || fail "no title bar of KWin's above the client area"
case "$ICON" in *'QIcon("org.quorvi.Quorvi"'*) ;; *) fail "KWin shows no icon of the program's: $ICON" ;; esac

step "connect with nothing selected: the notice box"
click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
wait_for 10 kwin_view_of "Fehler:" || fail "no box captioned Fehler: for a missing selection"
pointer key Return
wait_for 10 box_gone || fail "the box did not go away"

step "select the synth's entry, connect, channel 2, play key 3"
connect_synth
box_gone || fail "connecting showed a box"
# From the connect button back to the list, its entry unselected (the connection stays),
# then back past it to the channel list (the tab order wraps), one entry down.
pointer key shift+Tab
pointer key ctrl+space
pointer key shift+Tab
pointer key Down
play_key 3

step "a finger and the mouse together: every Note On its Note Off"
# finger down|up ID INDEX: a finger on key INDEX of the view $V (Label1 for INDEX "label").
finger() {
  local where
  if [ "$3" = label ]; then where=$(point_in "$V" "$LAYOUT_POINTS" Label1)
  else where=$(point_in "$V" "$LAYOUT_POINTS" Command1 "$3"); fi
  if [ "$1" = down ]; then pointer touch down "$2" $where; else pointer touch up "$2"; fi
}
heard_word() { HEARD="${HEARD}$1|"; expect_heard "$HEARD" "$2"; }
finger down 0 3
heard_word "91 03 7f" "finger on key 3"
play_key 5
finger up 0 3
heard_word "81 03 7f" "finger lifted off key 3 after a click on key 5"
press_key 5
finger down 1 3
heard_word "91 03 7f" "finger on key 3, the mouse on key 5"
finger up 1 3
heard_word "81 03 7f" "finger lifted off key 3, the mouse on key 5"
pointer up
heard_word "81 05 7f" "the mouse released from key 5 after a tap on key 3"
# A finger off the keys is made a mouse by Qt and takes the pointer from the key.
press_key 6
finger down 2 label
heard_word "81 06 7f" "a finger on a label while the mouse holds key 6"
finger up 2 label
pointer up
play_key 7

step "a held key across a desktop switch: let go when the window goes, nothing on the release"
press_key 9
kwin_js 'workspace.currentDesktop = 2' >/dev/null || fail "no desktop switch: $(tail -5 "$E2E_TMP/kwin.log")"
HEARD="${HEARD}81 09 7f|"
expect_heard "$HEARD" "desktop switch"
kwin_js 'workspace.currentDesktop = 1' >/dev/null || fail "no desktop switch back"
wait_for 10 kwin_view_of Quorvi || fail "the window is gone"
pointer up
play_key 1

step "a held key across a minimize: let go when the window goes, nothing on the release"
press_key 5
kwin_window "$QPID" 'c.minimized = true' >/dev/null || fail "no minimize"
HEARD="${HEARD}81 05 7f|"
expect_heard "$HEARD" "minimize"
kwin_window "$QPID" 'c.minimized = false; workspace.activeClient = c' >/dev/null ||
  fail "no unminimize"
pointer up
play_key 2

step "close: KWin's close, exit 0, the device closed"
close_quorvi
wait_for 5 sh -c "! jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "still connected after exit"
stop_kwin

step "at scale 2: 562 x 112 logical, drawn in a 1124 x 224 buffer of scale 2"
start_kwin 2
start_quorvi kwin_view_of WAYLAND_DEBUG=client
IFS='|' read -r _ _ _ _ WIDTH HEIGHT _ <<<"$V"
[ "$WIDTH x $HEIGHT" = "562 x 112" ] || fail "client area at scale 2 is $WIDTH x $HEIGHT"
wait_for 10 grep -q 'wl_surface@[0-9]*\.set_buffer_scale(2)' "$E2E_TMP/quorvi.err" ||
  fail "the window's surface was not given scale 2"
wait_for 10 grep -q 'wl_shm_pool@[0-9]*\.create_buffer(new id wl_buffer@[0-9]*, [0-9]*, 1124, 224,' \
  "$E2E_TMP/quorvi.err" || fail "no 1124 x 224 buffer at scale 2"
kwin_window "$QPID" 'c.closeWindow()' >/dev/null
wait_for 10 gone "$QPID" || fail "quorvi still runs after the close at scale 2"
wait "$QPID" || fail "exit status $? after the close at scale 2"
echo "7 passed, 0 failed"
