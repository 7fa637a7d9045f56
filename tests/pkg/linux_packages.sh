#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The .deb as Debian makes it: the source package (debian/) built by dpkg-buildpackage as
# a plain user in a new minimal Debian made by mmdebstrap, twice (another folder, umask and
# clock) to the same .deb, checked by lintian and hardening-check, its autopkgtest run in that system, and the
# .deb put through piuparts; then installed here with apt-get, /usr/bin/quorvi started under
# Xvfb until its window maps, closed, and removed again.
# usage: linux_packages.sh WM_CLOSE
set -u
WM_CLOSE=$(realpath "$1")
cd "$(dirname "$0")/../.."
. tests/e2e/lib.sh

VERSION=$(sed -n 's/^## \([0-9.]*\) (.*)$/\1/p' CHANGELOG.md | head -n 1)
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -E)

step "dpkg-buildpackage as a plain user in a new $(. /etc/os-release && echo "$VERSION_CODENAME"), twice"
DEB_VERSION=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "${DEB_VERSION%-*}" = "$VERSION" ] ||
  fail "debian/changelog is of $DEB_VERSION, CHANGELOG.md's newest release is $VERSION"
# The orig tarball: the tree as a clone has it (and the changes not committed yet), debian/
# left out, in one folder quorvi-VERSION/ as the forge's archive of a tag holds it.
mkdir -p "$E2E_TMP/in/orig/quorvi-$VERSION" "$E2E_TMP/out"
git ls-files -co --exclude-standard -z | grep -zv '^debian/' |
  xargs -0 cp --parents -t "$E2E_TMP/in/orig/quorvi-$VERSION" || fail "cannot copy the tree"
git ls-files -co --exclude-standard -z debian | xargs -0 cp --parents -t "$E2E_TMP/in" ||
  fail "cannot copy debian/"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(git log -1 --format=%ct)" \
  -C "$E2E_TMP/in/orig" -cf - "quorvi-$VERSION" | gzip -9n >"$E2E_TMP/in/quorvi_$VERSION.orig.tar.gz"
# A fresh minimal system for piuparts, nothing kept for the next run, from the archive this
# machine's apt uses, made meanwhile. With systemd as init, as an installed Debian has it:
# the Recommends bring it otherwise, and the folders its set-up makes would count as the
# package's leftovers.
. tests/pkg/apt_sources.sh
"${as_root[@]}" mmdebstrap --mode=root --variant=minbase --include=systemd-sysv "$DIST" \
  "$E2E_TMP/base.tar.gz" "${APT_SOURCES[@]}" </dev/null >"$E2E_TMP/mmdebstrap-base.log" 2>&1 &
base_pid=$!
start=$SECONDS
"${as_root[@]}" mmdebstrap --mode=root --variant=buildd --include=faketime "$DIST" /dev/null \
  "${APT_SOURCES[@]}" --customize-hook="bash tests/pkg/debian_chroot.sh \"\$1\" '$E2E_TMP/in' '$E2E_TMP/out' $VERSION" \
  </dev/null >"$E2E_TMP/mmdebstrap.log" 2>&1 ||
  fail "$(cat "$E2E_TMP/out/failed" 2>/dev/null || echo "mmdebstrap: $(tail -n 20 "$E2E_TMP/mmdebstrap.log")")"
echo "a new $DIST, the source package, two builds and autopkgtest: $((SECONDS - start)) s"
OUT=$E2E_TMP/out
DEB=$OUT/quorvi_${DEB_VERSION}_amd64.deb
[ -f "$DEB" ] || fail "no $(basename "$DEB") among: $(ls "$OUT")"
echo "$(basename "$DEB"): $(stat -c %s "$DEB") bytes"
field() { dpkg-deb -f "$DEB" "$1"; }
for lib in libqt6widgets6 librtmidi6 libc6; do
  field Depends | grep -q "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
[ "$(field Recommends)" = "libfluidsynth3, qt6-wayland, timgm6mb-soundfont | fluid-soundfont-gm" ] ||
  fail "Recommends: $(field Recommends)"
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"
dpkg-deb -x "$DEB" "$E2E_TMP/deb"
(cd "$E2E_TMP/deb" && find . -type f | sort) >"$E2E_TMP/packaged.txt"
# What `cmake --install` puts (dh_auto_install), and Debian's documents.
expected_deb="./usr/bin/quorvi
./usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so
./usr/share/applications/org.quorvi.Quorvi.desktop
./usr/share/doc/quorvi/changelog.Debian.gz
./usr/share/doc/quorvi/changelog.gz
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
[ "$(cat "$E2E_TMP/packaged.txt")" = "$expected_deb" ] ||
  fail "the .deb holds: $(diff <(echo "$expected_deb") "$E2E_TMP/packaged.txt")"
