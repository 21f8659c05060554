#include "shell/window_presenting.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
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

QWidget* shownSidebar() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("sidebarPanel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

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

void presentCentredOnce(QWidget& window, bool& presented) {
    if (!presented) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window.geometry();
            frame.moveCenter(screen->availableGeometry().center());
            window.move(frame.topLeft());
        }
        presented = true;
    }
    if (QWidget* sidebar = shownSidebar(); sidebar && sidebar->screen()) {
        const QRect available = sidebar->screen()->availableGeometry();
        const ClearPlacement placed = placeClearOfPanel(available, sidebar->frameGeometry(),
                                                        QRect(window.pos(), window.size()), window.minimumSize());
        if (placed.panel) sidebar->move(placed.panel->topLeft());
        window.resize(placed.window.size());
        window.move(placed.window.topLeft());
    }
    window.showNormal();
    window.raise();
    window.activateWindow();
}

}  // namespace glimmerpad
