#!/usr/bin/env python3
"""Reads the rows of a running Glimmerpad's item list through AT-SPI, the way a
screen reader does, and prints the list's subtree, one element a line:

    <indent><role> | <name>[ | checked][ | actions: <names>][ | <states>]

usage: read_accessible_rows.py PID LIST_NAME ROWS SECONDS [--states] [--check NAME]

Waits (polling, up to SECONDS) until the process PID shows a list named
LIST_NAME with ROWS rows. With --check, runs the "Press" action of the
element named NAME and waits until it reads as checked. Exits 0 when done,
1 at the deadline (printing what it last saw on stderr)."""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children, clear  # noqa: E402


def find(accessible, role, name, depth=0):
    if accessible is None or depth > 40:
        return None
    if accessible.getRoleName() == role and accessible.name == name:
        return accessible
    for child in children(accessible):
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def describe(accessible, depth, states):
    line = "  " * depth + accessible.getRoleName() + " | " + accessible.name
    if checked(accessible):
        line += " | checked"
    names = actions(accessible)
    if names:
        line += " | actions: " + ", ".join(names)
    if states:
        line += " | " + ", ".join(sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()))
    return line


def dump(accessible, depth, states):
    lines = [describe(accessible, depth, states)]
    for child in children(accessible):
        lines.extend(dump(child, depth + 1, states))
    return lines


def wait_for(condition, deadline):
    while time.monotonic() < deadline:
        try:
            result = condition()
            if result:
                return result
        except Exception:  # the application may still be building its tree
            pass
        time.sleep(0.1)
    return None


def main():
    pid, list_name, rows, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    states = "--states" in sys.argv
    toggle = sys.argv[sys.argv.index("--check") + 1] if "--check" in sys.argv else None
    deadline = time.monotonic() + seconds

    def the_list():
        app = application(pid)
        found = find(app, "list", list_name) if app is not None else None
        return found if found is not None and len(children(found)) == rows else None

    found = wait_for(the_list, deadline)
    if found is None:
        app = application(pid)
        print("no list %r with %d rows; the application: %s" % (list_name, rows, app), file=sys.stderr)
        if app is not None:
            print("\n".join(dump(app, 0, False)), file=sys.stderr)
        return 1

    if toggle is not None:
        target = None
        for row in children(found):
            for control in children(row):
                if control.name == toggle:
                    target = control
        if target is None:
            print("no element %r" % toggle, file=sys.stderr)
            return 1
        action = target.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        action.doAction(names.index("Press"))
        if not wait_for(lambda: (clear(target), checked(target))[1], deadline):
            print("%r never read as checked" % toggle, file=sys.stderr)
            return 1

    print("\n".join(dump(found, 0, states)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
