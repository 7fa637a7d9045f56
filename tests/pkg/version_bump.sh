#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A new release written at the top of CHANGELOG.md, in a scratch copy of the tree, must
# reach every place a version shows: the program's --version, the man page, the AppStream
# releases, and the Windows version record and package names; the release before it must
# stay listed in the history. (debian/changelog is the packaging's own: the .deb tier
# checks that it names CHANGELOG.md's newest release.)
# usage: version_bump.sh SOURCE_DIR
set -u
SRC=$(realpath "$1")
TMP=$(mktemp -d /tmp/quorvi-bump.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$TMP/tree"
(cd "$SRC" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$TMP/tree") ||
  fail "cannot copy the tree"
read -r old old_date < <(sed -n 's/^## \([0-9.]*\) (\(.*\))$/\1 \2/p' "$TMP/tree/CHANGELOG.md" | head -n 1)
[ -n "$old" ] || fail "CHANGELOG.md names no release"
new=$old.99
# The new release goes above the first one, as a maintainer would write it.
awk -v new="$new" '
  !done && /^## / { print "## " new " (2027-02-03)\n\n- A release made by the test; a; semicolon\n  and an item on two lines.\n"; done = 1 }
  { print }
' "$SRC/CHANGELOG.md" >"$TMP/tree/CHANGELOG.md"

B=$TMP/build
cmake -S "$TMP/tree" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF \
  >"$TMP/configure.log" 2>&1 || fail "configure: $(tail -n 20 "$TMP/configure.log")"
cmake --build "$B" --target quorvi quorvi_docs >"$TMP/build.log" 2>&1 ||
  fail "build: $(tail -n 20 "$TMP/build.log")"

failed=0 passed=0
check() {  # WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    echo "FAIL: $1: expected '$2', found '$3'" >&2
    failed=$((failed + 1))
  fi
}
check "quorvi --version" "quorvi $new" "$(env -u DISPLAY "$B/app/quorvi" --version)"
check "the man page" "\"Quorvi $new\"" "$(zcat "$B/dist/quorvi.1.gz" | sed -n 's/^\.TH QUORVI 1 "2027-02-03" \(".*"\) "User Commands"$/\1/p')"
M=$B/dist/org.quorvi.Quorvi.metainfo.xml
check "the AppStream releases" "$new 2027-02-03,$old $old_date" \
  "$(sed -n 's/^ *<release version="\([^"]*\)" date="\([^"]*\)">$/\1 \2/p' "$M" | paste -sd,)"
check "the AppStream item" "<li>A release made by the test; a; semicolon and an item on two lines.</li>" \
  "$(grep -o '<li>A release made.*</li>' "$M")"
appstreamcli validate --pedantic --no-net "$M" >"$TMP/validate.log" 2>&1 ||
  { echo "FAIL: the metainfo no longer validates: $(cat "$TMP/validate.log")" >&2; failed=$((failed + 1)); }
# The Windows tree only configured: the version record and the package names.
cmake -S "$TMP/tree" -B "$TMP/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVI_TESTS=OFF >"$TMP/configure-win.log" 2>&1 ||
  fail "configure for Windows: $(tail -n 20 "$TMP/configure-win.log")"
check "the Windows version record" "FILEVERSION ${new//./,},0 \"$new\"" \
  "$(sed -n 's/^FILEVERSION \(.*\)$/FILEVERSION \1/p' "$TMP/win/app/quorvi.rc") $(sed -n 's/.*VALUE "ProductVersion", \(".*"\)$/\1/p' "$TMP/win/app/quorvi.rc")"
check "the Windows packages' name" "quorvi-$new-win64" \
  "$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$TMP/win/CPackConfig.cmake")"
echo "$passed passed, $failed failed"
exit "$failed"
