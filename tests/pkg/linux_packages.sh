#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Linux install and the .deb as a user gets them: `cmake --install` into a staging
# folder; the .deb built with Debian's flags, checked by lintian and hardening-check,
# built again from two clones to the same bytes, and put through piuparts; then the
# package installed with apt-get, /usr/bin/quorvi started under Xvfb until its window
# maps, closed, and removed again.
# usage: linux_packages.sh BUILD_DIR WM_CLOSE
set -u
BUILD=$1 WM_CLOSE=$(realpath "$2")
cd "$(dirname "$0")/../.."
. tests/e2e/lib.sh

step "release build in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF -DQUORVI_DEBIAN_FLAGS=ON \
  >/dev/null || fail "configure"
cmake --build "$BUILD" >/dev/null || { cmake --build "$BUILD"; fail "build"; }

step "cmake --install"
DESTDIR="$E2E_TMP/stage" cmake --install "$BUILD" --prefix /usr >/dev/null || fail "install"
(cd "$E2E_TMP/stage" && find . -type f | sort) >"$E2E_TMP/installed.txt"
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected="./usr/bin/quorvi
./usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so
./usr/share/applications/org.quorvi.Quorvi.desktop
./usr/share/doc/quorvi/changelog.Debian.gz
./usr/share/doc/quorvi/copyright
./usr/share/icons/hicolor/128x128/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/16x16/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/256x256/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/32x32/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/48x48/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/64x64/apps/org.quorvi.Quorvi.png
./usr/share/icons/hicolor/scalable/apps/org.quorvi.Quorvi.svg
./usr/share/lintian/overrides/quorvi
./usr/share/man/man1/quorvi.1.gz
./usr/share/metainfo/org.quorvi.Quorvi.metainfo.xml"
[ "$(cat "$E2E_TMP/installed.txt")" = "$expected" ] ||
  fail "cmake --install put: $(diff <(echo "$expected") "$E2E_TMP/installed.txt")"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
grep -q "<release version=\"$VERSION\" date=\"[0-9-]*\"" \
  "$E2E_TMP/stage/usr/share/metainfo/org.quorvi.Quorvi.metainfo.xml" || fail "no release $VERSION in the metainfo"

step "cpack -G DEB"
rm -f "$BUILD"/quorvi_*.deb
cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD" -G DEB >"$E2E_TMP/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$E2E_TMP/cpack.log")"
DEB=$(realpath "$(ls "$BUILD"/quorvi_*.deb)")
echo "$(basename "$DEB"): $(stat -c %s "$DEB") bytes"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Version)" = "$VERSION-1" ] || fail "version $(field Version), not $VERSION-1"
for lib in libqt6widgets6 librtmidi6 libc6; do
  field Depends | grep -q "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Recommends)" = "libfluidsynth3, timgm6mb-soundfont | fluid-soundfont-gm, qt6-wayland" ] ||
  fail "Recommends: $(field Recommends)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"
dpkg-deb -x "$DEB" "$E2E_TMP/deb"
for f in usr/bin/quorvi "usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so"; do
  file -b "$E2E_TMP/deb/$f" | grep -q ', stripped' || fail "/$f is not stripped"
done
head -n 1 "$E2E_TMP/deb/usr/share/doc/quorvi/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
zcat "$E2E_TMP/deb/usr/share/doc/quorvi/changelog.Debian.gz" | head -n 1 | grep -q "^quorvi ($VERSION-1)" ||
  fail "the changelog does not start with this version"

step "lintian and hardening-check"
# A package that closes no bug report is all lintian may find: it has none to close.
lintian -I --pedantic --no-tag-display-limit "$DEB" >"$E2E_TMP/lintian.txt" 2>/dev/null
sed 's/^/lintian: /' "$E2E_TMP/lintian.txt"
grep -v '^W: quorvi: initial-upload-closes-no-bugs ' "$E2E_TMP/lintian.txt" | grep -q . &&
  fail "lintian reports more than initial-upload-closes-no-bugs"
