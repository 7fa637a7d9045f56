# SPDX-License-Identifier: MIT
# Part of the Windows tier (sourced by run.sh, in its prefix, display and helpers): the
# real quorvi.exe on a MIDI driver of the tests' own (driver/), which Wine's own winmm
# loads as it would any driver, so that every word is seen where a device would get it.
# The driver's devices: 0 plays, 1 is in use, 2 does not answer its capabilities
# query, 3 plays and has a non-ASCII letter in its name, 4 plays and its name of 32
# letters fills its field, 5 fails its open with a code winmm has no text for, 6 waits
# in each open until the tests let it through (wininfo release), then opens. It
# writes each OPEN, CLOSE and DATA it is given to $MIDI_LOG; each case reads the lines
# it caused.
# shellcheck shell=bash

INFO=$BUILD/tests/win32/wininfo.exe
MIDI_LOG=$E2E_TMP/midi.log
: >"$MIDI_LOG"
export QUORVI_TEST_MIDI_LOG="Z:${MIDI_LOG//\//\\}"

step "the tests' MIDI driver as Wine's audio driver"
# Wine 8.0's winmm takes the one driver mmdevapi names, wine<NAME>.drv for the Audio value.
cp "$BUILD/tests/win32/driver/winequorvitest.drv" "$WINEPREFIX/drive_c/windows/system32/" ||
  fail "cannot install the test driver"
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d quorvitest /f >/dev/null 2>&1
"$WINE" "$INFO" caps | tr -d '\r' >"$E2E_TMP/caps.txt"
printf -- '-1\tWine midi mapper\n0\tQuorvi Test Synth\n1\tQuorvi Test Busy\n3\tQuorvi T\xc3\xa9st Port\n' \
  >"$E2E_TMP/caps.want"
# Device 4's name fills its field, with no NUL: winmm gives all 32 letters, the list shows 31.
cp "$E2E_TMP/caps.want" "$E2E_TMP/list.want"
printf -- '4\tQuorvi Test Port With 32 Letters\n5\tQuorvi Test Odd\n6\tQuorvi Test Slow\n' >>"$E2E_TMP/caps.want"
printf -- '4\tQuorvi Test Port With 32 Letter\n5\tQuorvi Test Odd\n6\tQuorvi Test Slow\n' >>"$E2E_TMP/list.want"
cmp -s "$E2E_TMP/caps.txt" "$E2E_TMP/caps.want" ||
  fail "winmm does not report the driver's devices: $(cat "$E2E_TMP/caps.txt")"
# The winmm backend's own tests again, now with devices that open.
"$WINE" "$BUILD/tests/win32/winmm_tests.exe" >"$E2E_TMP/winmm_tests.out" 2>&1 ||
  fail "winmm tests with the driver: $(cat "$E2E_TMP/winmm_tests.out")"

