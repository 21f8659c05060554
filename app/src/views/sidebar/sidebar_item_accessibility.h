#pragma once

namespace glimmerpad {

class NotebookModel;
class SidebarItemStack;

// The item stack's rows to assistive technology: each row a list item named
// "N번 캡처, <the note's first line>" (or "메모", the line cut at
// kSpokenFirstLineLength), with its done toggle (a button "N번 항목
// 완료", checked once the item is done), its open-detail button ("N번 캡처 상세 열기") and its menu button
// ("N번 항목 메뉴"); their actions do what a click does. N is the item's
// stored position + 1. Called once by the stack's constructor.
void installSidebarItemAccessibility(SidebarItemStack& stack, NotebookModel& model);

}  // namespace glimmerpad