# Debian 12's dpkg-buildflags does not turn on control-flow protection, so it is not asked
# for; the module has nothing to fortify (see its lintian override).
hardening-check --nocfprotection "$E2E_TMP/deb/usr/bin/quorvi" ||
  fail "/usr/bin/quorvi is not hardened"
hardening-check --nocfprotection --nofortify \
  "$E2E_TMP/deb/usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so" || fail "the RtMidi module is not hardened"

step "the same .deb from two more clones"
# Clones of one commit (and of the changes not committed yet): one under umask 022, one in
# a folder with a blank in its name under umask 077 whose files carry another day's time,
# as a later checkout's do. Each must give the .deb above, byte for byte.
clone() {  # clone DIR UMASK [TOUCH_DATE]
  (umask "$2" && git clone -q --no-hardlinks . "$1" &&
    git ls-files -mo --exclude-standard -z | xargs -0 -r cp --parents -t "$1" &&
    git ls-files -d -z | (cd "$1" && xargs -0 -r rm -f) &&
    if [ -n "${3:-}" ]; then find "$1" -exec touch -h -d "$3" {} +; fi &&
    cmake -S "$1" -B "$1/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF \
      -DQUORVI_DEBIAN_FLAGS=ON && cmake --build "$1/build/release" -j 3 &&
    cpack --config "$1/build/release/CPackConfig.cmake" -B "$1/build/release" -G DEB) >"$1.log" 2>&1
}
mkdir "$E2E_TMP/clones"
clones=("$E2E_TMP/clones/quorvi" "$E2E_TMP/clones/an other")
clone "${clones[0]}" 022 &
c0=$!
clone "${clones[1]}" 077 "2001-02-03 04:05:06" &
c1=$!
wait "$c0" || fail "the clone under umask 022: $(tail -n 20 "${clones[0]}.log")"
wait "$c1" || fail "the clone under umask 077: $(tail -n 20 "${clones[1]}.log")"
for c in "${clones[@]}"; do
  other="$c/build/release/$(basename "$DEB")"
  cmp -s "$DEB" "$other" || fail "'$c' gave another package: $(diff <(dpkg-deb -c "$DEB") <(dpkg-deb -c "$other"))
$(cmp "$DEB" "$other")"
done
echo "$(basename "$DEB"): the same $(sha256sum <"$DEB" | cut -c 1-16)… from three clones"
# Every folder 0755 and every file 0644 or 0755 for whoever installs it, owned by root.
dpkg-deb --fsys-tarfile "$DEB" | tar -tvf - >"$E2E_TMP/modes.txt"
bad=$(grep -Ev '^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx) root/root ' "$E2E_TMP/modes.txt")
[ -z "$bad" ] || fail "entries a plain user cannot read, or not root's: $bad"

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -E)

step "piuparts: install, remove and purge in a clean Debian 12, without and with Recommends"
# A fresh minimal system of our own for each run, nothing kept for the next one, from the
# archive this machine's apt uses. With systemd as init, as an installed Debian has it:
# the Recommends bring it otherwise, and the folders its set-up makes would count as
# the package's leftovers.
. tests/pkg/apt_sources.sh
"${as_root[@]}" mmdebstrap --mode=root --variant=minbase --include=systemd-sysv "$DIST" \
  "$E2E_TMP/base.tar.gz" "${APT_SOURCES[@]}" </dev/null >"$E2E_TMP/mmdebstrap.log" 2>&1 ||
  fail "mmdebstrap: $(tail -n 20 "$E2E_TMP/mmdebstrap.log")"
for recommends in "" --install-recommends; do
  "${as_root[@]}" piuparts --basetgz="$E2E_TMP/base.tar.gz" --distribution="$DIST" --keep-sources-list \
    --tmpdir="$E2E_TMP" $recommends "$DEB" </dev/null >"$E2E_TMP/piuparts.log" 2>&1 ||
    fail "piuparts ${recommends:-without Recommends}: $(sed -n '/ERROR:/,$p' "$E2E_TMP/piuparts.log" | head -n 40)"
  grep -q 'PASS: All tests' "$E2E_TMP/piuparts.log" || fail "piuparts did not pass: $(tail -n 20 "$E2E_TMP/piuparts.log")"
  echo "piuparts ${recommends:-without Recommends}: $(grep -c '^  Unpacking ' "$E2E_TMP/piuparts.log") packages unpacked, passed"
