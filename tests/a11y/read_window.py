# SPDX-License-Identifier: MIT
"""Prints what a screen reader finds in quorvi's window over AT-SPI, one line a control:
role, name and description, tab-separated, in tree order."""
import sys
import time

import pyatspi


def shown(app):
    """Whether the application has a window on screen: its controls are made before it shows."""
    for child in app:
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            return True
    return False


def find_app(name, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name and shown(app):
                return app
        time.sleep(0.2)  # the poll's interval, within the bound
    return None


def walk(node, out):
    for child in node:
        if child is None:
            continue
        role = child.getRoleName()
        if role in ("list", "combo box", "push button", "label"):
            out.append(f"{role}\t{child.name}\t{child.description}")
        if role not in ("combo box", "list"):  # their entries are not controls
            walk(child, out)


app = find_app(sys.argv[1], 20)
if app is None:
    sys.exit("no application of that name with a window shown on the accessibility bus")
lines = []
walk(app, lines)
print("\n".join(lines))
