#!/usr/bin/env bash
# Tier 4: quorvi.exe cross-built with mingw-w64, its tests run under Wine, and the
# real quorvi.exe driven under Wine and Xvfb.
# usage: run.sh WM_CLOSE   (the native helper that closes a window as a window manager does)
set -u
WM_CLOSE=$(realpath "$1")
cd "$(dirname "$0")/../.."
. tests/e2e/lib.sh
BUILD=build/win
ARTIFACTS=$PWD/$BUILD/artifacts
mkdir -p "$ARTIFACTS"

step "cross-build"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVI_WERROR=ON >/dev/null || fail "configure"
cmake --build "$BUILD" -j "$(nproc)" >/dev/null || { cmake --build "$BUILD"; fail "build"; }
for dll in $(x86_64-w64-mingw32-objdump -p "$BUILD/app/quorvi.exe" | sed -n 's/.*DLL Name: //p'); do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | winmm.dll | msvcrt.dll) ;;
    *) fail "quorvi.exe needs $dll" ;;
  esac
done

# A Wine prefix of our own. The machine has no sound card: no audio driver, so that
# Wine's winmm answers at once instead of waiting on absent sound servers.
export WINEPREFIX=$PWD/$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
step "wine prefix"
# Wine's desktop process takes the display it first sees: the display comes first.
start_xvfb
timeout 20 wineserver -k 2>/dev/null
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 180 "$WINE" wineboot -i >/dev/null 2>&1 || fail "wineboot"
fi
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
wine_stop() { WINEPREFIX=$WINEPREFIX timeout 20 wineserver -k 2>/dev/null; e2e_cleanup; }
trap wine_stop EXIT

step "unit, winmm and window tests under Wine"
ctest --test-dir "$BUILD" --output-on-failure --timeout 120 || fail "tests under Wine"

step "quorvi.exe under Wine"
"$WINE" "$BUILD/app/quorvi.exe" >"$E2E_TMP/exe.out" 2>"$E2E_TMP/exe.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 60 window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)
read -r CX CY CW CH < <("$WINE" "$BUILD/tests/win32/wininfo.exe" client Quorvi | tr -d "\r")
[ "$CW x $CH" = "562 x 112" ] || fail "client area is $CW x $CH, not 562 x 112"
sleep 0.5
import -window root -crop "${CW}x${CH}+${CX}+${CY}" "$ARTIFACTS/quorvi-exe.png" 2>/dev/null

step "connect with nothing selected"
xdotool mousemove $((CX + 76)) $((CY + 92)) mousedown 1 sleep 0.05 mouseup 1
wait_for 30 window_of "Fehler:" || fail "no box titled Fehler:"
"$WINE" "$BUILD/tests/win32/wininfo.exe" text "Fehler:" | tr -d "\r" >"$E2E_TMP/box.txt"
grep -qx "No device selected!" "$E2E_TMP/box.txt" || fail "the box says: $(cat "$E2E_TMP/box.txt")"
import -window root "$ARTIFACTS/quorvi-exe-no-device.png" 2>/dev/null
xdotool key Return
wait_for 20 sh -c "! xdotool search --onlyvisible --name '^Fehler:\$'" || fail "box did not go away"

step "close the window"
close_and_wait "$WM_CLOSE" "$W" "$QPID" 30
echo "1 passed, 0 failed"
