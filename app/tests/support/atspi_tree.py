"""Walking a running application's accessibility tree over AT-SPI, as a screen
reader does: shared by the test readers that poll it."""

import pyatspi


def clear(accessible):
    # The client library caches what it read; a polling reader wants it fresh.
    clear_cache = getattr(accessible, "clear_cache", None)
    if clear_cache:
        clear_cache()


def children(accessible):
    clear(accessible)
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def application(pid):
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(accessible, test, depth=0):
    # The first element, depth first, that passes `test`.
    if accessible is None or depth > 40:
        return None
    if test(accessible):
        return accessible
    for child in children(accessible):
        found = find(child, test, depth + 1)
        if found is not None:
            return found
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def describe(accessible):
    return accessible.getRoleName() + " | " + accessible.name


def dump(accessible, depth=0, limit=10):
    # The tree as lines, for a step that failed to say what it saw.
    try:
        lines = ["  " * depth + describe(accessible)]
        if depth < limit:
            for child in children(accessible):
                lines.extend(dump(child, depth + 1, limit))
        return lines
    except Exception as error:  # a part that went away while it was read
        return ["  " * depth + "(unreadable: %s)" % error]
