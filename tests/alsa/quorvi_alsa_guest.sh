#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Inside the VM (vm.sh): the real quorvi under its own Xvfb, clicked with xdotool, on the
# real ALSA sequencer, with aseqdump as the listening synth, a second aseqdump on the
# System:Announce port counting subscriptions, and a USB MIDI device (usb_midi.sh).
# usage: quorvi_alsa_guest.sh QUORVI WM_CLOSE LAYOUT_POINTS
set -u
QUORVI=$1 WM_CLOSE=$2 LAYOUT_POINTS=$3
HERE=$(cd "$(dirname "$0")" && pwd)
# A session bus of its own: the list and the boxes are read as a screen reader reads them.
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exec dbus-run-session -- bash "$0" "$@" 2>&1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
. "$HERE/../e2e/lib.sh"
. "$HERE/usb_midi.sh"
# Under emulation the program pages itself in over 9p: a first press can take seconds.
LONG=60

start_xvfb

# listen NAME [ARGS]: aseqdump into $E2E_TMP/NAME.log; sets NAME_PID and NAME_ADDR.
listen() {
  local name=$1 addr=""
  shift
  stdbuf -oL aseqdump "$@" >"$E2E_TMP/$name.log" 2>&1 &
  E2E_PIDS+=($!)
  printf -v "${name}_PID" %s $!
  wait_for $LONG grep -q '^Waiting' "$E2E_TMP/$name.log" || fail "aseqdump $name did not start"
  addr=$(aconnect -o | awk -v pid="pid=$!]" '/^client/ && index($0, pid) { sub(":", "", $2); c = $2 }
    c != "" && /^ / { print c ":" $1; exit }')
  printf -v "${name}_ADDR" %s "$addr"
}

# What aconnect -o lists, as the program shows it: "CLIENT:PORT C:P", in order.
destinations() {
  local line c n p pname
  aconnect -o | while IFS= read -r line; do
    case $line in
      client\ *)
        c=${line#client }; n=${c%%:*}; c=${c#*: \'}; c=${c%\' \[*} ;;
      \ *)
        # aconnect pads names to 16 characters.
        p=${line#"${line%%[! ]*}"}; pname=${p#* \'}; pname=${pname%\'}; pname=${pname%"${pname##*[! ]}"}
        echo "$c:$pname $n:${p%% *}" ;;
    esac
  done
}

# The notes aseqdump NAME heard, one "on CH NOTE VEL" / "off CH NOTE VEL" a line.
notes() {
  sed -n 's/.*Note \(on\|off\) *\([0-9]*\), note \([0-9]*\), velocity \([0-9]*\).*/\1 \2 \3 \4/p' \
    "$E2E_TMP/$1.log"
}
# expect_notes NAME LINE...: waits until NAME heard as many notes as given, then compares.
expect_notes() {
  local name=$1 want got
  shift
  want=$(printf '%s\n' "$@")
  wait_for $LONG sh -c "[ \$(grep -c 'Note o' '$E2E_TMP/$name.log') -ge $# ]" ||
    fail "$name heard $(notes "$name" | wc -l) notes, not $#"
  got=$(notes "$name")
  [ "$got" = "$want" ] || fail "$name heard other notes: $(diff <(echo "$want") <(echo "$got") | tr '\n' ' ')"
}
subscribed() { grep -c "Port subscribed .* -> $1\$" "$E2E_TMP/announce.log"; }
unsubscribed() { grep -c "Port unsubscribed .* -> $1\$" "$E2E_TMP/announce.log"; }

# box_says TEXT: the box that is up reads TEXT.
box_says() {
  python3 "$HERE/list_entries.py" Quorvi $LONG box >"$E2E_TMP/box.txt" 2>&1 ||
    fail "the box could not be read: $(cat "$E2E_TMP/box.txt")"
  grep -qxF "$1" "$E2E_TMP/box.txt" || fail "the box says '$(cat "$E2E_TMP/box.txt")', not '$1'"
}
box_gone() { ! xdotool search --onlyvisible --name '^Fehler:$'; }
# dismiss_box WHY TEXT: the Fehler: box must be up, reading TEXT; Return closes it.
dismiss_box() {
  wait_for $LONG window_of "Fehler:" || fail "no box titled Fehler: $1"
  box_says "$2"
  xdotool windowfocus --sync "$(window_of Fehler:)" key Return
  wait_for $LONG box_gone || fail "the box did not go away"
}
alive() { kill -0 "$QPID" 2>/dev/null || fail "quorvi ended: $(cat "$E2E_TMP/quorvi.err")"; }

# select_entry INDEX: the list's entry at INDEX (0 is the first), by keyboard.
select_entry() {
  click_at "$W" $LIST
  xdotool key Home
  [ "$1" -gt 0 ] && xdotool key --repeat "$1" --delay 10 Down
}
connect() { click_at "$W" $CONNECT; }
index_of() { # index_of ADDR: the entry for the sequencer address ADDR
  local i=0 e
  for e in "${ENTRIES[@]}"; do [ "${e##* }" = "$1" ] && { echo $i; return; }; i=$((i + 1)); done
  fail "no entry for $1"
}
key() { # key INDEX [BUTTON]: press and release on a key
  xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 "$1") \
    mousedown "${2:-1}" mouseup "${2:-1}"
}

