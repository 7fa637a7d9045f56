#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tier 4: quorvi.exe cross-built with mingw-w64, its tests run under Wine, the real
# quorvi.exe driven under Wine and Xvfb: without a MIDI driver, then on the tests' own
# driver (device_path.sh: the exact words on a device, at 96, 120 and 144 DPI); its zip
# and installer: installed silently into a folder of its own, started, upgraded (also an
# install of the first installers), uninstalled.
# usage: run.sh WM_CLOSE LAYOUT_POINTS   (native helpers: close a window as a window
#        manager does; print where a control of the window is)
set -u
WM_CLOSE=$(realpath "$1") LAYOUT_POINTS=$(realpath "$2")
cd "$(dirname "$0")/../.."
. tests/e2e/lib.sh
# A tree of its own, tests always on: the README's cross-build in build/win cannot change it.
BUILD=build/ci-win
ARTIFACTS=$PWD/$BUILD/artifacts
mkdir -p "$ARTIFACTS"
find_wine

step "cross-build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVI_WERROR=ON -DQUORVI_TESTS=ON -DQUORVI_WINE64="$WINE" \
  >/dev/null || fail "configure"
cmake --build "$BUILD" -j "$(nproc)" >/dev/null || { cmake --build "$BUILD"; fail "build"; }
EXE=$BUILD/app/quorvi.exe
for dll in $(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/.*DLL Name: //p'); do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | winmm.dll | msvcrt.dll) ;;
    *) fail "quorvi.exe needs $dll" ;;
  esac
done
x86_64-w64-mingw32-objdump -h "$EXE" | grep -q '\.debug' && fail "quorvi.exe carries debug sections"
# Its resources: the icon the window loads (1), the version from project(), no elevation.
x86_64-w64-mingw32-windres -i "$EXE" -O rc >"$ARTIFACTS/quorvi-exe.rc" 2>/dev/null || fail "no resources"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
grep -q '^1 14 /\* RT_GROUP_ICON \*/' "$ARTIFACTS/quorvi-exe.rc" || fail "quorvi.exe has no icon 1"
# The sizes the shell asks for at 100 % to 250 %.
[ "$(identify -format '%w ' dist/icons/quorvi.ico)" = "16 20 24 32 40 48 64 256 " ] ||
  fail "the icon's sizes are $(identify -format '%w ' dist/icons/quorvi.ico)"
[ "$(grep -c '^[0-9]* 3 /\* RT_ICON \*/' "$ARTIFACTS/quorvi-exe.rc")" = 8 ] || fail "quorvi.exe lacks icon sizes"
grep -q "VALUE \"ProductVersion\", \"$VERSION\"" "$ARTIFACTS/quorvi-exe.rc" || fail "no version $VERSION in quorvi.exe"
grep -q 'requestedExecutionLevel level=""asInvoker""' "$ARTIFACTS/quorvi-exe.rc" || fail "no asInvoker"
echo "quorvi.exe: $(stat -c %s "$EXE") bytes"
# A small program stays small: under 300 KB, however one counts them.
[ "$(stat -c %s "$EXE")" -lt 300000 ] || fail "quorvi.exe has grown to $(stat -c %s "$EXE") bytes"

# A Wine prefix of this tree's own, and with it a wineserver of its own. The machine has
# no sound card: no audio driver, so that Wine's winmm answers at once instead of waiting
# on absent sound servers.
export WINEPREFIX=$PWD/$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
step "wine prefix ($WINE)"
# Wine's desktop process takes the display it first sees: the display comes first.
start_xvfb
timeout 20 "$WINESERVER" -k 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$WINE" wineboot -i >/dev/null 2>&1 || fail "wineboot"
fi
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
wine_stop() { timeout 20 "$WINESERVER" -k 2>/dev/null; e2e_cleanup; }
trap wine_stop EXIT

step "unit, winmm and window tests under Wine"
ctest --test-dir "$BUILD" --output-on-failure --timeout 120 || fail "tests under Wine"

# client_area: "X Y WIDTH HEIGHT" of the Quorvi window's client area on the screen.
client_area() { "$WINE" "$BUILD/tests/win32/wininfo.exe" client Quorvi | tr -d "\r"; }

