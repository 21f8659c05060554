#include "views/common/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace glimmerpad {

namespace {

constexpr int margin = 12;

// The window in the wider band beside `panel` that holds it, if any.
std::optional<QRect> besidePanel(const QRect& available, const QRect& panel, const QRect& window,
                                 const QSize& minimum) {
    const QRect left(QPoint(available.left() + margin, available.top()),
                     QPoint(panel.left() - margin - 1, available.bottom()));
    const QRect right(QPoint(panel.right() + 1 + margin, available.top()),
                      QPoint(available.right() - margin, available.bottom()));
    const QRect bands[] = {left.width() >= right.width() ? left : right,
                           left.width() >= right.width() ? right : left};
    for (const QRect& band : bands) {
        const int width = std::min(window.width(), band.width());
        const int height = std::min(window.height(), available.height());
        if (width < minimum.width() || height < minimum.height()) continue;
        const int x = band.left() + (band.width() - width) / 2;
        const int y = std::clamp(window.top(), available.top(), available.bottom() + 1 - height);
        return QRect(x, y, width, height);
    }
    return std::nullopt;
}

bool isSidebarPanel(const QWidget& widget) { return widget.objectName() == QLatin1String("sidebarPanel"); }

}  // namespace

ClearPlacement placeClearOfPanel(const QRect& available, const QRect& panel, const QRect& window,
                                 const QSize& minimum) {
    if (!window.intersects(panel)) return {window, std::nullopt};
    if (const std::optional<QRect> beside = besidePanel(available, panel, window, minimum)) return {*beside, std::nullopt};
    QRect stepped = panel;
    if (panel.center().x() >= available.center().x()) {
        stepped.moveRight(available.right() - margin);
    } else {
        stepped.moveLeft(available.left() + margin);
    }
    if (const std::optional<QRect> beside = besidePanel(available, stepped, window, minimum)) return {*beside, stepped};
    return {window, std::nullopt};
}

namespace {

bool coversAny(const QRect& frame, const std::vector<QRect>& frames)
{
    return std::any_of(frames.begin(), frames.end(), [&frame](const QRect& other) { return other.intersects(frame); });
}

// The place of `panel`'s size within `available` (with margins) nearest
// `panel` that covers none of `frames`: its left edge against the margins or
// 12 pixels off a frame's side, its top likewise (or where the panel stands).
std::optional<QRect> nearestClearPlace(const QRect& available, const QRect& panel, const std::vector<QRect>& frames)
{
    const int minX = available.left() + margin;
    const int maxX = available.right() + 1 - margin - panel.width();
    const int minY = available.top() + margin;
    const int maxY = available.bottom() + 1 - margin - panel.height();
    if (maxX < minX || maxY < minY)
        return std::nullopt;
    std::vector<int> xs{panel.left(), minX, maxX};
    std::vector<int> ys{panel.top(), minY, maxY};
    for (const QRect& frame : frames) {
        xs.push_back(frame.left() - margin - panel.width());
        xs.push_back(frame.right() + 1 + margin);
        ys.push_back(frame.top() - margin - panel.height());
        ys.push_back(frame.bottom() + 1 + margin);
    }
    std::optional<QRect> best;
    qint64 bestDistance = 0;
    for (const int x : xs) {
        for (const int y : ys) {
            if (x < minX || x > maxX || y < minY || y > maxY)
                continue;
            const QRect place(QPoint(x, y), panel.size());
            if (coversAny(place, frames))
                continue;
            const qint64 dx = x - panel.left();
            const qint64 dy = y - panel.top();
            const qint64 distance = dx * dx + dy * dy;
            if (!best || distance < bestDistance) {
                best = place;
                bestDistance = distance;
            }
        }
    }
    return best;
}

// The panel placed clear of `windows` as far as the bands beside them allow.
QRect placeBesideWindows(const QRect& available, const QRect& panel, const std::vector<QRect>& windows)
{
    if (!coversAny(panel, windows))
        return panel;
    // Beside a window, as a window is put beside the panel, the window
    // standing where the panel would: a place the window itself would have to
    // leave is no place.
    const auto beside = [&](const QRect& window) -> std::optional<QRect> {
        const ClearPlacement placed = placeClearOfPanel(available, window, panel, panel.size());
        if (placed.panel || placed.window == panel) return std::nullopt;
        return placed.window;
    };
    for (const QRect& window : windows) {
        if (!window.intersects(panel)) continue;
        if (const std::optional<QRect> place = beside(window); place && !coversAny(*place, windows)) return *place;
    }
    if (const std::optional<QRect> place = nearestClearPlace(available, panel, windows)) return *place;
    if (!windows.empty() && windows.front().intersects(panel)) {
        if (const std::optional<QRect> place = beside(windows.front())) return *place;
    }
    return panel;
}

}  // namespace

