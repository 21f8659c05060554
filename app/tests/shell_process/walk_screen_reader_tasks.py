#!/usr/bin/env python3
"""Walks a running Glimmerpad through AT-SPI as a screen-reader user does:
the item menus of the sidebar at each width, the library window's search,
trash and restore. The first item of the selected work is a capture whose
note holds SEARCH.

usage: walk_screen_reader_tasks.py PID SECONDS SEARCH WIDTH...

For each WIDTH (the sidebar is resized to it with xdotool) prints

    <width> px: row menu by Press <n> of 5
    <width> px: row menu by the mouse: <what the button holds>
    <width> px: page menu by Press <n> of 5

where a menu counts when it is shown as its button's child with its entries
within a few seconds of the Press (then it is closed by Escape), and the
mouse line names the button's child while the menu the mouse opened is
shown. Then, in the library window opened from the sidebar's 메뉴:

    library row menu by the mouse: <what the button holds>
    search by setTextContents: <the first result row that reads SEARCH>
    trash: <the trash list's rows, each with its children>
    restored: <the item list's rows>
    전달 by the mouse: <what the toolbar's 전달 holds>

and then the works and projects are organised through their rows' menus,
each opened by ShowMenu and its entry found under the row and run by Press,
each sheet's field set by setTextContents and its button pressed, a line
for each step with the titles of the list's rows in order (a work's row reads
its title, then its date):

    works: <titles>                 after 새 작업 in 직접 정한 순서
    moved up: <titles>              the second work's 위로 이동
    pinned: <titles>                the second work's 목록 위에 고정
    renamed by <field>: <titles>    the work's 이름 바꾸기 in its sheet
    deleted: <titles>               the work's 작업 삭제… confirmed
    added by <field>: <titles>      a project by 프로젝트 추가's sheet
    renamed by <field>: <titles>    the project's 이름 바꾸기…
    deleted: <titles>               the project's 프로젝트 삭제… confirmed

Exits 0 when the walk ends, 1 when a step is not reached by the deadline
(stderr names the step and lists what the application shows)."""

import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_tree import application, children, describe, dump, find, showing  # noqa: E402

PANEL = "글리머패드 사이드바"
MENU_ENTRY = "공유 설명 복사"
TRIALS = 5


def element(role, name):
    return lambda a: a.getRoleName() == role and a.name == name and showing(a)


