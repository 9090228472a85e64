#!/usr/bin/python3
# Prints, as one JSON array, every object that screen readers see in the
# windows of one running application (found by name on the accessibility bus):
# its window, role, name, whether it is showing, focusable, and its actions.
# Exits 3 when the application is not (yet) on the bus, or when an object went
# away while it was read (a window still changing): ask again.
import json
import sys

import pyatspi
from gi.repository import GLib


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def walk(node, window, out):
    states = node.getState()
    out.append({
        "window": window,
        "role": node.getRoleName(),
        "name": node.name or "",
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "actions": actions_of(node),
    })
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, window, out)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None or application.name != wanted:
            continue
        out = []
        try:
            for j in range(application.childCount):
                window = application.getChildAtIndex(j)
                if window is not None:
                    walk(window, window.name or "", out)
        except GLib.GError:
            return 3
        json.dump(out, sys.stdout, ensure_ascii=False)
        return 0
    return 3


sys.exit(main())