# start_exe EXE LOG [DPI]: runs EXE as $QPID until its window $W shows with the layout
# table's client area (562 x 112 at 96 DPI) at CX, CY.
start_exe() {
  local want
  want=$(point "$LAYOUT_POINTS" --dpi "${3:-96}" frmMain | cut -d' ' -f3,4)
  "$WINE" "$1" >"$2" 2>&1 &
  QPID=$!
  E2E_PIDS+=($QPID)
  wait_for 60 window_of Quorvi || fail "$1 shows no window titled Quorvi"
  W=$(window_of Quorvi)
  read -r CX CY CW CH < <(client_area)
  [ "$CW $CH" = "$want" ] || fail "client area is $CW x $CH, not ${want/ / x }"
}

step "quorvi.exe under Wine"
start_exe "$EXE" "$E2E_TMP/exe.out"
sleep 0.5
import -window root -crop "${CW}x${CH}+${CX}+${CY}" "$ARTIFACTS/quorvi-exe.png" 2>/dev/null

step "connect with nothing selected"
read -r X Y < <(point "$LAYOUT_POINTS" btnOpenOutputDevice)
xdotool mousemove $((CX + X)) $((CY + Y)) mousedown 1 sleep 0.05 mouseup 1
wait_for 30 window_of "Fehler:" || fail "no box titled Fehler:"
"$WINE" "$BUILD/tests/win32/wininfo.exe" text "Fehler:" | tr -d "\r" >"$E2E_TMP/box.txt"
grep -qx "No device selected!" "$E2E_TMP/box.txt" || fail "the box says: $(cat "$E2E_TMP/box.txt")"
import -window root "$ARTIFACTS/quorvi-exe-no-device.png" 2>/dev/null
xdotool key Return
wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"

step "close the window"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30

step "--help in a box: each option on a line of its own, its description indented below"
"$WINE" "$EXE" --help >"$E2E_TMP/help.out" 2>&1 &
HPID=$!
E2E_PIDS+=($HPID)
wait_for 60 window_of Quorvi || fail "quorvi.exe --help shows no box titled Quorvi"
"$WINE" "$BUILD/tests/win32/wininfo.exe" text Quorvi | tr -d "\r" >"$E2E_TMP/help.txt"
printf -- '-h, --help\n        show this text and exit\n--version\n        show the version and exit\n' \
  >"$E2E_TMP/help.want"
grep -A3 -x -- '-h, --help' "$E2E_TMP/help.txt" | cmp -s - "$E2E_TMP/help.want" ||
  fail "the --help box says: $(cat "$E2E_TMP/help.txt")"
grep -qx 'Other arguments are ignored.' "$E2E_TMP/help.txt" || fail "the --help box lacks its last note"
read -r HX HY HW HH < <("$WINE" "$BUILD/tests/win32/wininfo.exe" client Quorvi | tr -d "\r")
import -window root -crop "${HW}x${HH}+${HX}+${HY}" "$ARTIFACTS/quorvi-exe-help.png" 2>/dev/null
# Its OK, as a window manager's close would press it.
close_and_wait "$WM_CLOSE" "$(window_of Quorvi)" "$HPID" 30

. tests/win32/device_path.sh

step "the zip and the installer"
rm -f "$BUILD"/quorvi-*-win64.*
(cd "$BUILD" && cpack -G "ZIP;NSIS" >"$E2E_TMP/cpack.log" 2>&1) || fail "cpack: $(cat "$E2E_TMP/cpack.log")"
ZIP=$BUILD/quorvi-$VERSION-win64.zip INSTALLER=$BUILD/quorvi-$VERSION-win64.exe
# One folder, as Windows' own "Extract all" makes anyway, with a README for users.
TOP=quorvi-$VERSION-win64
[ "$(cmake -E tar tf "$ZIP" | sort | tr '\n' ' ')" = "$TOP/LICENSE.txt $TOP/README.txt $TOP/quorvi.exe " ] ||
  fail "the zip holds: $(cmake -E tar tf "$ZIP" | tr '\n' ' ')"
