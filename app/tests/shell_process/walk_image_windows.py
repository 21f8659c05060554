#!/usr/bin/env python3
"""Opens a running Glimmerpad's image windows through AT-SPI alone, as a
screen-reader user does, and reads how their parts present themselves.

usage: walk_image_windows.py PID SECONDS [editor|pin]

editor (the default): opens the first row's "1번 항목 메뉴" and finds its
"이미지 편집" by walking down from the button, closes it, opens the first
item's page and, from the page's own "1번 항목 메뉴", runs "이미지 편집" over
AT-SPI alone. Prints, one a line, <role> | <name> | actions: <names> of the
page's menu button, then <role> | <name> of the editor's image, then of each
of its drop-downs in reading order; then, for each drop-down opened by
ShowMenu and closed by Escape,

    <name>: entries shown, <n> after Escape

where <n> counts the entries under it that still read as shown.

pin: opens the sidebar's "작업 메뉴" and reads it, opens the library window
from the sidebar's "메뉴" (its entry run over AT-SPI), pins the first capture
from its row's menu (the entry found by walking down from the row's button and
run over AT-SPI) and prints <role> | <name> of the pinned image's window, then
<role> (<role as named by the application>) | <name> of its resize grip.

Each step is told on stderr with the seconds it took. Exits 0 when the walk
ends, 1 when a step is not reached by the deadline: stderr then names the step
and lists the application's windows with what they hold."""

import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children, describe, dump, find, showing  # noqa: E402


def find_all(accessible, test, depth=0):
    if accessible is None or depth > 40:
        return []
    found = [accessible] if test(accessible) else []
    for child in children(accessible):
        found.extend(find_all(child, test, depth + 1))
    return found


def element(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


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

    def actions(self, accessible):
        action = accessible.queryAction()
        return [action.getName(i) for i in range(action.nActions)]


def walk_to_editor(walk, panel):
    # The row's menu: its entries are the button's children while it is shown.
    row_menu = walk.within("the row's 1번 항목 메뉴", panel, element("push button", "1번 항목 메뉴"))
    walk.act("open the row's 1번 항목 메뉴", row_menu, "Press")
    walk.within("the row's menu's 이미지 편집", row_menu, element("menu item", "이미지 편집"))
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    walk.step("the row's menu closed", lambda: not children(row_menu))

    # The item's page, and the menu button at its top right.
    walk.act("open the item's page", walk.within("1번 캡처 상세 열기", panel,
                                                element("push button", "1번 캡처 상세 열기")), "Press")
    page_menu = walk.within("the page's 1번 항목 메뉴", panel,
                            lambda a: element("push button", "1번 항목 메뉴")(a) and showing(a))
    print(describe(page_menu) + " | actions: " + ", ".join(walk.actions(page_menu)))
    walk.act("open the page's 1번 항목 메뉴", page_menu, "Press")
    walk.act("run 이미지 편집", walk.within("the page's menu's 이미지 편집", page_menu,
                                          element("menu item", "이미지 편집")), "Press")
    editor = walk.step("the editor's window", lambda: next(
        (w for w in children(walk.app) if w is not None and find(w, lambda a: a.name == "주석 편집 이미지")), None))
    print(describe(walk.within("the editor's image", editor, lambda a: a.name == "주석 편집 이미지")))
    boxes = walk.step("the editor's drop-downs", lambda: find_all(editor, lambda a: a.getRoleName() == "combo box"))
    for box in boxes:
        print(describe(box))

    def entries_shown(box):
        return len(find_all(box, lambda a: a.getRoleName() == "list item" and showing(a)))

    for box in boxes:
        walk.act("open " + box.name, box, "ShowMenu")
        walk.step(box.name + "'s entries shown", lambda: entries_shown(box))
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        # A list that closed shows none; one read as shown still after a
        # while is counted.
        deadline = time.monotonic() + 3
        while entries_shown(box) and time.monotonic() < deadline:
            time.sleep(0.1)
        print("%s: entries shown, %d after Escape" % (box.name, entries_shown(box)))


def walk_to_pin(walk, panel):
    # The sidebar's menu buttons open their menus over AT-SPI: 작업 메뉴 by
    # ShowMenu (read, then closed by Escape), 메뉴 by Press, whose entry is run
    # over AT-SPI alone and closes the menu.
    work_menu = walk.within("작업 메뉴", panel, element("push button", "작업 메뉴"))
    walk.act("open 작업 메뉴", work_menu, "ShowMenu")
    walk.within("작업 메뉴's 보관함 열기", work_menu, element("menu item", "보관함 열기"))
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    walk.step("작업 메뉴 closed", lambda: not children(work_menu))
    menu = walk.within("메뉴", panel, element("push button", "메뉴"))
    walk.act("open 메뉴", menu, "Press")
    walk.act("run 보관함 열기", walk.within("메뉴's 보관함 열기", menu, element("menu item", "보관함 열기")), "Press")
    walk.step("메뉴 closed", lambda: not children(menu))

    # The library window's first capture, pinned from its row's menu.
    organise = walk.step("the library's 항목 정리", lambda: next(
        (found for w in children(walk.app) if w is not None and w.name != "글리머패드 사이드바"
         for found in [find(w, element("push button", "항목 정리"))] if found is not None), None))
    walk.act("open 항목 정리", organise, "ShowMenu")
    walk.act("run 화면에 고정", walk.within("항목 정리's 화면에 고정", organise, element("menu item", "화면에 고정")),
             "Press")
    walk.step("항목 정리's menu closed", lambda: not children(organise))

    pin = walk.window("the pinned image's window", "frame", "고정한 캡처")
    print(describe(pin))
    grip = walk.within("the pin's resize grip", pin, lambda a: a.name == "고정 이미지 크기 조절")
    # AT-SPI has no role for a grip: Qt sends "unknown" and names the role.
    print("%s (%s) | %s" % (grip.getRoleName(), grip.getLocalizedRoleName(), grip.name))


def main():
    walk = Walk(int(sys.argv[1]), float(sys.argv[2]))
    mode = sys.argv[3] if len(sys.argv) > 3 else "editor"
    walk.app = walk.step("the application on the bus", lambda: application(walk.pid))

    panel = walk.window("the sidebar", "frame", "글리머패드 사이드바")
    {"editor": walk_to_editor, "pin": walk_to_pin}[mode](walk, panel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
