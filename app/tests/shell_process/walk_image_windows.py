#!/usr/bin/env python3
"""Opens a running Glimmerpad's image editor through AT-SPI alone, as a
screen-reader user does (the sidebar's "1번 항목 메뉴", whose first entry is
"이미지 편집", chosen by keyboard), and
reads how its parts present themselves.

usage: walk_image_windows.py PID SECONDS

Prints, one a line, <role> | <name> of the editor's image, then of each of
its drop-downs in reading order.

Each step is told on stderr with the seconds it took. Exits 0 when the walk
ends, 1 when a step is not reached by the deadline: stderr then names the step
and lists the application's windows with what they hold."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children  # noqa: E402


def find(accessible, test, depth=0):
    if accessible is None or depth > 40:
        return None
    if test(accessible):
        return accessible
    for child in children(accessible):
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def find_all(accessible, test, depth=0):
    if accessible is None or depth > 40:
        return []
    found = [accessible] if test(accessible) else []
    for child in children(accessible):
        found.extend(find_all(child, test, depth + 1))
    return found


def element(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


def describe(accessible):
    return accessible.getRoleName() + " | " + accessible.name


def dump(accessible, depth=0, limit=8):
    try:
        lines = ["  " * depth + describe(accessible)]
        if depth < limit:
            for child in children(accessible):
                lines.extend(dump(child, depth + 1, limit))
        return lines
    except Exception as error:  # a part that went away while it was read
        return ["  " * depth + "(unreadable: %s)" % error]


class Walk:
    def __init__(self, pid, seconds):
        self.pid = pid
        self.deadline = time.monotonic() + seconds
        self.app = None

    def step(self, what, condition):
        """Waits for `condition` to hold; its result. Fails the walk, naming
        `what`, at the deadline."""
        began = time.monotonic()
        error = None
        while time.monotonic() < self.deadline:
            try:
                result = condition()
                if result:
                    print("reached: %s (%.1f s)" % (what, time.monotonic() - began), file=sys.stderr)
                    return result
            except Exception as failure:  # the application may be rebuilding that part of its tree
                error = failure
            time.sleep(0.1)
        print("FAILED at step: %s (last error: %s)" % (what, error), file=sys.stderr)
        if self.app is not None:
            print("the application's windows:", file=sys.stderr)
            print("\n".join(dump(self.app)), file=sys.stderr)
        sys.exit(1)

    def window(self, what, role, name):
        """The application's top-level window `name`."""
        return self.step(what, lambda: next((w for w in children(self.app)
                                             if w is not None and w.getRoleName() == role and w.name == name), None))

    def within(self, what, scope, test):
        return self.step(what, lambda: find(scope, test))

    def act(self, what, accessible, *names):
        """Runs the first of the actions `names` that `accessible` offers."""
        action = accessible.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        name = next((n for n in names if n in offered), None)
        if name is None:
            print("FAILED at step: %s (no action %s, offered %s)" % (what, names, offered), file=sys.stderr)
            sys.exit(1)
        try:
            action.doAction(offered.index(name))
        except Exception as error:
            # A tool button's menu runs its own event loop until it closes,
            # so the reply to the action comes late: the menu is open anyway.
            print("%s: no reply yet (%s)" % (what, error), file=sys.stderr)
        print("done: " + what, file=sys.stderr)

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                               capture_output=True, text=True)
        return set(found.stdout.split())

    def choose_first(self, what, button):
        """Opens the menu of `button` and runs its first entry by keyboard, as
        a screen-reader user does: a popup menu is no part of the tree, its
        entries are read as the keyboard reaches them."""
        before = self.visible_windows()
        self.act("open " + what, button, "ShowMenu", "Press")
        self.step(what + " shown", lambda: self.visible_windows() - before)
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True)


def main():
    walk = Walk(int(sys.argv[1]), float(sys.argv[2]))
    walk.app = walk.step("the application on the bus", lambda: application(walk.pid))

    panel = walk.window("the sidebar", "frame", "글리머패드 사이드바")
    walk.choose_first("the row's 1번 항목 메뉴 (이미지 편집 first)",
                      walk.within("1번 항목 메뉴", panel, element("push button", "1번 항목 메뉴")))
    editor = walk.step("the editor's window", lambda: next(
        (w for w in children(walk.app) if w is not None and find(w, lambda a: a.name == "주석 편집 이미지")), None))
    print(describe(walk.within("the editor's image", editor, lambda a: a.name == "주석 편집 이미지")))
    for box in walk.step("the editor's drop-downs",
                         lambda: find_all(editor, lambda a: a.getRoleName() == "combo box")):
        print(describe(box))
    return 0


if __name__ == "__main__":
    sys.exit(main())