mkdir "$E2E_TMP/zip" && (cd "$E2E_TMP/zip" && cmake -E tar xf "$OLDPWD/$ZIP") || fail "unzip"
README=$E2E_TMP/zip/$TOP/README.txt
[ "$(grep -c $'\r$' "$README")" = "$(wc -l <"$README")" ] || fail "README.txt has lines without CRLF"
file -b "$INSTALLER" | grep -q '^PE32+ executable' || fail "the installer is not 64-bit: $(file -b "$INSTALLER")"
# The installer's own version record and a DPI-aware manifest.
x86_64-w64-mingw32-windres -i "$INSTALLER" -O rc >"$E2E_TMP/installer.rc" 2>/dev/null || fail "installer: no resources"
grep -q "VALUE \"ProductVersion\", \"$VERSION\"" "$E2E_TMP/installer.rc" || fail "installer: no version $VERSION"
grep -q "PRODUCTVERSION ${VERSION//./, }, 0" "$E2E_TMP/installer.rc" || fail "installer: no version record"
strings "$INSTALLER" | grep -q '<dpiAware[^>]*>true</dpiAware>' || fail "installer: not DPI aware"
# It runs as invoked: an install for the current user asks for no administrator rights.
strings "$INSTALLER" | grep -q '<requestedExecutionLevel level="asInvoker"' ||
  fail "installer: it asks for more than the invoker's rights"
echo "$(basename "$ZIP"): $(stat -c %s "$ZIP") bytes, $(basename "$INSTALLER"): $(stat -c %s "$INSTALLER") bytes"