# The driver's events since the last mark, without process and time: "DATA 0 007f0390".
MARK=0
mark() { MARK=$(wc -l <"$MIDI_LOG"); }
events() { tail -n +$((MARK + 1)) "$MIDI_LOG" | tr -d '\r' | cut -d' ' -f3-; }
# expect CASE EVENT...: the driver sees exactly these events (and nothing after them).
expect() {
  local what=$1 want
  shift
  want=$(printf '%s\n' "$@")
  wait_for 10 sh -c '[ "$(tail -n +'$((MARK + 1))' "$1" | tr -d "\r" | cut -d" " -f3-)" = "$2" ]' \
    sh "$MIDI_LOG" "$want" || true
  sleep 0.3  # a word too many would come now
  [ "$(events)" = "$want" ] || fail "$what: the driver saw
$(events)
instead of
$want"
  mark
}
# press/release KEY [BUTTON], at the key's centre from the layout table
at_key() { read -r KX KY < <(point "$LAYOUT_POINTS" Command1 "$1"); echo $((CX + KX)) $((CY + KY)); }
play() {
  local x y
  read -r x y < <(at_key "$1")
  xdotool mousemove "$x" "$y" mousedown "${2:-1}" sleep 0.03 mouseup "${2:-1}"
}
# select_entry N: clicks the device list's first row, then Home and Down N times (the list
# may be scrolled).
select_entry() {
  local lx ly h sel
  read -r lx ly h _ < <("$WINE" "$INFO" list Quorvi | tr -d '\r' | head -n 1)
  xdotool mousemove $((lx + 20)) $((ly + h / 2)) click 1 key Home
  [ "$1" -gt 0 ] && xdotool key --delay 30 --repeat "$1" Down
  wait_for 5 sh -c "\"$WINE\" \"$INFO\" list Quorvi | head -n 1 | tr -d '\r' | grep -q ' $1\$'" ||
    fail "entry $1 is not selected: $("$WINE" "$INFO" list Quorvi | head -n 1)"
}
connect() { read -r X Y < <(point "$LAYOUT_POINTS" btnOpenOutputDevice); xdotool mousemove $((CX + X)) $((CY + Y)) click 1; }
# select_channel C: opens the channel list with the mouse, picks C from the keyboard.
select_channel() {
  read -r X Y < <(point "$LAYOUT_POINTS" Combo1)
  xdotool mousemove $((CX + X)) $((CY + Y)) click 1 sleep 0.2 key Home
  [ "$1" -gt 1 ] && xdotool key --delay 30 --repeat $(($1 - 1)) Down
  xdotool key Return
}
# error_box CODE: the "Fehler:" box shows the platform's text for CODE; OK closes it.
error_box() {
  wait_for 30 window_of "Fehler:" || fail "no box titled Fehler:"
  "$WINE" "$INFO" text "Fehler:" | tr -d '\r' >"$E2E_TMP/box.txt"
  "$WINE" "$INFO" error "$1" | tr -d '\r' >"$E2E_TMP/box.want"
  [ -s "$E2E_TMP/box.want" ] || fail "the platform has no text for $1"
  cmp -s "$E2E_TMP/box.txt" "$E2E_TMP/box.want" ||
    fail "the box says '$(cat "$E2E_TMP/box.txt")', the platform '$(cat "$E2E_TMP/box.want")'"
  xdotool key Return
  wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
}

step "quorvi.exe on the driver: the list"
start_exe "$EXE" "$E2E_TMP/device-exe.out"
"$WINE" "$INFO" list Quorvi | tr -d '\r' | tail -n +2 >"$E2E_TMP/list.txt"
# The mapper first, then the devices in the platform's order; device 2 is absent.
cmp -s "$E2E_TMP/list.txt" "$E2E_TMP/list.want" || fail "the list holds
$(cat "$E2E_TMP/list.txt")
instead of
$(cat "$E2E_TMP/list.want")"

step "keys before Connect reach no device; Connect opens the selected entry's device"
mark
play 4
select_entry 1
connect
play 4
expect "the first connect" "OPEN 0 0" "DATA 0 007f0490" "DATA 0 007f0480"

step "exact words: keys 0-9 on channel 1, every mouse button on channel 2"
for k in 0 1 2 3 4 5 6 7 8 9; do play $k; done
want=()
for k in 0 1 2 3 4 5 6 7 8 9; do want+=("DATA 0 007f0${k}90" "DATA 0 007f0${k}80"); done
expect "keys 0-9, channel 1" "${want[@]}"
select_channel 2
# left, middle, right, and the two X buttons
for b in 1 2 3 8 9; do play 3 $b; done
want=()
for b in 1 2 3 8 9; do want+=("DATA 0 007f0391" "DATA 0 007f0381"); done
expect "key 3 with each mouse button, channel 2" "${want[@]}"

step "channel 16: a release outside the key, a double click"
select_channel 16
read -r x y < <(at_key 9)
# The left button, which the button control itself follows, and the right, which it does not.
for b in 1 3; do
  xdotool mousemove "$x" "$y" mousedown $b sleep 0.05 mousemove $((CX + CW + 40)) $((CY + CH + 40)) \
    sleep 0.05 mouseup $b
done
expect "a release outside key 9" "DATA 0 007f099f" "DATA 0 007f098f" "DATA 0 007f099f" "DATA 0 007f098f"
read -r x y < <(at_key 0)
xdotool mousemove "$x" "$y" click --repeat 2 --delay 40 1
expect "a double click on key 0" "DATA 0 007f009f" "DATA 0 007f008f" "DATA 0 007f009f" \
  "DATA 0 007f008f"

