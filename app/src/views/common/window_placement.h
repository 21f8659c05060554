#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QWidget;

namespace glimmerpad {

// Where a window goes so that the sidebar panel does not cover it.
struct ClearPlacement {
    QRect window;
    // Where the panel steps aside to, when the window fits only so.
    std::optional<QRect> panel;
};

// `window` (its frame's origin and its size) as it is when it does not meet
// `panel`. Otherwise beside the panel, in the wider of the free bands left
// and right of it within `available` (12-pixel margins), shrunk to the band
// but never below `minimum`; when neither band holds it, the panel steps to
// the nearer edge of `available` and the window goes beside it there; when
// even that fails, the window stays as it is.
ClearPlacement placeClearOfPanel(const QRect& available, const QRect& panel, const QRect& window,
                                 const QSize& minimum);

// Where the sidebar panel goes instead of `panel` (within `available`) so
// that it does not cover the shown windows `windows` (their frames, the one
// the person works in first) nor the shown pinned images `pins`: `panel` when
// it covers none; else beside one of those it covers (in the wider free band,
// as placeClearOfPanel puts a window beside the panel) where it covers none;
// else the place nearest `panel`, against an edge of `available` (12-pixel
// margins) or of a frame, that covers none; else beside the first window
// alone when that one is covered. A pin is never covered where some place
// within `available` leaves every pin in sight: failing all of the above,
// the nearest such place. Else `panel`. The panel keeps its size.
QRect placePanelClearOfWindows(const QRect& available, const QRect& panel, const std::vector<QRect>& windows,
                               const std::vector<QRect>& pins = {});

// The frames of the person's shown windows (isPersonWindow), the active one
// first.
std::vector<QRect> shownPersonWindowFrames();

// The sidebar panel while it is shown; none otherwise.
QWidget* shownSidebarPanel();

// Moves `window` (a top-level widget) clear of the shown sidebar panel, as
// placeClearOfPanel says; nothing without a shown panel, or for the panel.
void keepClearOfSidebar(QWidget& window);

// Whether `window` is one a person opens to read or work in: a top-level
// window or dialog, not a menu, tooltip, floating tool panel, splash screen
// or frameless overlay.
bool isPersonWindow(const QWidget& window);

// Raises the shown dialogs that belong to `window` (its sheets and alerts)
// above it, and gives the focus to the last of them; false when it has none.
// A dialog opened while its window was hidden stays below the window once
// the window is shown and raised: this puts it back on top. From then on,
// whenever the window is given the focus while a dialog of it is shown, the
// dialog takes it.
bool raiseDialogsOf(QWidget& window);

// Installed on the application: every person's window is placed clear of the
// sidebar panel as it is shown. A dialog that Qt would centre on its parent
// is centred there first, then moved clear.
class SidebarClearance : public QObject {
    Q_OBJECT

public:
    explicit SidebarClearance(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace glimmerpad
