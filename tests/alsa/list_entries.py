# SPDX-License-Identifier: MIT
"""Prints the entries of quorvi's device list as a screen reader reads them, one a line."""
import sys
import time

import pyatspi


def find(node, role):
    for child in node:
        if child is None:
            continue
        if child.getRoleName() == role:
            return child
        found = find(child, role)
        if found is not None:
            return found
    return None


# Under emulation the program may take many seconds to appear on the bus.
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == sys.argv[1]]
    lst = find(apps[0], "list") if apps else None
    if lst is not None and lst.childCount > 0:
        print("\n".join(item.name for item in lst))
        sys.exit(0)
    time.sleep(0.2)
sys.exit("no device list on the accessibility bus")
