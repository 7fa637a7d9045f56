#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi as a native Wayland client of a headless sway, played with a real
# Wayland pointer into jack_midi_dump through JACK: its app_id and size (at scale 1 and
# 2), the two boxes, held keys across a box, a drag off the window and a workspace
# switch, and the compositor's close.
# usage: quorvi_wayland.sh QUORVI WL_POINTER ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 WL_POINTER=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_wayland.sh"
mkdir -p "$ARTIFACTS"

start_sway 1
start_jack
start_dump e2e-synth
start_pointer

# wtype ends once sway has taken its keys, and sway hands a client its events in order:
# what the pointer does next comes after them.
keys() { wtype "$@" || fail "wtype $*"; }

# close_quorvi: the compositor's close; the program must end by itself, status 0.
close_quorvi() {
  sm "[pid=$QPID] kill" >/dev/null
  quorvi_ended "the close"
}
box_gone() { ! view_of "Fehler:"; }

step "start quorvi: app_id, title, 562 x 112, floating"
start_quorvi view_of
IFS='|' read -r NAME APP_ID _ _ WIDTH HEIGHT TYPE <<<"$V"
[ "$APP_ID" = org.quorvi.Quorvi ] || fail "app_id is '$APP_ID'"
[ "$WIDTH x $HEIGHT" = "562 x 112" ] || fail "client area is $WIDTH x $HEIGHT, not 562 x 112"
[ "$TYPE" = floating_con ] || fail "a fixed-size window is tiled ($TYPE)"
grep -q -e libEGL_mesa -e libLLVM "/proc/$QPID/maps" && fail "the window, drawing no OpenGL, brought up EGL"

step "connect with nothing selected: the notice box"
click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
wait_for 10 view_of "Fehler:" || fail "no box titled Fehler: for a missing selection"
grim -g "$(view_of Fehler: | awk -F'|' '{print $3 "," $4 " " $5 "x" $6}')" \
  "$ARTIFACTS/wayland-no-device.png" || fail "no screenshot of the box"
keys -k Return
wait_for 10 box_gone || fail "the box did not go away"

step "select the synth's entry, connect, channel 2, play key 3"
click "$V" "$LAYOUT_POINTS" lstOutDevs
keys e2e-synth
click "$V" "$LAYOUT_POINTS" btnOpenOutputDevice
wait_for 10 sh -c "jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "not connected to the synth"
box_gone || fail "connecting showed a box"
# From the connect button back to the list, its entry unselected (the connection stays),
# then back past it to the channel list (the tab order wraps), one entry down.
keys -M shift -k Tab -m shift -M ctrl -k space -m ctrl
keys -M shift -k Tab -m shift -k Down
play_key 3
grim -g "$(echo "$V" | awk -F'|' '{print $3 "," $4 " " $5 "x" $6}')" "$ARTIFACTS/wayland.png" ||
  fail "no screenshot"

step "a held key across a box: let go when the box comes, nothing on the real release"
press_key 0
keys -M shift -k Tab -m shift -k space  # from key 0 back to Connect, nothing selected
wait_for 10 view_of "Fehler:" || fail "no box for a missing selection"
HEARD="${HEARD}81 00 7f|"
expect_heard "$HEARD" "box"
keys -k Return
wait_for 10 box_gone || fail "the box did not go away"
pointer up
play_key 4

step "a held key dragged off the window: one Note Off"
press_key 5
pointer move 5 5
pointer up
HEARD="${HEARD}81 05 7f|"
expect_heard "$HEARD" "drag off"
play_key 6

step "a held key across a workspace switch: let go when the window goes, nothing on the release"
press_key 9
sm workspace 2 >/dev/null
HEARD="${HEARD}81 09 7f|"
expect_heard "$HEARD" "workspace switch"
sm workspace 1 >/dev/null
pointer up
play_key 1

step "close: the compositor's kill, exit 0, the device closed"
close_quorvi
wait_for 5 sh -c "! jack_lsp -c e2e-synth:input | grep -q '^ '" || fail "still connected after exit"

step "at scale 2: 562 x 112 logical, drawn at 1124 x 224"
sm output HEADLESS-1 scale 2 >/dev/null
start_quorvi view_of
IFS='|' read -r _ _ X Y WIDTH HEIGHT _ <<<"$V"
[ "$WIDTH x $HEIGHT" = "562 x 112" ] || fail "client area at scale 2 is $WIDTH x $HEIGHT"
# drawn: the window's screenshot shows its controls, not an empty surface.
drawn() {
  grim -s 2 -g "$X,$Y ${WIDTH}x$HEIGHT" "$ARTIFACTS/wayland-2x.png" &&
    [ "$(identify -format '%k' "$ARTIFACTS/wayland-2x.png")" -gt 16 ]
}
wait_for 10 drawn || fail "no screenshot of the window drawn at scale 2"
SIZE=$(identify -format '%w x %h' "$ARTIFACTS/wayland-2x.png")
[ "$SIZE" = "1124 x 224" ] || fail "the screenshot at scale 2 is $SIZE"
close_quorvi
echo "8 passed, 0 failed"
