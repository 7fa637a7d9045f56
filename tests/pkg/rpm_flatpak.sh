#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Fedora spec and the Flatpak manifest, checked as far as this Debian machine can
# without Fedora or the KDE runtime. The spec: its version is CHANGELOG.md's newest,
# rpmbuild makes the source package from the tarball, rpmlint finds nothing in either,
# and its %files are what an install puts under /usr, path for path. The manifest:
# flatpak-builder reads it without a word, it asks for exactly the sandbox holes the
# program needs, and what an install into /app puts where Flatpak exports files is named
# by the app id. The synthesizer as the Flatpak has it: the manifest bundles a soundfont
# where the program's search finds it under /app/share, and quorvi finds and plays one
# that lies only under a test XDG_DATA_DIRS (tests/pkg/xdg_soundfont.sh).
# usage: rpm_flatpak.sh SOURCE_DIR BUILD_DIR
set -u
SRC=$(realpath "$1") BUILD=$(realpath "$2")
T=$(mktemp -d /tmp/quorvi-rpmflatpak.XXXXXX)
trap 'rm -rf "$T"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
SPEC=$SRC/dist/rpm/quorvi.spec MANIFEST=$SRC/dist/flatpak/org.quorvi.Quorvi.yml

newest=$(sed -n 's/^## \([0-9.]*\) (.*)$/\1/p' "$SRC/CHANGELOG.md" | head -n 1)
[ "$(rpmspec -q --srpm --qf '%{VERSION}' "$SPEC" 2>/dev/null)" = "$newest" ] ||
  fail "the spec's version is not $newest, CHANGELOG.md's newest"
# The source package from the release's tarball (the tree as a clone has it, in one folder
# quorvi-VERSION/ as the forge's archive of a tag holds it), then rpmlint on both.
mkdir -p "$T/top/SOURCES" "$T/quorvi-$newest"
(cd "$SRC" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$T/quorvi-$newest") &&
  tar -czf "$T/top/SOURCES/quorvi-$newest.tar.gz" -C "$T" "quorvi-$newest" ||
  fail "cannot make the source tarball"
rpmbuild -bs --define "_topdir $T/top" "$SPEC" >"$T/rpmbuild.log" 2>&1 ||
  fail "rpmbuild -bs: $(cat "$T/rpmbuild.log")"
lint=$(rpmlint -c "$SRC/dist/rpm/rpmlint.toml" "$SPEC" "$T"/top/SRPMS/*.src.rpm 2>&1)
grep -q '^ 1 packages and 1 specfiles checked; 0 errors, 0 warnings' <<<"$lint" || fail "rpmlint: $lint"

# Fedora's paths: no multiarch folder, so the module goes to %{_libdir}/quorvi.
DESTDIR=$T/rpm cmake --install "$BUILD" --prefix /usr >/dev/null || fail "cmake --install into /usr"
multiarch=$(find "$T/rpm/usr/lib" -mindepth 1 -maxdepth 1 -type d -name '*-linux-*' 2>/dev/null)
if [ -n "$multiarch" ]; then mv "$multiarch" "$T/rpm/usr/lib64" && rmdir "$T/rpm/usr/lib"; fi
(cd "$T/rpm" && find . -type f | sed 's/^\.//' | sort) >"$T/installed"
rpmspec -P --define '_metainfodir %{_datadir}/metainfo' --define '_libdir /usr/lib64' "$SPEC" 2>/dev/null |
  sed -n '/^%files/,/^%changelog/p' | grep '^/' >"$T/files"
[ -s "$T/files" ] || fail "no %files in the spec"
while read -r f; do
  hit=0
  while read -r pattern; do
    # shellcheck disable=SC2053
    [[ $f == $pattern ]] && hit=1 && break
  done <"$T/files"
  [ "$hit" = 1 ] || fail "the install puts $f, which the spec's %files lack"
done <"$T/installed"
while read -r pattern; do
  # shellcheck disable=SC2053
  grep -q . < <(while read -r f; do [[ $f == $pattern ]] && echo "$f"; done <"$T/installed") ||
    fail "the spec's %files name $pattern, which the install does not put"
done <"$T/files"
grep -q '^%dir /usr/lib64/quorvi$' < <(rpmspec -P --define '_libdir /usr/lib64' "$SPEC" 2>/dev/null) ||
  fail "the spec does not own the module folder"
grep -q "^%ctest .*unit|qt" "$SPEC" || fail "%check does not run the unit and qt tiers"

# flatpak-builder only warns about a property it does not know, on stderr.
# (from the scratch folder: it makes its state folder in the current one)
(cd "$T" && flatpak-builder --show-manifest "$MANIFEST") >"$T/manifest.json" 2>"$T/manifest.err" ||
  fail "flatpak-builder cannot read the manifest: $(cat "$T/manifest.err")"
[ -s "$T/manifest.err" ] && fail "flatpak-builder: $(cat "$T/manifest.err")"
read -r id runtime command < <(python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))
print(m.get("id") or m.get("app-id"), m["runtime"], m["command"])' "$T/manifest.json")
[ "$id" = org.quorvi.Quorvi ] || fail "the app id is $id"
[ "$runtime" = org.kde.Platform ] || fail "the runtime is $runtime, not the KDE one"
args=$(python3 -c 'import json,sys; print("\n".join(sorted(json.load(open(sys.argv[1]))["finish-args"])))' \
  "$T/manifest.json")
# Display (Wayland, else X11 with its shared memory), sound (PulseAudio, which opens the
# ALSA device too) and JACK peers through PipeWire's socket: nothing wider.
expected="--filesystem=xdg-run/pipewire-0
--share=ipc
--socket=fallback-x11
--socket=pulseaudio
--socket=wayland"
[ "$args" = "$expected" ] || fail "finish-args: $(diff <(echo "$expected") <(echo "$args"))"

DESTDIR=$T/flatpak cmake --install "$BUILD" --prefix /app >/dev/null || fail "cmake --install into /app"
[ -x "$T/flatpak/app/bin/$command" ] || fail "the manifest's command $command is not in /app/bin"
for dir in applications icons metainfo; do
  while read -r f; do
    case $(basename "$f") in "$id".*) ;; *) fail "Flatpak would not export /app/share/$dir/$f" ;; esac
  done < <(cd "$T/flatpak/app/share/$dir" && find . -type f)
done

# The bundled soundfont goes to a data folder's name that the search knows.
font=$(grep -o '/app/share/sounds/sf[23]/[^" ]*\.sf[23]' "$T/manifest.json" | head -n 1)
[ -n "$font" ] || fail "the manifest bundles no soundfont under /app/share/sounds"
grep -q "\"${font#/app/share/}\"" "$SRC/midi/synth/soundfont_paths.cpp" ||
  fail "the synthesizer does not look for ${font#/app/share/} in its data folders"
if [ -x "$BUILD/tests/layout_points" ]; then
  bash "$SRC/tests/pkg/xdg_soundfont.sh" "$BUILD/app/quorvi" "$BUILD/tests/wm_close" "$BUILD/tests/layout_points" \
    /usr/share/sounds/sf2/TimGM6mb.sf2 >"$T/xdg.log" 2>&1
  case $? in
    0) echo "the synthesizer found and played a soundfont only under XDG_DATA_DIRS" ;;
    77) cat "$T/xdg.log" ;;
    *) fail "the soundfont under XDG_DATA_DIRS: $(cat "$T/xdg.log")" ;;
  esac
fi

[ "$failed" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$failed"