step "the same entry again, then another device: the earlier one is closed first"
connect
expect "connecting device 0 again" "CLOSE 0 0" "OPEN 0 0"
select_entry 3
connect
play 5
expect "device 3" "CLOSE 0 0" "OPEN 3 0" "DATA 3 007f059f" "DATA 3 007f058f"

step "the busy device: the platform's text in the Fehler: box"
select_entry 2
connect
error_box 4  # MMSYSERR_ALLOCATED
expect "the busy device" "CLOSE 3 0" "OPEN 1 4"
play 6
expect "a key after the failed open" # no device is open

step "an open's code that winmm has no text for: the box shows the 128 blanks"
select_entry 5
connect
wait_for 30 window_of "Fehler:" || fail "no box titled Fehler:"
"$WINE" "$INFO" text "Fehler:" | tr -d '\r' >"$E2E_TMP/box.txt"
printf '%128s\n' '' | cmp -s - "$E2E_TMP/box.txt" || fail "the box says '$(cat "$E2E_TMP/box.txt")'"
xdotool key Return
wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
expect "the odd device" "OPEN 5 99"

step "through the mapper: the words arrive on device 0"
select_channel 1
select_entry 0
connect
play 2
# The mapper opens its device with the first word.
expect "the mapper" "OPEN 0 0" "DATA 0 007f0290" "DATA 0 007f0280"

step "a key held while Connect is pressed from the keyboard: one Note Off, then the box"
select_entry 2
read -r x y < <(at_key 0)
xdotool mousemove "$x" "$y" mousedown 1
# Key 0 has the focus from its press; the connect button is the control before it.
xdotool sleep 0.1 key shift+Tab sleep 0.1 key space
error_box 4
xdotool mouseup 1
expect "the held key" "DATA 0 007f0090" "DATA 0 007f0080" "CLOSE 0 0" "OPEN 1 4"

step "a key held while Connect is clicked without the pointer: its Note Off on its own device first"
select_entry 1
connect
expect "device 0" "OPEN 0 0"
select_entry 2
read -r x y < <(at_key 0)
xdotool mousemove "$x" "$y" mousedown 1
expect "the held key's Note On" "DATA 0 007f0090"
# As a screen reader's action clicks: the key keeps the pointer.
"$WINE" "$INFO" command Quorvi "Connect Output Device" || fail "no Connect button"
error_box 4
xdotool mouseup 1
expect "Connect with key 0 held" "DATA 0 007f0080" "CLOSE 0 0" "OPEN 1 4"

# box_says TEXT: the "Fehler:" box shows TEXT; OK closes it.
box_says() {
  wait_for 30 window_of "Fehler:" || fail "no box titled Fehler:"
  "$WINE" "$INFO" text "Fehler:" | tr -d '\r' >"$E2E_TMP/box.txt"
  [ "$(cat "$E2E_TMP/box.txt")" = "$1" ] || fail "the box says '$(cat "$E2E_TMP/box.txt")', not '$1'"
  xdotool key Return
  wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"
}
# answers: the window answers a sent message and paints all it is made to paint.
answers() {
  [ "$("$WINE" "$INFO" probe Quorvi | tr -d '\r')" = answers ] || fail "$1: the window does not answer"
  [ "$("$WINE" "$INFO" paints Quorvi | tr -d '\r')" = paints ] || fail "$1: the window does not paint"
}

step "a driver slow to open: the window paints and answers meanwhile; a key waits for the open"
select_entry 6
connect
expect "the slow open begins" "OPENING 6 0"
answers "while the open waits"
play 4
sleep 0.5
[ -z "$(events)" ] || fail "while Connect waited the driver saw $(events)"
"$WINE" "$INFO" release || fail "no open waits in the driver"
expect "the slow open" "OPEN 6 0" "DATA 6 007f0490" "DATA 6 007f0480"

step "an open that is not back in 10 s: the box; refused at once until it is back; then closed"
connect
expect "the second slow open begins" "CLOSE 6 0" "OPENING 6 0"
box_says "The MIDI driver does not answer."
select_entry 1
connect
box_says "The MIDI driver does not answer."
expect "a Connect while the open is still in the driver"  # nothing reaches a driver
"$WINE" "$INFO" release || fail "no open waits in the driver"
# The handle it brings back is closed at once, and never used.
expect "the late open" "OPEN 6 0" "CLOSE 6 0"

