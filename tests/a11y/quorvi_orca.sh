#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What orca says of the real quorvi: orca on the accessibility bus of a private session
# bus, speech-dispatcher's dummy output, what it would say read back from its debug log.
# Tab through every control; the list's entry on focus, on Space and on where-am-I; the
# channel on focus, on Down and Up and on where-am-I; the "Fehler:" box.
# usage: quorvi_orca.sh QUORVI
set -u
QUORVI=$1
HERE=$(dirname "$0")
for tool in orca speech-dispatcher dbus-daemon gdbus script; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
. "$HERE/../e2e/lib.sh"

# A user of its own: orca keeps its settings in HOME, speech-dispatcher reads its own.
export HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config"
export XDG_DATA_HOME="$E2E_TMP/home/.local/share" XDG_CACHE_HOME="$E2E_TMP/home/.cache"
export GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
printf 'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n' \
  >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

start_xvfb
dbus-daemon --session --nofork --print-address=3 3>"$E2E_TMP/bus" >"$E2E_TMP/bus.out" \
  2>"$E2E_TMP/bus.err" &
E2E_PIDS+=($!)
wait_for 10 test -s "$E2E_TMP/bus" || fail "no session bus: $(cat "$E2E_TMP/bus.err")"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_TMP/bus")
export DBUS_SESSION_BUS_ADDRESS

# As a desktop does when the screen reader is turned on; orca starts first, as at a login.
gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
  org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null || fail "no accessibility bus"
# orca refuses to start beside any other orca of the same user (another test run's, or the
# user's own screen reader): it runs in a PID namespace of its own, where it sees none.
OWN_PIDS=
if unshare -p -f --mount-proc true 2>/dev/null; then
  OWN_PIDS="unshare -p -f --mount-proc --kill-child=SIGTERM"
elif unshare -r -p -f --mount-proc true 2>/dev/null; then
  OWN_PIDS="unshare -r -p -f --mount-proc --kill-child=SIGTERM"
fi
# orca buffers its debug file unless it is a terminal: it writes to script's, which copies
# each line to the log as it comes.
LOG="$E2E_TMP/orca.log"
script -qfec "exec $OWN_PIDS orca -d braille -d braille-monitor --debug-file=/dev/stdout" "$LOG" \
  </dev/null >/dev/null 2>&1 &
E2E_PIDS+=($!)
wait_for 10 pgrep -P "${E2E_PIDS[-1]}" || fail "orca did not start"
E2E_PIDS+=("$(pgrep -P "${E2E_PIDS[-1]}")")  # ended first, so that script reaps it
wait_for 30 grep -q "ORCA: Startup complete" "$LOG" || fail "orca did not start: $(tail -n 5 "$LOG")"

# What orca said since the last check, one phrase a line (its key echo included).
said=0
spoken() { sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)'[ ]*{.*$/\1/p" "$LOG"; }
new_phrases() { spoken | tail -n +$((said + 1)); }
# has_in_order PHRASE...: the new phrases hold these, in this order (others between).
has_in_order() {
  local p i=1 n=$#
  while IFS= read -r p; do
    [ "$p" = "${!i}" ] && i=$((i + 1))
    [ "$i" -gt "$n" ] && return 0
  done < <(new_phrases)
  return 1
}
# expect_said WHAT PHRASE...: waits for the phrases, then takes what was said as heard.
expect_said() {
  local what=$1; shift
  wait_for 15 has_in_order "$@" ||
    fail "$what: orca did not say $(printf "'%s' " "$@"); it said: $(new_phrases | tr '\n' '|')"
  said=$(spoken | wc -l)
}
# press KEY WHAT PHRASE...
press() {
  local key=$1; shift
  xdotool key "$key"
  expect_said "$@"
}

"$QUORVI" >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QUORVI_PID=$!
E2E_PIDS+=($QUORVI_PID)
wait_for 20 window_of Quorvi || fail "no window: $(cat "$E2E_TMP/quorvi.err")"
win=$(window_of Quorvi)
# No window manager here: the window is given the focus, as one would give it.
xdotool windowfocus --sync "$win"

step "the list and its entry, on focus and on where-am-I"
expect_said "the list's focus" "Quorvi." "MIDI Devices:" "List with 1 item." "Built-in synthesizer."
press KP_Enter "where-am-I on the list" "list item." "Built-in synthesizer." "1 of 1."

step "the entry selected"
press space "Space on the entry" "selected"

step "Tab through the keys to the channel"
press Tab "the button" "Connect Output Device push button."
for i in 0 1 2 3 4 5 6 7 8 9; do
  press Tab "key $i" "$i push button." "Plays MIDI note $i."
done
press Tab "the channel" "Chan. combo box." "1."

step "the channel changed and read back"
press Down "Down" "2."
press Down "Down again" "3."
press Up "Up" "2."
press KP_Enter "where-am-I on the channel" "2." "2 of 16."
press Tab "round to the list" "Built-in synthesizer."

step "the box of a Connect with nothing selected"
press ctrl+space "the entry unselected" "unselected"
press Tab "the button" "Connect Output Device push button."
press space "the box" "alert Fehler:" "No device selected!" "OK push button."
press Return "the box closed" "return "
xdotool windowfocus --sync "$win"
expect_said "back in the window" "Connect Output Device push button."

step "the close"
kill -TERM "$QUORVI_PID"
wait "$QUORVI_PID"
rc=$?
[ "$rc" = 0 ] || fail "exit status $rc after SIGTERM: $(tail -n 20 "$E2E_TMP/quorvi.err")"
# Qt's word that orca, on a loaded machine, answered a key later than Qt waits for it
# (the key then goes on to the window) is orca's, not the program's.
grep -v -e '^QStandardPaths' -e '^QSpiApplication::keyEventError ' "$E2E_TMP/quorvi.err" | grep . &&
  fail "quorvi wrote to stderr"
echo "1 passed, 0 failed"
