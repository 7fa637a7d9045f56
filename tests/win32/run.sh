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
grep -q "VALUE \"ProductVersion\", \"$VERSION" "$ARTIFACTS/quorvi-exe.rc" || fail "no version $VERSION in quorvi.exe"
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
echo "$(basename "$ZIP"): $(stat -c %s "$ZIP") bytes, $(basename "$INSTALLER"): $(stat -c %s "$INSTALLER") bytes"
# The next version from the same tree, to upgrade to.
NEXT=$VERSION.1
(cd "$BUILD" && cpack -G NSIS -D QUORVI_PACKAGE_VERSION=$NEXT >"$E2E_TMP/cpack.log" 2>&1) || fail "cpack $NEXT: $(cat "$E2E_TMP/cpack.log")"

UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvi'
# value NAME: the uninstall entry's value NAME, or nothing.
value() { "$WINE" reg query "$UNINSTALL_KEY" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }
DEFAULT_DIR="$WINEPREFIX/drive_c/Program Files/Quorvi"
CUSTOM_WIN='C:\MusicTools\QuorviKeys'  # no blank: wine would quote the argument
CUSTOM_DIR="$WINEPREFIX/drive_c/MusicTools/QuorviKeys"
LNK="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvi.lnk"
holds() { [ "$(ls "$1" | sort | tr '\n' ' ')" = "LICENSE.txt README.txt Uninstall.exe quorvi.exe " ]; }
# A run before this one may have stopped halfway.
for dir in "$DEFAULT_DIR" "$CUSTOM_DIR"; do
  [ -x "$dir/Uninstall.exe" ] && timeout 60 "$WINE" "$dir/Uninstall.exe" /S
  wait_for 30 test ! -e "$dir/quorvi.exe"
  rm -rf "$dir"
done
"$WINE" reg delete "$UNINSTALL_KEY" /f >/dev/null 2>&1

step "install $VERSION silently into a folder of the user's choice"
timeout 120 "$WINE" "$INSTALLER" /S "/D=$CUSTOM_WIN" || fail "the installer failed"
holds "$CUSTOM_DIR" || fail "the folder holds: $(ls "$CUSTOM_DIR")"
[ ! -e "$DEFAULT_DIR" ] || fail "something went to Program Files: $(ls "$DEFAULT_DIR")"
[ -f "$LNK" ] || fail "no Start-menu shortcut"
# One shortcut, no folder and no uninstall shortcut: Settings > Apps removes it.
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*' ! -path "$LNK")" ] ||
  fail "more in the Start menu: $(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname '*quorvi*')"
[ "$(value DisplayVersion)" = "$VERSION" ] || fail "the entry's version is '$(value DisplayVersion)'"
[ "$(value InstallLocation)" = "$CUSTOM_WIN" ] || fail "InstallLocation is '$(value InstallLocation)'"
[ "$(value QuietUninstallString)" = "\"$CUSTOM_WIN\\Uninstall.exe\" /S" ] ||
  fail "QuietUninstallString is '$(value QuietUninstallString)'"
size=$(value EstimatedSize)
[ -n "$size" ] && [ $((size)) -ge $(($(du -sk "$CUSTOM_DIR" | cut -f1) / 2)) ] ||
  fail "EstimatedSize is '$size' KB for $(du -sk "$CUSTOM_DIR" | cut -f1) KB"

step "the installed quorvi.exe"
start_exe "$CUSTOM_WIN\\quorvi.exe" "$E2E_TMP/installed.out"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30

step "upgrade silently to $NEXT: the same folder, one entry"
timeout 120 "$WINE" "$BUILD/quorvi-$NEXT-win64.exe" /S || fail "the upgrade failed"
holds "$CUSTOM_DIR" || fail "after the upgrade the folder holds: $(ls "$CUSTOM_DIR")"
[ ! -e "$DEFAULT_DIR" ] || fail "the upgrade went to Program Files: $(ls "$DEFAULT_DIR")"
[ "$(value DisplayVersion)" = "$NEXT" ] || fail "the entry's version is '$(value DisplayVersion)'"
[ "$(value InstallLocation)" = "$CUSTOM_WIN" ] || fail "InstallLocation is '$(value InstallLocation)'"
entries=$("$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s |
  tr -d '\r' | grep -c '^ *DisplayName *REG_SZ *Quorvi')
[ "$entries" = 1 ] || fail "$entries uninstall entries for Quorvi"

step "uninstall"
# As Settings > Apps does it: the entry's quiet command. The uninstaller runs a copy of
# itself from the temporary folder and returns at once.
timeout 60 "$WINE" "$CUSTOM_WIN\\Uninstall.exe" /S || fail "the uninstaller failed"
wait_for 60 test ! -e "$CUSTOM_DIR" || fail "the folder is still there: $(ls "$CUSTOM_DIR")"
[ -d "$WINEPREFIX/drive_c/MusicTools" ] || fail "the uninstaller removed the folder around its own"
[ ! -e "$LNK" ] || fail "the Start-menu shortcut is still there"
wait_for 10 sh -c "! \"$WINE\" reg query '$UNINSTALL_KEY' >/dev/null 2>&1" || fail "the uninstall entry is still there"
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
  [ "$(value InstallLocation)" = "$OLD_WIN" ] || fail "InstallLocation is '$(value InstallLocation)'"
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
