#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop entry and the AppStream metadata as the desktop's own tools read them, the
# screenshot the metadata names, and the man page as mandoc reads it (its date included).
# usage: validate_dist.sh DIST_SOURCE_DIR DIST_BUILD_DIR
set -u
status=0
desktop-file-validate "$1/org.quorvi.Quorvi.desktop" || status=1
appstreamcli validate --pedantic --no-net "$2/org.quorvi.Quorvi.metainfo.xml" || status=1
# -Tlint reports style too (lines over 80 bytes); any report at all fails.
lint=$(mandoc -Tlint "$2/quorvi.1" 2>&1)
[ -z "$lint" ] || { echo "FAIL: mandoc -Tlint: $lint"; status=1; }
# The entry and the metadata name each other, and the icon the install puts in hicolor.
grep -qx 'Icon=org.quorvi.Quorvi' "$1/org.quorvi.Quorvi.desktop" || { echo "FAIL: icon name"; status=1; }
grep -q '<launchable type="desktop-id">org.quorvi.Quorvi.desktop</launchable>' \
  "$2/org.quorvi.Quorvi.metainfo.xml" || { echo "FAIL: launchable"; status=1; }
# The screenshot a software centre shows is in the tree, at least 620 px wide, in 16:9.
shot=$(sed -n 's|.*<image>.*/raw/main/\(docs/[^<]*\)</image>.*|\1|p' "$2/org.quorvi.Quorvi.metainfo.xml")
size=$(identify -format '%w %h' "$1/../$shot" 2>/dev/null)
read -r w h <<<"$size"
if [ -z "$shot" ] || [ -z "$size" ] || [ "$w" -lt 620 ] || [ $((w * 9)) -ne $((h * 16)) ]; then
  echo "FAIL: the screenshot '$shot' is '$size', not 16:9 and at least 620 px wide"
  status=1
fi
exit "$status"