QRect placePanelClearOfWindows(const QRect& available, const QRect& panel, const std::vector<QRect>& windows,
                               const std::vector<QRect>& pins)
{
    std::vector<QRect> all = windows;
    all.insert(all.end(), pins.begin(), pins.end());
    const QRect placed = placeBesideWindows(available, panel, all);
    if (!coversAny(placed, pins))
        return placed;
    // A pinned image was pinned to be seen: the panel may cover a window the
    // person can bring forward, never the pin, where there is room.
    return nearestClearPlace(available, panel, pins).value_or(placed);
}

std::vector<QRect> shownPersonWindowFrames() {
    std::vector<QRect> frames;
    QWidget* active = QApplication::activeWindow();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->isMinimized() || !isPersonWindow(*widget)) continue;
        if (widget == active) {
            frames.insert(frames.begin(), widget->frameGeometry());
        } else {
            frames.push_back(widget->frameGeometry());
        }
    }
    return frames;
}

QWidget* shownSidebarPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isSidebarPanel(*widget) && widget->isVisible()) return widget;
    }
    return nullptr;
}

void keepClearOfSidebar(QWidget& window) {
    QWidget* sidebar = shownSidebarPanel();
    if (!sidebar || sidebar == &window || !sidebar->screen()) return;
    const QRect available = sidebar->screen()->availableGeometry();
    // Its frame's origin (where move() puts it) and its own size (what
    // resize() sets).
    const QRect frame(window.pos(), window.size());
    const ClearPlacement placed = placeClearOfPanel(available, sidebar->frameGeometry(), frame, window.minimumSize());
    if (placed.window == frame) return;
    if (placed.panel) sidebar->move(placed.panel->topLeft());
    if (placed.window.size() != frame.size()) window.resize(placed.window.size());
    window.move(placed.window.topLeft());
}

bool isPersonWindow(const QWidget& window) {
    if (!window.isWindow() || isSidebarPanel(window) || qobject_cast<const QMenu*>(&window)) return false;
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        break;
    default:
        return false;
    }
    return !window.windowFlags().testFlag(Qt::FramelessWindowHint) &&
           !window.windowFlags().testFlag(Qt::BypassWindowManagerHint) &&
           !window.windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

namespace {

// The last shown dialog of `window` (depth first: a sheet's own alert comes
// after the sheet), if any.
QDialog* topDialogOf(QWidget& window) {
    QDialog* last = nullptr;
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        if (dialog->isWindow() && dialog->isVisible()) last = dialog;
    }
    return last;
}

// Kept on a window that has shown dialogs: the window manager may give the
// window the focus (as it maps it, or on a click) while a dialog of it waits;
// the dialog takes it then, above the window.
class DialogFocusKeeper : public QObject {
public:
    explicit DialogFocusKeeper(QWidget& window) : QObject(&window) {
        setObjectName(QStringLiteral("dialogFocusKeeper"));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched == parent()) {
            if (QDialog* dialog = topDialogOf(*static_cast<QWidget*>(watched))) {
                dialog->raise();
                dialog->activateWindow();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

bool raiseDialogsOf(QWidget& window) {
    QDialog* top = topDialogOf(window);
    if (!top) return false;
    for (QDialog* dialog : window.findChildren<QDialog*>()) {
        if (dialog->isWindow() && dialog->isVisible()) dialog->raise();
    }
    top->activateWindow();
    if (!window.findChild<QObject*>(QStringLiteral("dialogFocusKeeper"), Qt::FindDirectChildrenOnly))
        new DialogFocusKeeper(window);
    return true;
}

SidebarClearance::SidebarClearance(QObject* parent) : QObject(parent) {}

bool SidebarClearance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType() || event->spontaneous())
        return QObject::eventFilter(watched, event);
    auto* window = static_cast<QWidget*>(watched);
    if (!isPersonWindow(*window) || !shownSidebarPanel()) return QObject::eventFilter(watched, event);
    // A dialog is centred on its parent window by its own show event, which
    // comes after this one: centre it now, as it would be, so that moving it
    // clear is not undone.
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog && !dialog->testAttribute(Qt::WA_Moved)) {
        QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        QRect around;
        if (parent && parent->isVisible()) {
            around = parent->frameGeometry();
        } else if (QScreen* screen = dialog->screen()) {
            around = screen->availableGeometry();
        }
        if (!around.isEmpty()) {
            QRect frame(QPoint(), dialog->size());
            frame.moveCenter(around.center());
            dialog->move(frame.topLeft());
        }
    }
    keepClearOfSidebar(*window);
    return QObject::eventFilter(watched, event);
}

}  // namespace glimmerpad