listen announce -p 0:1
listen synth
listen gone
# Plugged in before the start: the list is taken then.
usb_make
plug_start=$SECONDS
usb_plug
USB_PLUG_TIME=$((SECONDS - plug_start))

step "the list: our virtual output, the built-in synthesizer, then aconnect -o's destinations"
mapfile -t want < <(printf '%s\n' "Quorvi virtual output" "Built-in synthesizer"; destinations)
"$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
python3 "$HERE/list_entries.py" Quorvi 120 list >"$E2E_TMP/list.txt" 2>"$E2E_TMP/list.err" ||
  fail "the list could not be read: $(cat "$E2E_TMP/list.err")"
mapfile -t ENTRIES <"$E2E_TMP/list.txt"
[ "$(printf '%s\n' "${ENTRIES[@]}")" = "$(printf '%s\n' "${want[@]}")" ] ||
  fail "the list differs: $(diff <(printf '%s\n' "${want[@]}") "$E2E_TMP/list.txt" | tr '\n' ' ')"
wait_for $LONG window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)
CONNECT=$(point "$LAYOUT_POINTS" btnOpenOutputDevice)
LIST=$(point "$LAYOUT_POINTS" lstOutDevs)
OFF_KEYS=$(point "$LAYOUT_POINTS" Label2)

step "a port whose client left before Connect: its box, then another Connect plays"
GONE_AT=$(index_of "$gone_ADDR")
stop_pids "$gone_PID"
wait_for $LONG sh -c "! aconnect -o | grep -q 'pid=$gone_PID]'" || fail "aseqdump did not leave"
select_entry "$GONE_AT"
connect
dismiss_box "for a port whose client left" "This MIDI port is no longer there: ${ENTRIES[GONE_AT]}"
SYNTH_AT=$(index_of "$synth_ADDR")
select_entry "$SYNTH_AT"
connect
wait_for $LONG sh -c "[ \$(grep -c 'Port subscribed .* -> $synth_ADDR\$' '$E2E_TMP/announce.log') -ge 1 ]" ||
  fail "not subscribed to aseqdump"

step "key 3 on channel 2, all ten keys on channel 16, right and middle buttons, a release outside"
xdotool key shift+Tab shift+Tab Down
key 3
expect_notes synth "on 1 3 127" "off 1 3 127"
# Connecting again to the same port puts the focus back on the button, two steps after
# the channel list.
connect
xdotool key shift+Tab shift+Tab End
wanted=("on 1 3 127" "off 1 3 127")
for i in 0 1 2 3 4 5 6 7 8 9; do key $i; wanted+=("on 15 $i 127" "off 15 $i 127"); done
key 5 3
key 6 2
xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 4) mousedown 1 \
  mousemove --window "$W" $OFF_KEYS mouseup 1
