# SPDX-License-Identifier: MIT
"""What a screen reader reads in quorvi: "list" prints the device list's entries, "box" the
texts of the box that is up, one a line.
usage: list_entries.py APP SECONDS list|box"""
import sys
import time

import pyatspi


def find(node, roles):
    for child in node:
        if child is None:
            continue
        if child.getRoleName() in roles:
            return child
        found = find(child, roles)
        if found is not None:
            return found
    return None


def labels(node, out):
    for child in node:
        if child is None:
            continue
        if child.getRoleName() == "label" and child.name:
            out.append(child.name)
        labels(child, out)
    return out


app_name, seconds, what = sys.argv[1], float(sys.argv[2]), sys.argv[3]
# Under emulation the program may take many seconds to appear on the bus.
end = time.monotonic() + seconds
while time.monotonic() < end:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == app_name]
    if apps and what == "list":
        lst = find(apps[0], ("list",))
        if lst is not None and lst.childCount > 0:
            print("\n".join(item.name for item in lst))
            sys.exit(0)
    elif apps:
        box = find(apps[0], ("dialog", "alert"))
        texts = labels(box, []) if box is not None else []
        if texts:
            print("\n".join(texts))
            sys.exit(0)
    time.sleep(0.2)
sys.exit(f"no {what} on the accessibility bus")
