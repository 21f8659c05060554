#pragma once

#include <QAccessible>

class QComboBox;
class QWidget;

namespace glimmerpad {

// Qt tells assistive technology that a top-level window made from a plain
// QWidget (the sidebar panel, the settings and pinned-image windows, the
// capture panels) is a "filler", which screen readers pass over. From this
// call on, every such window of ours reads as a window named by its title
// (dialogs and main windows keep their own roles). Call it once before the
// first window is shown; later calls change nothing. GUI thread.
//
// From the first call of any function here on, a tool button that opens its
// menu at once when pressed (QToolButton::InstantPopup), or whose default
// action holds the menu, opens it by its "Press" and "ShowMenu" actions too
// (Qt's own "ShowMenu" does nothing for the first), holds the menu as its
// child while it is shown, however it was opened, and an entry run by
// assistive technology closes the menu as a click does.
void exposeOwnWindowsAsWindows();

// Assistive technology passes over `widget`, a mark that only decorates (a
// symbol beside a heading or a result): it reads as an unnamed filler rather
// than as a label whose name is the symbol. Call it before the widget is
// first shown. GUI thread.
void markDecorative(QWidget& widget);

// Assistive technology reads `widget` with `role` instead of the role of its
// Qt class: a picture a widget of ours paints reads as QAccessible::Graphic
// (an image), a row of page buttons as QAccessible::PageTabList. A button
// given QAccessible::PageTab reads as a page tab, selected while it is
// checked (not as a check box), named by its text, and pressed by its action.
// Call it before the widget is first shown. GUI thread.
void exposeWithRole(QWidget& widget, QAccessible::Role role);

// Assistive technology reads the drop-down `box` (not editable) by its
// accessible name, its chosen entry as its value: on Linux Qt names a drop-down
// by its chosen entry, so that a screen reader would say "펜" where the
// control is "도구". It holds its list as its child while the list is shown
// (closed, its entries would still read as shown) and opens it with its
// "ShowMenu" and "Press" actions. Call it before the box is first shown.
// GUI thread.
void nameDropDown(QComboBox& box);

}  // namespace glimmerpad