wanted+=("on 15 5 127" "off 15 5 127" "on 15 6 127" "off 15 6 127" "on 15 4 127" "off 15 4 127")
expect_notes synth "${wanted[@]}"

step "the virtual output, joined from outside with aconnect, plays"
select_entry 0
connect
# RtMidi names the virtual port and its client after the program.
virtual_port() {
  aconnect -i | awk -v pid="pid=$QPID]" '/^client/ { c = index($0, "'"'"'Quorvi'"'"'") && index($0, pid) ? $2 : "" }
    c != "" && /^ +[0-9]+ '"'"'Quorvi *'"'"'$/ { sub(":", "", c); print c ":" $1; exit }'
}
has_virtual_port() { [ -n "$(virtual_port)" ]; }
wait_for $LONG has_virtual_port || fail "no virtual output: $(aconnect -i)"
VIRTUAL=$(virtual_port)
aconnect "$VIRTUAL" "$synth_ADDR" || fail "aconnect could not join $VIRTUAL to aseqdump"
key 7
wanted+=("on 15 7 127" "off 15 7 127")
expect_notes synth "${wanted[@]}"
aconnect -d "$VIRTUAL" "$synth_ADDR"

step "500 Connects in a row from one X client"
select_entry "$SYNTH_AT"
before_sub=$(subscribed "$synth_ADDR") before_unsub=$(unsubscribed "$synth_ADDR")
connect
wait_for $LONG sh -c "[ \$(grep -c 'Port subscribed .* -> $synth_ADDR\$' '$E2E_TMP/announce.log') -gt $before_sub ]" ||
  fail "the first Connect did not subscribe"
rss() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$QPID/status"; }
rss_before=$(rss)
xdotool mousemove --window "$W" $CONNECT click --repeat 499 --delay 20 1
wait_for 240 sh -c "[ \$(grep -c 'Port subscribed .* -> $synth_ADDR\$' '$E2E_TMP/announce.log') -ge $((before_sub + 500)) ]" ||
  fail "$(($(subscribed "$synth_ADDR") - before_sub)) of 500 Connects subscribed"
# Every Connect but the last let its subscription go.
wait_for $LONG sh -c "[ \$(grep -c 'Port unsubscribed .* -> $synth_ADDR\$' '$E2E_TMP/announce.log') -ge $((before_unsub + 499)) ]" ||
  fail "unsubscriptions: $(($(unsubscribed "$synth_ADDR") - before_unsub)), not 499"
rss_after=$(rss)
[ -n "$rss_before" ] && [ -n "$rss_after" ] || fail "no resident size read"
[ $((rss_after - rss_before)) -lt 2048 ] || fail "memory grew from $rss_before to $rss_after kB over 500 Connects"
clients=$(grep -c "^Client .*\"Quorvi\"" /proc/asound/seq/clients)
# The open port's client, and at most the listing's.
[ "$clients" -ge 1 ] && [ "$clients" -le 2 ] || fail "$clients sequencer clients of quorvi after 500 Connects"
key 8
wanted+=("on 15 8 127" "off 15 8 127")
expect_notes synth "${wanted[@]}"
[ "$(subscribed "$synth_ADDR")" = "$((before_sub + 500))" ] && [ "$(unsubscribed "$synth_ADDR")" = "$((before_unsub + 499))" ] ||
  fail "subscriptions and unsubscriptions do not balance"
echo "RSS before and after 499 more Connects: $rss_before kB, $rss_after kB; quorvi's sequencer clients: $clients"

