#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/BUILDING.md as a reader uses it: every ```sh block run as pasted, in order, from
# the root of a fresh copy of the tree, with a home folder of its own. A block that
# changes folder would break the next one, so none may.
# usage: building_doc.sh SOURCE_DIR
set -u
SRC=$(realpath "$1")
TMP=$(mktemp -d /tmp/quorvi-building.XXXXXX)
trap 'rm -rf "$TMP"' EXIT
DOC=$SRC/docs/BUILDING.md

# The tree as a clone has it: tracked files and new ones, nothing ignored (no build trees).
mkdir "$TMP/tree" "$TMP/home"
(cd "$SRC" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$TMP/tree") ||
  { echo "FAIL: cannot copy the tree" >&2; exit 1; }

# The blocks, one file each.
awk -v dir="$TMP" '
  /^```sh$/ { n++; file = sprintf("%s/block%02d.sh", dir, n); inside = 1; next }
  /^```/ { inside = 0; next }
  inside { print > file }
' "$DOC"
blocks=("$TMP"/block*.sh)
[ -e "${blocks[0]}" ] || { echo "FAIL: no sh block in $DOC" >&2; exit 1; }

failed=0 passed=0
for b in "${blocks[@]}"; do
  if grep -Eq '(^|[;&|] *)cd ' "$b"; then
    echo "FAIL: a block changes folder:" >&2; sed 's/^/  /' "$b" >&2
    failed=$((failed + 1)); continue
  fi
  if (cd "$TMP/tree" && HOME=$TMP/home bash -euo pipefail "$b") >"$b.log" 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAIL: this block of docs/BUILDING.md failed:" >&2
    sed 's/^/  /' "$b" >&2
    tail -n 30 "$b.log" | sed 's/^/  | /' >&2
    failed=$((failed + 1))
  fi
done
# What the blocks say they make is there.
for made in build/release/app/quorvi "build/release/quorvi_*_amd64.deb" \
  build/win/app/quorvi.exe "build/win/quorvi-*-win64.zip" "build/win/quorvi-*-win64.exe"; do
  # shellcheck disable=SC2086
  ls "$TMP"/tree/$made >/dev/null 2>&1 || { echo "FAIL: no $made" >&2; failed=$((failed + 1)); }
done
echo "$passed passed, $failed failed"
exit "$failed"
