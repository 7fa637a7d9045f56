#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real quorvi as a native Wayland client of a headless weston, which draws no title
# bars: the title bar Qt draws, the 562 x 112 client area inside it (its controls where
# the layout puts them, to the pixel, in weston's own screenshot), and weston killed
# under it: the program ends within 1 s with status 1 (what it says then, and the held
# key's Note Off, are kwin_lost.sh's and the display-loss tests').
# usage: quorvi_weston.sh QUORVI PROBE_MODULE ARTIFACT_DIR LAYOUT_POINTS
set -u
QUORVI=$1 PROBE_MODULE=$2 ARTIFACTS=$3 LAYOUT_POINTS=$4
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib_weston.sh"
mkdir -p "$ARTIFACTS"
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server: the listing answers at once
gone() { ! kill -0 "$1" 2>/dev/null; }

start_weston "$PROBE_MODULE"

step "start quorvi: app_id, title, a frame of Qt's around 562 x 112"
"$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 weston_view_of Quorvi || fail "no window titled Quorvi: $(cat "$E2E_TMP/quorvi.err")"
IFS='|' read -r _ APP_ID X Y W H _ <<<"$(weston_view_of Quorvi)"
[ "$APP_ID" = org.quorvi.Quorvi ] || fail "app_id is '$APP_ID'"
# Qt's frame: a border of B on the left, the right and the bottom, the title bar on top.
B=$(((W - 562) / 2)) TOP=$((H - 112 - B))
[ $((W - 562)) = $((2 * B)) ] && [ "$B" -ge 0 ] && [ "$B" -le 10 ] ||
  fail "a frame of $W x $H has no even border around a client area 562 wide"
[ "$TOP" -ge 20 ] || fail "a frame of $W x $H leaves no title bar above 112 (top $TOP)"

step "weston's screenshot: the title bar drawn, the controls at their places in the client area"
mkdir "$E2E_TMP/shot"
wait_for 10 sh -c "cd '$E2E_TMP/shot' && weston-screenshooter && ls | grep -q png" ||
  fail "no screenshot: $(cat "$E2E_TMP/weston.log" | tail -n 5)"
SHOT=$(ls "$E2E_TMP"/shot/*.png | head -n 1)
convert "$SHOT" -crop "${W}x$H+$X+$Y" +repage "$ARTIFACTS/weston.png" || fail "no crop"
pixel() { convert "$ARTIFACTS/weston.png" -format "%[pixel:p{$1,$2}]" info:; }
# Frame coordinates of a client-area point.
fx() { echo $((B + $1)); }
fy() { echo $((TOP + $1)); }
BACK=$(pixel "$(fx 2)" "$(fy 2)")
read -r LX LY LW LH <<<"$(point "$LAYOUT_POINTS" --rect lstOutDevs)"
read -r KX KY KW KH <<<"$(point "$LAYOUT_POINTS" --rect Command1 9)"
# EDGE|X|Y|DRAWN: a control's outer edge is drawn, the pixel beside it is the form's.
while IFS='|' read -r edge x y drawn; do
  p=$(pixel "$(fx "$x")" "$(fy "$y")")
  if [ "$drawn" = 1 ]; then
    [ "$p" != "$BACK" ] || fail "$edge: nothing drawn at client ($x, $y)"
  else
    [ "$p" = "$BACK" ] || fail "$edge: $p at client ($x, $y), not the form's $BACK"
  fi
done <<EDGES
list left|$LX|$((LY + LH / 2))|1
left of the list|$((LX - 1))|$((LY + LH / 2))|0
list top|$((LX + LW / 2))|$LY|1
above the list|$((LX + LW / 2))|$((LY - 1))|0
key 9 right|$((KX + KW - 1))|$((KY + KH / 2))|1
right of key 9|$((KX + KW))|$((KY + KH / 2))|0
key 9 bottom|$((KX + KW / 2))|$((KY + KH - 1))|1
below key 9|$((KX + KW / 2))|$((KY + KH))|0
EDGES
# The title bar: the title's letters in its middle third.
ink=$(convert "$ARTIFACTS/weston.png" -crop "$((W / 3))x$((TOP - 4))+$((W / 3))+2" +repage \
  -fill black +opaque "$BACK" -format '%[fx:int(mean * w * h + 0.5)]' info:)
[ "$ink" -lt $((W / 3 * (TOP - 4))) ] || fail "no title drawn in the title bar"

step "weston killed: the program ends within 1 s, status 1"
{ kill -9 "$WESTON_PID"; wait "$WESTON_PID"; } 2>/dev/null
start=$(date +%s%N)
wait_for 5 gone "$QPID" || fail "quorvi still runs 5 s after weston was killed"
ms=$((($(date +%s%N) - start) / 1000000))
wait "$QPID"; rc=$?
[ "$ms" -le 1000 ] || fail "quorvi took $ms ms to end after weston was killed"
[ "$rc" = 1 ] || fail "exit status $rc after weston was killed"
echo "3 passed, 0 failed"