step "the same quorvi.exe, zip and installer from two more clones"
# Clones of one commit (and of the changes not committed yet): one under umask 022, one in
# a folder with a blank in its name under umask 077 whose files carry another day's time,
# as a later checkout's do. Each must give the files above, byte for byte.
win_clone() {  # win_clone DIR UMASK [TOUCH_DATE]
  (umask "$2" && git clone -q --no-hardlinks . "$1" &&
    git ls-files -mo --exclude-standard -z | xargs -0 -r cp --parents -t "$1" &&
    git ls-files -d -z | (cd "$1" && xargs -0 -r rm -f) &&
    if [ -n "${3:-}" ]; then find "$1" -exec touch -h -d "$3" {} +; fi &&
    cmake -S "$1" -B "$1/build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF && cmake --build "$1/build/win" -j 3 &&
    cd "$1/build/win" && cpack -G "ZIP;NSIS") >"$1.log" 2>&1
}
mkdir "$E2E_TMP/clones"
clones=("$E2E_TMP/clones/quorvi" "$E2E_TMP/clones/an other")
win_clone "${clones[0]}" 022 &
c0=$!
win_clone "${clones[1]}" 077 "2001-02-03 04:05:06" &
c1=$!
wait "$c0" || fail "the clone under umask 022: $(tail -n 20 "${clones[0]}.log")"
wait "$c1" || fail "the clone under umask 077: $(tail -n 20 "${clones[1]}.log")"
for c in "${clones[@]}"; do
  for f in "$EXE" "$ZIP" "$INSTALLER"; do
    other=$c/build/win/${f#"$BUILD"/}
    cmp -s "$f" "$other" || fail "'$c' gave another $(basename "$f"): $(cmp "$f" "$other")"
  done
done
echo "quorvi.exe, $(basename "$ZIP") and $(basename "$INSTALLER"): the same from three clones"
# The next version from the same tree, to upgrade to.
NEXT=$VERSION.1
(cd "$BUILD" && cpack -G NSIS -D QUORVI_PACKAGE_VERSION=$NEXT >"$E2E_TMP/cpack.log" 2>&1) || fail "cpack $NEXT: $(cat "$E2E_TMP/cpack.log")"

UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvi'
# value ROOT NAME: the uninstall entry's value NAME under HKLM or HKCU, or nothing.
value() { "$WINE" reg query "$1\\$UNINSTALL_KEY" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z]* *//p"; }
entry() { "$WINE" reg query "$1\\$UNINSTALL_KEY" >/dev/null 2>&1; }
# limited COMMAND...: as a user runs it without "Run as administrator" (Wine 8.0 gives
# every process an elevated token otherwise).
limited() { "$WINE" "$INFO" limited "$@"; }
winpath() { "$WINE" cmd /c echo "%$1%" | tr -d '\r'; }
DEFAULT_DIR="$WINEPREFIX/drive_c/Program Files/Quorvi"
CUSTOM_WIN='C:\MusicTools\QuorviKeys'  # no blank: wine would quote the argument
CUSTOM_DIR="$WINEPREFIX/drive_c/MusicTools/QuorviKeys"
LNK="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvi.lnk"
# unix_path C:\PATH: where PATH is in this prefix.
unix_path() { local p=${1#[Cc]:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }
USER_WIN="$(winpath LOCALAPPDATA)\\Programs\\Quorvi"
USER_DIR=$(unix_path "$USER_WIN")
PROGRAMS_DIR=$(dirname "$USER_DIR")  # %LOCALAPPDATA%\Programs
USER_LNK=$(unix_path "$(winpath APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvi.lnk")
holds() { [ "$(ls "$1" | sort | tr '\n' ' ')" = "LICENSE.txt README.txt Uninstall.exe quorvi.exe " ]; }
# only_shortcut LNK: the one Quorvi shortcut in any Start menu is LNK.
only_shortcut() {
  [ -f "$1" ] || fail "no Start-menu shortcut at $1"
  [ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*' ! -path "$1")" ] ||
    fail "more in the Start menu: $(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*')"
}
# A run before this one may have stopped halfway.
for dir in "$DEFAULT_DIR" "$CUSTOM_DIR" "$USER_DIR"; do
  [ -x "$dir/Uninstall.exe" ] && timeout 60 "$WINE" "$dir/Uninstall.exe" /S
  wait_for 30 test ! -e "$dir/quorvi.exe"
  rm -rf "$dir"
done
rmdir "$PROGRAMS_DIR" 2>/dev/null  # as a new user's profile has it: no Programs folder yet
"$WINE" reg delete "HKLM\\$UNINSTALL_KEY" /f >/dev/null 2>&1
"$WINE" reg delete "HKCU\\$UNINSTALL_KEY" /f >/dev/null 2>&1

step "install $VERSION for the current user, silently, without administrator rights"
limited "$INSTALLER" /S || fail "the installer failed without administrator rights"
holds "$USER_DIR" || fail "$USER_DIR holds: $(ls "$USER_DIR")"
[ ! -e "$DEFAULT_DIR" ] || fail "something went to Program Files: $(ls "$DEFAULT_DIR")"
only_shortcut "$USER_LNK"
entry HKLM && fail "a user's install wrote an entry for all users"
[ "$(value HKCU DisplayVersion)" = "$VERSION" ] || fail "the user's entry's version is '$(value HKCU DisplayVersion)'"
[ "$(value HKCU InstallLocation)" = "$USER_WIN" ] || fail "InstallLocation is '$(value HKCU InstallLocation)'"

step "upgrade the user's install silently to $NEXT: the same folder, still the user's"
limited "$BUILD/quorvi-$NEXT-win64.exe" /S || fail "the upgrade failed"
holds "$USER_DIR" || fail "after the upgrade $USER_DIR holds: $(ls "$USER_DIR")"
[ "$(value HKCU DisplayVersion)" = "$NEXT" ] || fail "the user's entry's version is '$(value HKCU DisplayVersion)'"
entry HKLM && fail "the upgrade wrote an entry for all users"
[ ! -e "$DEFAULT_DIR" ] || fail "the upgrade went to Program Files: $(ls "$DEFAULT_DIR")"

step "an install for all users without administrator rights is refused, in silence by its exit code"
limited "$INSTALLER" /S /AllUsers
rc=$?
[ "$rc" = $((740 % 256)) ] || fail "exit status $rc, not ERROR_ELEVATION_REQUIRED's"
[ ! -e "$DEFAULT_DIR" ] && ! entry HKLM || fail "it installed for all users anyway"

step "uninstall the user's install"
limited "$USER_WIN\\Uninstall.exe" /S || fail "the uninstaller failed"
wait_for 60 test ! -e "$USER_DIR" || fail "the folder is still there: $(ls "$USER_DIR")"
# The copy goes on after the folder: the entry is the last thing it removes.
wait_for 60 sh -c "! \"$WINE\" reg query 'HKCU\\$UNINSTALL_KEY' >/dev/null 2>&1" || fail "the uninstall entry is still there"
[ ! -e "$USER_LNK" ] || fail "the Start-menu shortcut is still there"
[ ! -e "$PROGRAMS_DIR" ] || fail "the Programs folder the install made is still there: $(ls -A "$PROGRAMS_DIR")"

# setup_page TEXT: the installer's window shows a page with TEXT.
setup_page() {
  wait_for 60 sh -c '"$1" "$2" text "Quorvi Setup" | grep -qF "$3"' sh "$WINE" "$INFO" "$1" ||
    fail "the installer shows no page with '$1': $("$WINE" "$INFO" text "Quorvi Setup")"
}
press() { "$WINE" "$INFO" press "Quorvi Setup" "$1" || fail "the installer has no button '$1'"; }
setup_buttons() { "$WINE" "$INFO" buttons "Quorvi Setup" | tr -d '\r'; }
# running WINPATH: a process of this prefix runs the program WINPATH.
running() { ps -eo args= | P=$1 awk 'index(tolower($0), tolower(ENVIRON["P"])) == 1 {f = 1} END {exit !f}'; }
stopped() { ! running "$1"; }
# start_setup LOG RUNNER ARGS...: the installer started by RUNNER (limited, or "$WINE" for
# an elevated one) with ARGS, as $SPID; setup_ended: it has ended; through_licence: past
# the Welcome and License pages.
start_setup() {
  local log=$1
  shift
  "$@" >"$E2E_TMP/$log" 2>&1 &
  SPID=$!
  E2E_PIDS+=($SPID)
}
setup_ended() { wait_for 30 sh -c "! kill -0 $SPID 2>/dev/null" || fail "the installer did not end"; }
through_licence() {
  setup_page "Welcome to Quorvi Setup" && press "&Next >"
  setup_page "License Agreement" && press "I &Agree"
}

step "the installer's pages for the current user: Finish starts quorvi, not elevated"
start_setup setup-user.out limited "$INSTALLER"
through_licence
setup_page "Choose Users"
setup_buttons | grep -qx $'Only for &me (no administrator rights needed)\tchecked' ||
  fail "the user's own install is not the default: $(setup_buttons)"
press "&Next >"
setup_page "Choose Install Location"
press "&Install"
setup_page "Completing Quorvi Setup"
setup_buttons | grep -qx $'&Run Quorvi\tchecked' || fail "the Finish page offers no start: $(setup_buttons)"
press "&Finish"
wait_for 60 window_of Quorvi || fail "Finish started no quorvi"
[ "$("$WINE" "$INFO" elevated Quorvi | tr -d '\r')" = limited ] || fail "Finish started quorvi elevated"
running "$USER_WIN\\quorvi.exe" || fail "Finish started another program: $(ps -eo args= | grep -i quorvi)"
"$WM_CLOSE" "$(window_of Quorvi)"
wait_for 30 stopped "$USER_WIN\\quorvi.exe" || fail "the started quorvi did not end"
setup_ended
[ "$(value HKCU InstallLocation)" = "$USER_WIN" ] || fail "InstallLocation is '$(value HKCU InstallLocation)'"
limited "$USER_WIN\\Uninstall.exe" /S || fail "the uninstaller failed"
wait_for 60 test ! -e "$USER_DIR" || fail "the folder is still there: $(ls "$USER_DIR")"

step "for all users without administrator rights: an elevated copy is asked for, once"
start_setup setup-ask.out limited "$INSTALLER" /AllUsers
# Wine 8.0 starts the copy without raising its rights: it must say so, not ask again.
setup_page "needs administrator rights"
ps -eo args= | grep -q '/AllUsers [/]Elevated' || fail "the box does not come from the elevated copy"
press OK
setup_ended
wait_for 30 sh -c "! ps -eo args= | grep -q '[/]Elevated'" || fail "the copy did not end"
[ ! -e "$DEFAULT_DIR" ] && ! entry HKLM || fail "it installed for all users anyway"

step "the installer's pages for all users, elevated: Finish offers no start"
start_setup setup-all.out "$WINE" "$INSTALLER" /AllUsers
through_licence
setup_page "Choose Install Location"  # the kind was given: no Users page
press "&Install"
setup_page "Completing Quorvi Setup"
setup_buttons | grep -q '^&Run' && fail "an elevated installer offers to start quorvi: $(setup_buttons)"
press "&Finish"
setup_ended
running 'C:\Program Files\Quorvi\quorvi.exe' && fail "the elevated installer started quorvi"
[ "$(value HKLM InstallLocation)" = 'C:\Program Files\Quorvi' ] || fail "InstallLocation is '$(value HKLM InstallLocation)'"
only_shortcut "$LNK"
timeout 60 "$WINE" "$DEFAULT_DIR/Uninstall.exe" /S || fail "the uninstaller failed"
wait_for 60 test ! -e "$DEFAULT_DIR" || fail "the folder is still there: $(ls "$DEFAULT_DIR")"
wait_for 10 sh -c "! \"$WINE\" reg query 'HKLM\\$UNINSTALL_KEY' >/dev/null 2>&1" || fail "the uninstall entry is still there"

step "install $VERSION for all users, silently, into a folder of the user's choice"
timeout 120 "$WINE" "$INSTALLER" /S /AllUsers "/D=$CUSTOM_WIN" || fail "the installer failed"
holds "$CUSTOM_DIR" || fail "the folder holds: $(ls "$CUSTOM_DIR")"
[ ! -e "$DEFAULT_DIR" ] || fail "something went to Program Files: $(ls "$DEFAULT_DIR")"
# One shortcut, no folder and no uninstall shortcut: Settings > Apps removes it.
only_shortcut "$LNK"
entry HKCU && fail "an install for all users wrote an entry for the user"
[ "$(value HKLM DisplayVersion)" = "$VERSION" ] || fail "the entry's version is '$(value HKLM DisplayVersion)'"
[ "$(value HKLM InstallLocation)" = "$CUSTOM_WIN" ] || fail "InstallLocation is '$(value HKLM InstallLocation)'"
[ "$(value HKLM QuietUninstallString)" = "\"$CUSTOM_WIN\\Uninstall.exe\" /S" ] ||
  fail "QuietUninstallString is '$(value HKLM QuietUninstallString)'"
size=$(value HKLM EstimatedSize)
[ -n "$size" ] && [ $((size)) -ge $(($(du -sk "$CUSTOM_DIR" | cut -f1) / 2)) ] ||
  fail "EstimatedSize is '$size' KB for $(du -sk "$CUSTOM_DIR" | cut -f1) KB"

step "its uninstaller without administrator rights is refused, in silence by its exit code"
# In place (_?=), so that its own exit code comes back.
limited "$CUSTOM_WIN\\Uninstall.exe" /S "_?=$CUSTOM_WIN"
rc=$?
[ "$rc" = $((740 % 256)) ] || fail "exit status $rc, not ERROR_ELEVATION_REQUIRED's"
holds "$CUSTOM_DIR" && entry HKLM || fail "it uninstalled anyway: $(ls "$CUSTOM_DIR")"

step "the installed quorvi.exe"
start_exe "$CUSTOM_WIN\\quorvi.exe" "$E2E_TMP/installed.out"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30

step "upgrade the install for all users silently to $NEXT: the same folder, one entry"
timeout 120 "$WINE" "$BUILD/quorvi-$NEXT-win64.exe" /S || fail "the upgrade failed"
holds "$CUSTOM_DIR" || fail "after the upgrade the folder holds: $(ls "$CUSTOM_DIR")"
[ ! -e "$DEFAULT_DIR" ] || fail "the upgrade went to Program Files: $(ls "$DEFAULT_DIR")"
[ "$(value HKLM DisplayVersion)" = "$NEXT" ] || fail "the entry's version is '$(value HKLM DisplayVersion)'"
[ "$(value HKLM InstallLocation)" = "$CUSTOM_WIN" ] || fail "InstallLocation is '$(value HKLM InstallLocation)'"
entries=$("$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
  tr -d '\r' | grep -c '^ *DisplayName *REG_SZ *Quorvi')
[ "$entries" = 1 ] || fail "$entries uninstall entries for Quorvi"

step "uninstall"
# As Settings > Apps does it: the entry's quiet command. The uninstaller runs a copy of
# itself from the temporary folder and returns at once.
timeout 60 "$WINE" "$CUSTOM_WIN\\Uninstall.exe" /S || fail "the uninstaller failed"
wait_for 60 test ! -e "$CUSTOM_DIR" || fail "the folder is still there: $(ls "$CUSTOM_DIR")"
wait_for 60 sh -c "! \"$WINE\" reg query 'HKLM\\$UNINSTALL_KEY' >/dev/null 2>&1" || fail "the uninstall entry is still there"
[ -d "$WINEPREFIX/drive_c/MusicTools" ] || fail "the uninstaller removed the folder around its own"
[ ! -e "$LNK" ] || fail "the Start-menu shortcut is still there"
rm -rf "$WINEPREFIX/drive_c/MusicTools"

# The installers before this template (CPack's own) kept the folder under the vendor's
# key and left that key behind. One of them, built from the last commit with it where the
# clone's history has it, installs; this tree's next version upgrades it.
FIRST_COMMIT=d2f885badb7d085e1eee50681c605ef81a8977d2
FIRST=$BUILD/first-installer
if git cat-file -e "$FIRST_COMMIT^{commit}" 2>/dev/null; then
  step "upgrade an install of the first installer"
  if [ ! -f "$FIRST/build/quorvi-0.1-win64.exe" ]; then
    rm -rf "$FIRST" && mkdir -p "$FIRST/src"
    git archive "$FIRST_COMMIT" | tar -x -C "$FIRST/src" || fail "git archive $FIRST_COMMIT"
    cmake -S "$FIRST/src" -B "$FIRST/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF >"$E2E_TMP/first.log" 2>&1 &&
      cmake --build "$FIRST/build" >>"$E2E_TMP/first.log" 2>&1 &&
      (cd "$FIRST/build" && cpack -G NSIS >>"$E2E_TMP/first.log" 2>&1) ||
      fail "the first installer: $(tail -n 20 "$E2E_TMP/first.log")"
  fi
  OLD_WIN='C:\MusicTools\FirstKeys' OLD_DIR="$WINEPREFIX/drive_c/MusicTools/FirstKeys"
  timeout 120 "$WINE" "$FIRST/build/quorvi-0.1-win64.exe" /S "/D=$OLD_WIN" || fail "the first installer failed"
  [ -f "$OLD_DIR/README.md" ] || fail "the first installer did not install into $OLD_WIN"
  timeout 120 "$WINE" "$BUILD/quorvi-$NEXT-win64.exe" /S || fail "the upgrade failed"
  # Its files replaced (README.md is gone), its Start-menu folder and vendor key too.
  holds "$OLD_DIR" || fail "after the upgrade the folder holds: $(ls "$OLD_DIR")"
  [ ! -e "$DEFAULT_DIR" ] || fail "the upgrade went to Program Files: $(ls "$DEFAULT_DIR")"
  [ "$(value HKLM InstallLocation)" = "$OLD_WIN" ] || fail "InstallLocation is '$(value HKLM InstallLocation)'"
  [ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*' ! -path "$LNK")" ] ||
    fail "left in the Start menu: $(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*')"
  "$WINE" reg query 'HKLM\Software\The Quorvi developers' >/dev/null 2>&1 && fail "the vendor's key is left"
  timeout 60 "$WINE" "$OLD_WIN\\Uninstall.exe" /S || fail "the uninstaller failed"
  wait_for 60 test ! -e "$OLD_DIR" || fail "the folder is still there: $(ls "$OLD_DIR")"
  rm -rf "$WINEPREFIX/drive_c/MusicTools"
else
  echo "(no commit $FIRST_COMMIT in this clone: the upgrade of a first installer's install is not tried)"
fi
echo "1 passed, 0 failed"