step "the listener killed while connected: keys go on, the next Connect says why"
kill -9 "$synth_PID"
wait "$synth_PID" 2>/dev/null
wait_for $LONG sh -c "! aconnect -o | grep -q 'pid=$synth_PID]'" || fail "aseqdump did not leave"
for i in 0 1 2 3 4 5 6 7 8 9; do key $i; done
alive
connect
dismiss_box "after the listener was killed" "This MIDI port is no longer there: ${ENTRIES[SYNTH_AT]}"
alive

step "a USB MIDI device: listed, Connect gives no box, the device gets the exact bytes"
usb_start=$SECONDS
USB_AT=$(index_of "$USB_ADDR")
[ "${ENTRIES[USB_AT]}" = "$USB_PRODUCT:$USB_PRODUCT MIDI 1 $USB_ADDR" ] ||
  fail "the USB device's entry reads '${ENTRIES[USB_AT]}'"
# connect_usb ADDR: Connect on the device's entry; ADDR is subscribed, and no box is up.
connect_usb() {
  local before
  before=$(subscribed "$1")
  select_entry "$USB_AT"
  connect
  wait_for $LONG sh -c "[ \$(grep -c 'Port subscribed .* -> $1\$' '$E2E_TMP/announce.log') -gt $before ]" ||
    fail "Connect did not subscribe the USB device at $1: $(cat "$E2E_TMP/announce.log" | tail -n 3)"
  box_gone || fail "Connect to the USB device showed a box"
}
gadget_listen usb1
connect_usb "$USB_ADDR"
xdotool key shift+Tab shift+Tab Home Down
key 3
expect_bytes usb1 "91 03 7f 81 03 7f"
connect_usb "$USB_ADDR"
xdotool key shift+Tab shift+Tab Home
key 9 3
expect_bytes usb1 "91 03 7f 81 03 7f 90 09 7f 80 09 7f"

step "the USB device unplugged while connected, key 3 held: quorvi goes on, the next Connect says why"
xdotool mousemove --window "$W" $(point "$LAYOUT_POINTS" Command1 3) mousedown 1
expect_bytes usb1 "91 03 7f 81 03 7f 90 09 7f 80 09 7f 90 03 7f"
stop_pids "$GADGET_PID"  # its card goes only once nothing holds it open
WAS=$USB_ADDR
usb_unplug
xdotool mouseup 1
alive
select_entry "$USB_AT"
connect
dismiss_box "for the unplugged USB device" "This MIDI port is no longer there: ${ENTRIES[USB_AT]}"
alive

step "plugged back under the same address: the old entry plays"
usb_plug
[ "$USB_ADDR" = "$WAS" ] || fail "the USB device came back at $USB_ADDR, not $WAS"
gadget_listen usb2
connect_usb "$USB_ADDR"
key 3
expect_bytes usb2 "90 03 7f 80 03 7f"

step "plugged back under another address, the old one now another card's: the old entry plays the device"
stop_pids "$GADGET_PID"
usb_unplug
# A card that takes the gadget's card number: both of the device's cards come back one later.
modprobe snd-dummy || fail "snd-dummy did not load"
usb_plug
[ "$USB_ADDR" != "$WAS" ] || fail "the USB device came back at its old address $WAS"
echo "the USB device came back at $USB_ADDR; $WAS is now $(aconnect -o | grep "^client ${WAS%:*}:" || echo nobody)"
gadget_listen usb3
old_subs=$(subscribed "$WAS")
connect_usb "$USB_ADDR"
[ "$(subscribed "$WAS")" = "$old_subs" ] || fail "Connect subscribed $WAS, the old address"
key 3
expect_bytes usb3 "90 03 7f 80 03 7f"
echo "the USB device's steps: $((SECONDS - usb_start)) s (plugged in before the start: $USB_PLUG_TIME s)"

step "the close: exit 0, nothing on stderr"
close_and_wait "$WM_CLOSE" "$W" "$QPID" $LONG
[ -s "$E2E_TMP/quorvi.err" ] && fail "quorvi wrote to stderr: $(cat "$E2E_TMP/quorvi.err")"
echo "alsa: passed"
