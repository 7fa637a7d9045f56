# SPDX-License-Identifier: MIT
# Sourced: DIST, this machine's Debian release, and APT_SOURCES, the sources.list lines of
# the archive its apt uses for that release (main, updates, security), for a new system
# made by mmdebstrap to install from the same place.
# shellcheck shell=bash
DIST=$(. /etc/os-release && echo "$VERSION_CODENAME")
APT_SOURCES=()
while read -r site release; do
  APT_SOURCES+=("deb $site $release main")
done < <(apt-get indextargets --format '$(SITE) $(RELEASE) $(COMPONENT) $(TARGET_OF)' 2>/dev/null |
  awk -v d="$DIST" '$3 == "main" && $4 == "deb" && ($2 == d || $2 == d "-updates" || $2 == d "-security") { print $1, $2 }' |
  sort -u)
if [ ${#APT_SOURCES[@]} -eq 0 ]; then
  echo "FAIL: apt has no source of $DIST's main (apt-get update first)" >&2
  exit 1
fi