def poll(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            result = condition()
            if result:
                return result
        except Exception:  # the application may be rebuilding that part of its tree
            pass
        time.sleep(0.1)
    return None


class Walk:
    def __init__(self, pid, seconds):
        self.pid = pid
        self.deadline = time.monotonic() + seconds
        self.app = None

    def step(self, what, condition):
        result = poll(condition, self.deadline - time.monotonic())
        if result:
            return result
        print("FAILED at step: %s" % what, file=sys.stderr)
        if self.app is not None:
            print("\n".join(dump(self.app)), file=sys.stderr)
        sys.exit(1)

    def within(self, what, scope, test):
        return self.step(what, lambda: find(scope, test))

    def act(self, accessible, name):
        action = accessible.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        if name not in offered:
            print("no action %s on %s (offered %s)" % (name, describe(accessible), offered), file=sys.stderr)
            sys.exit(1)
        action.doAction(offered.index(name))


def menu_entry(button, entry=MENU_ENTRY):
    return find(button, lambda a: a.getRoleName() == "menu item" and a.name == entry)


def close_menu(button):
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    return poll(lambda: not children(button), 5) is not None


def press_menu(walk, what, find_button):
    """Opens the menu of the button `find_button` gives by Press, TRIALS
    times; how many times it was shown as the button's child."""
    opened = 0
    for trial in range(TRIALS):
        button = walk.step(what, find_button)
        walk.act(button, "Press")
        if poll(lambda: menu_entry(button), 5):
            opened += 1
        else:
            print("%s: no menu at trial %d; the button holds %d children" % (what, trial + 1, button.childCount),
                  file=sys.stderr)
        close_menu(button)
    return opened


def click_menu(walk, what, find_button, entry=MENU_ENTRY):
    """Opens the menu of a button with the mouse; what the button holds then."""
    button = walk.step(what, find_button)
    x, y, width, height = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"], check=True)
    held = poll(lambda: menu_entry(button, entry) and children(button), 5)
    read = ", ".join(describe(child) for child in held) if held else "nothing"
    if held and menu_entry(button, entry):
        read += " with " + entry
    close_menu(button)
    return read


def enabled(accessible):
    return accessible.getState().contains(pyatspi.STATE_ENABLED)


def titles(lst):
    # A row's title: a work's row reads "<title>, 수정 <date>".
    return ", ".join(row.name.split(", 수정 ")[0] for row in children(lst))


def named(title):
    # The row of `title` among `rows`: a work's row reads "<title>, 수정 <date>".
    return lambda rows: next((r for r in rows if r.name.split(", 수정 ")[0] == title), None)


def second(rows):
    return rows[1] if len(rows) > 1 else None


class Organiser:
    """Organises the library window's works and projects through their rows'
    menus and the sheets those open, by AT-SPI alone."""

    def __init__(self, walk, window):
        self.walk = walk
        self.window = window

    def list(self, name):
        return self.walk.within(name, self.window, element("list", name))

    def run_row_menu(self, list_name, pick, entry):
        """Opens by ShowMenu the menu of the row `pick` chooses among the
        list's rows and runs its `entry`, found by walking down from the row."""
        row = self.walk.step("a row of " + list_name, lambda: pick(children(self.list(list_name))))
        self.walk.act(row, "ShowMenu")
        item = self.walk.step("%s's %s" % (list_name, entry), lambda: menu_entry(row, entry))
        self.walk.step(entry + " enabled", lambda: enabled(item))
        self.walk.act(item, "Press")
        # The row itself may have been read anew (the list reordered).
        self.walk.step("the menu under the row closed", lambda: not find(
            self.list(list_name), lambda a: a.getRoleName() == "menu item" and a.name == entry))

    def answer(self, button, field=None, text=None):
        """In the window holding `button`, sets the field named `field` and
        presses `button` once it takes a press; the field as read."""
        sheet = self.walk.step("the window with " + button, lambda: self.window_with(button))
        read = ""
        if field is not None:
            edit = self.walk.within("the field " + field, sheet,
                                    lambda a: a.getRoleName() == "text" and a.name == field and showing(a))
            edit.queryEditableText().setTextContents(text)
            read = describe(edit)
        press = self.walk.within(button, sheet, element("push button", button))
        self.walk.step(button + " enabled", lambda: enabled(press))
        self.walk.act(press, "Press")
        self.walk.step("the window with %s closed" % button, lambda: not self.window_with(button))
        return read

    def window_with(self, button):
        return next((w for w in children(self.walk.app) if w is not None and w.name != PANEL and
                     find(w, element("push button", button))), None)

    def titles_after(self, list_name, before):
        """The titles of the list's rows once they differ from `before`."""
        return self.walk.step(list_name + " changed",
                              lambda: (lambda t: t if t != before else None)(titles(self.list(list_name))))


def organise_library(walk, window):
    o = Organiser(walk, window)
    works, projects = "작업 목록", "프로젝트 목록"
    work_sort = walk.within("작업 정렬", window, element("push button", "작업 정렬"))
    walk.act(work_sort, "Press")
    walk.act(walk.step("작업 정렬's 직접 정한 순서", lambda: menu_entry(work_sort, "직접 정한 순서")), "Press")
    shown = titles(o.list(works))
    walk.act(walk.within("새 작업", window, element("push button", "새 작업")), "Press")
    shown = o.titles_after(works, shown)
    print("works: " + shown)
    o.run_row_menu(works, second, "위로 이동")
    shown = o.titles_after(works, shown)
    print("moved up: " + shown)
    o.run_row_menu(works, second, "목록 위에 고정")
    shown = o.titles_after(works, shown)
    print("pinned: " + shown)
    o.run_row_menu(works, named("새 작업"), "이름 바꾸기")
    field = o.answer("저장", "작업 이름", "고친 작업")
    shown = o.titles_after(works, shown)
    print("renamed by %s: %s" % (field, shown))
    o.run_row_menu(works, named("고친 작업"), "작업 삭제…")
    o.answer("작업 삭제")
    print("deleted: " + o.titles_after(works, shown))

    shown = titles(o.list(projects))
    walk.act(walk.within("프로젝트 추가", window, element("push button", "프로젝트 추가")), "Press")
    field = o.answer("추가", "프로젝트 이름", "새 묶음")
    shown = o.titles_after(projects, shown)
    print("added by %s: %s" % (field, shown))
    o.run_row_menu(projects, named("새 묶음"), "이름 바꾸기…")
    field = o.answer("저장", "프로젝트 이름", "다른 묶음")
    shown = o.titles_after(projects, shown)
    print("renamed by %s: %s" % (field, shown))
    o.run_row_menu(projects, named("다른 묶음"), "프로젝트 삭제…")
    o.answer("프로젝트 삭제")
    print("deleted: " + o.titles_after(projects, shown))


def sidebar_at(walk, panel, width):
    window = subprocess.run(["xdotool", "search", "--name", "^%s$" % PANEL], capture_output=True, text=True,
                            check=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowsize", window, str(width), "700"], check=True)
    walk.step("the sidebar %d px wide" % width,
              lambda: panel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[2] == width)

    def row_menu():
        return find(panel, element("push button", "1번 항목 메뉴"))

    print("%d px: row menu by Press %d of %d" % (width, press_menu(walk, "the row's 1번 항목 메뉴", row_menu), TRIALS))
    print("%d px: row menu by the mouse: %s" % (width, click_menu(walk, "the row's 1번 항목 메뉴", row_menu)))
    walk.act(walk.within("1번 캡처 상세 열기", panel, element("push button", "1번 캡처 상세 열기")), "Press")
    walk.within("the page's 목록", panel, element("push button", "목록"))
    page = press_menu(walk, "the page's 1번 항목 메뉴", row_menu)
    print("%d px: page menu by Press %d of %d" % (width, page, TRIALS))
    walk.act(walk.within("the page's 목록", panel, element("push button", "목록")), "Press")
    walk.within("the list again", panel, element("push button", "1번 캡처 상세 열기"))


def library(walk, panel, search):
    menu = walk.within("메뉴", panel, element("push button", "메뉴"))
    walk.act(menu, "Press")
    walk.act(walk.within("메뉴's 보관함 열기", menu, lambda a: a.getRoleName() == "menu item" and
                         a.name == "보관함 열기"), "Press")
    window = walk.step("the library window", lambda: next(
        (w for w in children(walk.app) if w is not None and w.name != PANEL and
         find(w, element("list", "항목 목록"))), None))

    def items():
        return find(window, element("list", "항목 목록"))

    def organise():
        return find(window, element("push button", "항목 정리"))

    print("library row menu by the mouse: " + click_menu(walk, "the row's 항목 정리", organise))

    field = walk.within("the search field", window, lambda a: a.name == "검색" and a.getRoleName() == "text")
    field.queryEditableText().setTextContents(search)
    results = walk.within("the search results", window, element("list", "검색 결과"))
    hit = walk.step("a result that reads " + search,
                    lambda: next((row for row in children(results) if search in row.name), None))
    print("search by setTextContents: " + describe(hit))
    field.queryEditableText().setTextContents("")
    walk.step("the items again", items)

    # The capture to the trash from its row's menu, and back by its 복원.
    walk.act(walk.step("항목 정리", organise), "Press")
    walk.act(walk.within("항목 정리's 휴지통으로", walk.step("항목 정리", organise),
                         lambda a: a.getRoleName() == "menu item" and a.name == "휴지통으로"), "Press")
    walk.step("the items list emptied", lambda: not items() or not children(items()))
    walk.act(walk.within("휴지통", window, element("push button", "휴지통")), "Press")
    trash = walk.within("the trash list", window, lambda a: element("list", "휴지통 목록")(a) and
                        any(find(row, element("push button", "복원")) for row in children(a)))
    print("trash: " + " / ".join(describe(row) + " [" + ", ".join(describe(c) for c in children(row)) + "]"
                                 for row in children(trash)))
    restore = walk.within("복원", trash, element("push button", "복원"))
    walk.act(restore, "Press")
    listed = walk.step("the restored item listed", lambda: items() and children(items()))
    print("restored: " + " / ".join(describe(row) for row in listed))

    print("전달 by the mouse: " + click_menu(walk, "the toolbar's 전달",
                                               lambda: find(window, element("push button", "전달")),
                                               "MD 체크리스트로 전달"))
    organise_library(walk, window)


def main():
    pid, seconds, search = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    walk = Walk(pid, seconds)
    walk.app = walk.step("the application on the bus", lambda: application(pid))
    panel = walk.step("the sidebar", lambda: next(
        (w for w in children(walk.app) if w is not None and w.name == PANEL), None))
    for width in sys.argv[4:]:
        sidebar_at(walk, panel, int(width))
    library(walk, panel, search)
    return 0


if __name__ == "__main__":
    sys.exit(main())
