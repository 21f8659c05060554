#pragma once

class QWidget;

namespace glimmerpad {

// Qt tells assistive technology that a top-level window made from a plain
// QWidget (the sidebar panel, the settings and pinned-image windows, the
// capture panels) is a "filler", which screen readers pass over. From this
// call on, every such window of ours reads as a window named by its title
// (dialogs and main windows keep their own roles). Call it once before the
// first window is shown; later calls change nothing. GUI thread.
void exposeOwnWindowsAsWindows();

// Assistive technology passes over `widget`, a mark that only decorates (a
// symbol beside a heading or a result): it reads as an unnamed filler rather
// than as a label whose name is the symbol. Call it before the widget is
// first shown. GUI thread.
void markDecorative(QWidget& widget);

}  // namespace glimmerpad