done

# One package system for the whole machine: one test run at a time installs into it.
exec {DEB_LOCK}>>/tmp/quorvi-deb.lock
flock -w 300 "$DEB_LOCK" || fail "another run kept the package lock for 300 s"
installed() { dpkg-query -W -f='${Status}' quorvi 2>/dev/null | grep -q 'install ok installed'; }
if installed; then
  echo "SKIP: a quorvi package is installed on this machine already; not replacing it"
  echo "1 passed, 0 failed"
  exit 0
fi
apt() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 "$@"; }
remove_package() { installed && apt remove -y -qq quorvi >/dev/null 2>&1; e2e_cleanup; }
trap remove_package EXIT

step "apt-get install ./$(basename "$DEB")"
apt install -y -qq "$DEB" >"$E2E_TMP/apt.log" 2>&1 || fail "apt-get install: $(cat "$E2E_TMP/apt.log")"
installed || fail "quorvi is not installed after apt-get install"
[ -x /usr/bin/quorvi ] || fail "no /usr/bin/quorvi"
# The program loads RtMidi from its module, found from its own folder: the two must agree.
reldir=$(strings /usr/bin/quorvi | grep -x '\.\./.*quorvi' | head -n 1)
[ -f "/usr/bin/$reldir/quorvi-rtmidi.so" ] || fail "quorvi looks for its RtMidi module in '/usr/bin/$reldir'"
ldd "/usr/bin/$reldir/quorvi-rtmidi.so" | grep -q 'not found' && fail "the RtMidi module lacks a library"
# One version everywhere it shows, and every release of CHANGELOG.md in the histories.
[ "$(env -u DISPLAY /usr/bin/quorvi --version)" = "quorvi $VERSION" ] ||
  fail "quorvi --version says '$(env -u DISPLAY /usr/bin/quorvi --version)', not quorvi $VERSION"
zcat /usr/share/man/man1/quorvi.1.gz | grep -q "^\.TH QUORVI 1 \".*\" \"Quorvi $VERSION\"" ||
  fail "the man page is not of $VERSION"
releases=$(grep -c '^## [0-9]' CHANGELOG.md)
[ "$(grep -c '<release version=' /usr/share/metainfo/org.quorvi.Quorvi.metainfo.xml)" = "$releases" ] ||
  fail "the metainfo does not list all $releases releases"
[ "$(zcat /usr/share/doc/quorvi/changelog.Debian.gz | grep -c '^quorvi (')" = "$releases" ] ||
  fail "the Debian changelog does not list all $releases releases"

step "start /usr/bin/quorvi"
start_xvfb
export JACK_DEFAULT_SERVER="quorvi-none-$$"  # no JACK server answers to this name
/usr/bin/quorvi >"$E2E_TMP/quorvi.out" 2>"$E2E_TMP/quorvi.err" &
QPID=$!
E2E_PIDS+=($QPID)
wait_for 20 window_of Quorvi || fail "no window titled Quorvi"
W=$(window_of Quorvi)
# The desktop entry's StartupWMClass is the class the window carries.
class=$(xprop -id "$W" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
wmclass=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/org.quorvi.Quorvi.desktop)
[ "$class" = "$wmclass" ] || fail "the window's class is '$class', the desktop entry says '$wmclass'"
close_and_wait "$WM_CLOSE" "$W" "$QPID"

step "apt-get remove quorvi"
apt remove -y -qq quorvi >"$E2E_TMP/apt.log" 2>&1 || fail "apt-get remove: $(cat "$E2E_TMP/apt.log")"
installed && fail "quorvi is still installed"
[ -e /usr/bin/quorvi ] && fail "/usr/bin/quorvi is still there"
echo "1 passed, 0 failed"
