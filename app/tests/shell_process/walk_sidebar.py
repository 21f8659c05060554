#!/usr/bin/env python3
"""Walks a running Glimmerpad's sidebar as a keyboard and screen-reader user
does, while another window has the focus: reads how the panel presents
itself, brings it forward by an accessible action on one of its controls,
presses "메모 추가", types TEXT and presses Ctrl+Return.

usage: walk_sidebar.py PID SECONDS TEXT

Prints, one a line, what it read before acting:

    <role> | <name>                       the panel's window
    <role> | 프로젝트 선택 | <description>  the project picker

then each step as it is reached. Exits 0 when the walk ends, 1 at the deadline
of a step (saying which on stderr)."""

import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children, find  # noqa: E402

PANEL = "글리머패드 사이드바"


def named(name):
    return lambda a: a.name == name


def has_state(accessible, state):
    return accessible.getState().contains(state)


def wait_for(what, condition, deadline):
    while time.monotonic() < deadline:
        try:
            result = condition()
            if result:
                return result
        except Exception:  # the application may be rebuilding that part of its tree
            pass
        time.sleep(0.1)
    print("never: " + what, file=sys.stderr)
    sys.exit(1)


def active_window_name():
    found = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True)
    return found.stdout.strip() if found.returncode == 0 else ""


def act(accessible, action_name):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index(action_name))


def main():
    pid, seconds, text = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    deadline = time.monotonic() + seconds

    app = wait_for("the application on the bus", lambda: application(pid), deadline)
    panel = wait_for("the panel", lambda: find(app, named(PANEL)), deadline)
    print(panel.getRoleName() + " | " + panel.name)
    picker = wait_for("the project picker", lambda: find(panel, named("프로젝트 선택")), deadline)
    print(picker.getRoleName() + " | " + picker.name + " | " + picker.description)

    other = active_window_name()
    if other == PANEL:
        print("the panel was active before the walk", file=sys.stderr)
        return 1
    print("active before: " + other)

    # An accessible action on a control brings the panel forward.
    add = wait_for("메모 추가", lambda: find(panel, lambda a: a.name == "메모 추가" and
                                         a.getRoleName() == "push button"), deadline)
    add.queryComponent().grabFocus()
    wait_for("the panel active after SetFocus", lambda: active_window_name() == PANEL, deadline)
    print("active after SetFocus: " + PANEL)

    act(add, "Press")
    wait_for("a focused note editor", lambda: find(panel, lambda a: has_state(a, pyatspi.STATE_FOCUSED) and
                                                  has_state(a, pyatspi.STATE_EDITABLE)), deadline)
    print("note editor focused")

    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    subprocess.run(["xdotool", "key", "ctrl+Return"], check=True)
    def listed():
        items = find(panel, lambda a: a.getRoleName() == "list" and a.name == "항목 목록")
        return (items is not None and has_state(items, pyatspi.STATE_SHOWING) and
                any(row.name.endswith(text) for row in children(items)))

    wait_for("the saved note on the list again", listed, deadline)
    print("saved and back on the list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
