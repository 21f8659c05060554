#pragma once

class QMessageBox;

namespace glimmerpad {

// Widens `box` so that the window manager's title bar has room for the whole
// window title beside its buttons: a message box sizes itself to its text and
// would leave its title cut off. Setting the box's texts lays it out anew and
// drops the room made here: call it after them.
void keepTitleWhole(QMessageBox& box);

}  // namespace glimmerpad
