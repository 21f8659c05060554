#!/usr/bin/env python3
"""Reads the text a running application holds in its focused text field
through AT-SPI, the way a screen reader does, and prints it (committed text:
what an input method still composes is not part of it).

usage: read_focused_text.py PID SECONDS

Waits (polling, up to SECONDS) until the process PID shows a focused editable
text. Exits 0 when it printed the text, 1 at the deadline."""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children  # noqa: E402

# Painted lists hold many rows and never the focused field of a toolbar.
SKIPPED_ROLES = {"list", "table", "tree", "tree table"}


def focused_field(accessible, depth=0):
    if accessible is None or depth > 40:
        return None
    state = accessible.getState()
    if state.contains(pyatspi.STATE_FOCUSED) and state.contains(pyatspi.STATE_EDITABLE):
        return accessible
    if accessible.getRoleName() in SKIPPED_ROLES:
        return None
    for child in children(accessible):
        found = focused_field(child, depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            field = focused_field(application(pid))
            if field is not None:
                text = field.queryText()
                sys.stdout.write(text.getText(0, text.characterCount))
                return 0
        except Exception:  # the application may still be building its tree
            pass
        time.sleep(0.1)
    print("no focused text field in process %d" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
