// Windows as the window manager stacks and places them, under openbox on the
// private server: a sheet or alert opened while its window was hidden comes
// above that window once the window is presented, and again on every later
// presentation (the focus goes to it, never to the window it blocks); and
// every window a person opens keeps clear of the always-on-top sidebar panel. Runs only on the xcb platform.
#include "shell/window_presenting.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

using glimmerpad::testing::waitUntil;
using glimmerpad::testing::WindowManager;
using quillstone::testing::scaled;

namespace {

// The managed client windows, bottom to top, as the window manager keeps them.
QList<WId> stacking() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(scaled(5000));
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    QList<WId> ids;
    for (const QString& field : text.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = field.trimmed().toULong(&ok, 16);
        if (ok) ids.append(id);
    }
    return ids;
}

bool above(const QWidget& upper, const QWidget& lower) {
    const QList<WId> order = stacking();
    const qsizetype up = order.indexOf(upper.winId());
    const qsizetype low = order.indexOf(lower.winId());
    return up >= 0 && low >= 0 && up > low;
}

QString focusedWindow() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    xdotool.waitForFinished(scaled(5000));
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

bool focused(const QWidget& window) { return focusedWindow() == QString::number(window.winId()); }

// Shows a window and waits until the window manager has put it on the screen.
::testing::AssertionResult showManaged(QWidget& window) {
    window.show();
    return glimmerpad::testing::serverWatch().exposed(window);
}

struct Desk {
    WindowManager manager;
    QWidget other;
    ::testing::AssertionResult ready() {
        if (auto running = manager.running(); !running) return running;
        other.setWindowTitle(QStringLiteral("other"));
        other.setGeometry(100, 100, 300, 200);
        if (auto shown = showManaged(other); !shown) return shown;
        other.activateWindow();
        if (!waitUntil([&] { return focused(other); })) return ::testing::AssertionFailure() << "\"other\" not focused";
        return ::testing::AssertionSuccess();
    }
};

// The sidebar panel as the application makes it: a frameless tool window
// kept above every other, on the right of the first monitor.
std::unique_ptr<QWidget> sidebarAt(const QRect& frame) {
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setGeometry(frame);
    return panel;
}

bool skip() {
    return QGuiApplication::platformName() != QStringLiteral("xcb") || !glimmerpad::testing::openboxAvailable();
}

}  // namespace

TEST(WindowStackingX11, AnAlertOpenedWhileItsWindowWasHiddenComesAboveItWithTheFocus) {
    if (skip()) GTEST_SKIP() << "needs an X server and openbox";
    Desk desk;
    ASSERT_TRUE(desk.ready());

    QWidget window;
    window.setWindowTitle(QStringLiteral("보관함"));
    window.resize(900, 600);
    // The view shows its alert while the window is still closed (a repair
    // asked for from the sidebar's menu), then the window is presented.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("작업을 마치지 못했습니다"),
                                  QStringLiteral("보관함 파일이 손상되었습니다."), QMessageBox::Ok, &window);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    bool presented = false;
    glimmerpad::presentCentredOnce(window, presented);
    ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(window));
    ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(*alert));
    EXPECT_TRUE(waitUntil([&] { return above(*alert, window); })) << "alert below its window";
    // The focus goes to the alert (where the window manager lets a program
    // give it without a person's input), never to the window it blocks.
    waitUntil([&] { return focused(*alert); }, 5000);
    EXPECT_FALSE(focused(window));

    // Another window comes forward; the same command again brings the window
    // and, above it, its alert.
    desk.other.raise();
    desk.other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return focused(desk.other); }));
    glimmerpad::presentCentredOnce(window, presented);
    EXPECT_TRUE(waitUntil([&] { return above(window, desk.other) && above(*alert, window); }));
    waitUntil([&] { return focused(*alert); }, 5000);
    EXPECT_FALSE(focused(window));
}

TEST(WindowStackingX11, EveryWindowOpensBesideTheSidebar) {
    if (skip()) GTEST_SKIP() << "needs an X server and openbox";
    Desk desk;
    ASSERT_TRUE(desk.ready());
    glimmerpad::SidebarClearance clearance;
    qApp->installEventFilter(&clearance);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The person works on the first monitor, where the panel is.
    QCursor::setPos(screen.center());
    ASSERT_TRUE(waitUntil([&] { return screen.contains(QCursor::pos()); }));
    const QRect panelFrame(screen.center().x() + 200, screen.top() + 200, 400, 480);
    std::unique_ptr<QWidget> panel = sidebarAt(panelFrame);
    ASSERT_TRUE(showManaged(*panel));

    QWidget window;
    window.setWindowTitle(QStringLiteral("보관함"));
    window.setMinimumSize(500, 400);
    window.resize(880, 600);
    bool presented = false;
    glimmerpad::presentCentredOnce(window, presented);
    ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(window));

    // A large sheet of that window (the annotation editor), a dialog of its
    // own, and a window of its own: each beside the panel, whole.
    auto* editor = new QDialog(&window);
    editor->setWindowTitle(QStringLiteral("주석 편집"));
    editor->setMinimumSize(600, 400);
    editor->resize(1100, 760);
    editor->setWindowModality(Qt::WindowModal);
    editor->open();
    QWidget viewer(nullptr, Qt::Window);
    viewer.setWindowTitle(QStringLiteral("보기"));
    viewer.resize(700, 500);
    viewer.move(panelFrame.topLeft());
    viewer.show();
    for (QWidget* shown : {&window, static_cast<QWidget*>(editor), &viewer}) {
        SCOPED_TRACE(shown->windowTitle().toStdString());
        ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(*shown));
        EXPECT_TRUE(waitUntil([&] { return !shown->frameGeometry().intersects(panel->frameGeometry()); }))
            << "frame " << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " "
            << shown->frameGeometry().width() << "x" << shown->frameGeometry().height();
        const QRect frame = shown->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height() << " in " << screen.width() << "x" << screen.height();
        EXPECT_GE(shown->width(), shown->minimumWidth());
    }
    EXPECT_TRUE(waitUntil([&] { return above(*editor, window); }));
    qApp->removeEventFilter(&clearance);
}
