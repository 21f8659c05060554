#pragma once

class QListView;

namespace glimmerpad {

class CaptureRowDelegate;
class NotebookModel;

// The library's capture rows to assistive technology: each row a list item
// named "N번 캡처, <the note's first line>" (or "메모", the line cut at
// kSpokenFirstLineLength) and described by its writing state, with
// the header's buttons ("공유 설명 확인", "이미지 편집", "작성 완료"/"저장됨",
// the menu button "항목 정리"), the attach buttons of a note without an image,
// the note ("N번 항목 설명", a text) and the drag handle ("공유 이미지 드래그",
// whose press saves the image as a click does). N is the item's stored
// position + 1. `list` shows a CaptureItemsModel through `delegate`.
void installCaptureRowAccessibility(QListView& list, CaptureRowDelegate& delegate, NotebookModel& model);

}  // namespace glimmerpad