step "closing the window with a key held: one CLOSE, nothing sent before it, exit 0"
select_entry 1
connect
read -r x y < <(at_key 7)
xdotool mousemove "$x" "$y" mousedown 1
expect "the held key's Note On" "OPEN 0 0" "DATA 0 007f0790"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30
xdotool mouseup 1
expect "closing" "CLOSE 0 0"

step "a driver slow to count its devices: the list is full when the window shows"
QUORVI_TEST_MIDI_SLOW_COUNT=1500 start_exe "$EXE" "$E2E_TMP/slow-count.out"
"$WINE" "$INFO" list Quorvi | tr -d '\r' | tail -n +2 >"$E2E_TMP/list.txt"
cmp -s "$E2E_TMP/list.txt" "$E2E_TMP/list.want" || fail "the list holds
$(cat "$E2E_TMP/list.txt")
instead of
$(cat "$E2E_TMP/list.want")"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30

# The window on screens of 120 and 144 DPI (125 % and 150 %): the layout table at that
# DPI, each control where it puts it, the captions' fonts scaled, a screenshot of each.
DESKTOP='HKCU\Control Panel\Desktop'
# ink_height PNG LEFT TOP WIDTH HEIGHT: rows of dark pixels inside a key, its frame left out.
ink_height() {
  local m=6
  convert "$1" +repage -crop "$(($4 - 2 * m))x$(($5 - 2 * m))+$(($2 + m))+$(($3 + m))" +repage \
    -colorspace gray -threshold 60% -trim -format '%h' info:
}
read -r k8x k8y k8w k8h < <(point "$LAYOUT_POINTS" --rect Command1 8)
INK96=$(ink_height "$ARTIFACTS/quorvi-exe.png" "$k8x" "$k8y" "$k8w" "$k8h")
for dpi in 120 144; do
  step "quorvi.exe at $dpi DPI"
  "$WINE" reg add "$DESKTOP" /v LogPixels /t REG_DWORD /d $dpi /f >/dev/null 2>&1
  start_exe "$EXE" "$E2E_TMP/exe-$dpi.out" $dpi
  for row in lstOutDevs Label1 btnOpenOutputDevice "Command1 "{0..9} Combo1 Label2; do
    # shellcheck disable=SC2086 # "Command1 3" is a name and an index
    point "$LAYOUT_POINTS" --dpi $dpi --rect $row
  done | sort >"$E2E_TMP/rects.want"
  "$WINE" "$INFO" controls Quorvi | tr -d '\r' | cut -d' ' -f2- | sort >"$E2E_TMP/rects.txt"
  cmp -s "$E2E_TMP/rects.txt" "$E2E_TMP/rects.want" ||
    fail "at $dpi DPI the controls are at $(diff "$E2E_TMP/rects.want" "$E2E_TMP/rects.txt")"
  select_entry 1
  sleep 0.5
  shot=$ARTIFACTS/quorvi-exe-${dpi}dpi.png
  import -window root -crop "${CW}x${CH}+${CX}+${CY}" "$shot" 2>/dev/null || fail "no screenshot"
  # The fonts scale: key 8's "8" is dpi/96 times as tall as at 96 DPI, give or take a pixel.
  read -r k8x k8y k8w k8h < <(point "$LAYOUT_POINTS" --dpi $dpi --rect Command1 8)
  h=$(ink_height "$shot" "$k8x" "$k8y" "$k8w" "$k8h")
  awk -v h="$h" -v base="$INK96" -v d=$dpi 'BEGIN {x = base * d / 96; exit !(h >= x - 1.5 && h <= x + 1.5)}' ||
    fail "at $dpi DPI the key's digit is $h px high, at 96 DPI $INK96 px"
  echo "key 8's digit: $h px high ($INK96 px at 96 DPI)"
  close_and_wait "$WM_CLOSE" "$W" "$QPID" 30
done
"$WINE" reg add "$DESKTOP" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1

"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
unset QUORVI_TEST_MIDI_LOG
