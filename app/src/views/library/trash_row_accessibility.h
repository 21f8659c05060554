#pragma once

class QListView;

namespace glimmerpad {

// The trash's rows to assistive technology: each row a list item named by
// its text (its lines joined by ", "), with the buttons laid over it ("복원",
// "작업 복원", "프로젝트 복원", a slot's release) as its children, named by
// their accessible names and pressed by "Press" as a click does. `list`
// shows the rows, each keyed by its data in `keyRole`, a row's buttons in
// the widget set on its index. GUI thread; call it before assistive
// technology first asks for the list.
void installTrashRowAccessibility(QListView& list, int keyRole);

}  // namespace glimmerpad