for f in usr/bin/quorvi "usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so"; do
  file -b "$E2E_TMP/deb/$f" | grep -q ', stripped' || fail "/$f is not stripped"
done
D=$E2E_TMP/deb/usr/share/doc/quorvi
head -n 1 "$D/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -q "<release version=\"$VERSION\" date=\"[0-9-]*\"" \
  "$E2E_TMP/deb/usr/share/metainfo/org.quorvi.Quorvi.metainfo.xml" || fail "no release $VERSION in the metainfo"
zcat "$D/changelog.gz" | cmp -s - CHANGELOG.md || fail "changelog.gz is not CHANGELOG.md"
zcat "$D/changelog.Debian.gz" | head -n 1 | grep -q "^quorvi ($DEB_VERSION)" ||
  fail "changelog.Debian does not start with $DEB_VERSION"

step "lintian --pedantic on the .dsc, the .changes and the .deb, and hardening-check"
# A package that closes no bug report is all lintian may find: it has none to close.
lintian -I --pedantic --no-tag-display-limit "$OUT/quorvi_$DEB_VERSION.dsc" \
  "$OUT/quorvi_${DEB_VERSION}_amd64.changes" "$DEB" >"$E2E_TMP/lintian.txt" 2>/dev/null
sed 's/^/lintian: /' "$E2E_TMP/lintian.txt"
grep -v '^W: quorvi: initial-upload-closes-no-bugs ' "$E2E_TMP/lintian.txt" | grep -q . &&
  fail "lintian reports more than initial-upload-closes-no-bugs"
hardening-check --nocfprotection "$E2E_TMP/deb/usr/bin/quorvi" ||
  fail "/usr/bin/quorvi is not hardened"
hardening-check --nocfprotection --nofortify \
  "$E2E_TMP/deb/usr/lib/$MULTIARCH/quorvi/quorvi-rtmidi.so" || fail "the RtMidi module is not hardened"

step "the same .deb from another folder, under umask 077, with the clock a year on"
again=$OUT/again/$(basename "$DEB")
cmp -s "$DEB" "$again" || fail "the second build gave another package: $(diff <(dpkg-deb -c "$DEB") <(dpkg-deb -c "$again"))
$(cmp "$DEB" "$again")"
echo "$(basename "$DEB"): the same $(sha256sum <"$DEB" | cut -c 1-16)… from both builds"
# Every folder 0755 and every file 0644 or 0755 for whoever installs it, owned by root.
dpkg-deb --fsys-tarfile "$DEB" | tar -tvf - >"$E2E_TMP/modes.txt"
bad=$(grep -Ev '^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx) root/root ' "$E2E_TMP/modes.txt")
[ -z "$bad" ] || fail "entries a plain user cannot read, or not root's: $bad"

step "autopkgtest in that system: the installed quorvi plays to a JACK client"
grep -qE '^play-to-jack +PASS' "$OUT/autopkgtest.log" || fail "autopkgtest: $(tail -n 30 "$OUT/autopkgtest.log")"
echo "play-to-jack passed"


step "piuparts: install, remove and purge in a clean Debian 12, without and with Recommends"
wait "$base_pid" || fail "mmdebstrap: $(tail -n 20 "$E2E_TMP/mmdebstrap-base.log")"
# Both at once, each in a scratch folder of its own.
piuparts_pids=()
for recommends in "" --install-recommends; do
  log=$E2E_TMP/piuparts${recommends:+-recommends}.log
  mkdir -p "$log.d"
  "${as_root[@]}" piuparts --basetgz="$E2E_TMP/base.tar.gz" --distribution="$DIST" --keep-sources-list \
    --tmpdir="$log.d" $recommends "$DEB" </dev/null >"$log" 2>&1 &
  piuparts_pids+=($!)
done
i=0
for recommends in "" --install-recommends; do
  log=$E2E_TMP/piuparts${recommends:+-recommends}.log
  wait "${piuparts_pids[i]}" ||
    fail "piuparts ${recommends:-without Recommends}: $(sed -n '/ERROR:/,$p' "$log" | head -n 40)"
  grep -q 'PASS: All tests' "$log" || fail "piuparts did not pass: $(tail -n 20 "$log")"
  echo "piuparts ${recommends:-without Recommends}: $(grep -c '^  Unpacking ' "$log") packages unpacked, passed"
  i=$((i + 1))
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
