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
