#pragma once

class QWindow;

namespace glimmerpad {

// Marks a floating panel, before it is first shown, as sticky on every
// desktop, kept above other windows and left out of the task bar and pager
// (_NET_WM_DESKTOP 0xFFFFFFFF and _NET_WM_STATE). Nothing off X11.
void markFloatingPanel(QWindow& window);

}  // namespace glimmerpad
