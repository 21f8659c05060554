// A pinned window as the X server sees it, read back with xprop: a titled
// tool window kept above, not focused when shown, closed by Escape, by
// "고정 해제" and from its frame. Runs only on the xcb platform.
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "model/annotation/pinned_image_controller.h"
#include "platform/x11/window_hints.h"
#include "views/annotation/pinned_image_window.h"
#include "server_watch.h"
#include "window_manager.h"
#include "time_scale.h"
#include "x11_fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using glimmerpad::PinnedImageController;
using glimmerpad::PinnedImageWindow;
using glimmerpad::testing::WindowManager;
using quillstone::testing::scaled;

namespace {

// Checks `done` before each look at the clock, so a condition that already holds returns true at
// once. Deferred deletions are sent by hand because processEvents leaves them to an event loop;
// without that, a window released with deleteLater would stay and its QPointer would not turn
// null.
template <class F>
bool waitFor(F&& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > scaled(milliseconds)) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Asks through a separate client, so the answer is what the server holds and not what Qt
// remembers. When xprop prints nothing the result is empty, and checks for a contained name fail.
QString property(WId window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
    xprop.waitForFinished(scaled(5000));
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

// The X input focus as a decimal window id. It can belong to another program, which Qt's
// focusWindow() cannot tell.
QString focusedWindow() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    xdotool.waitForFinished(scaled(5000));
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// Member order matters: the controller uses the library's store and storage, and its factory
// callback appends to `windows`, so both are built before it and destroyed after it. The QPointers
// do not own the windows; they turn null on deletion, which is how the tests see a window go.
struct X11Pins {
    ocrtest::Library lib;
    std::vector<QPointer<PinnedImageWindow>> windows;
    // As the application makes them: marked as floating panels before they are shown.
    PinnedImageController controller{lib.store, lib.storage, PinnedImageWindow::factory([this](QWidget& w) {
                                         // winId() forces the native window into being; before
                                         // that windowHandle() is null and there would be nothing
                                         // to mark.
                                         w.winId();
                                         if (QWindow* handle = w.windowHandle()) glimmerpad::markFloatingPanel(*handle);
                                         windows.emplace_back(static_cast<PinnedImageWindow*>(&w));
                                     })};
};

}  // namespace

TEST(PinnedWindowX11, FloatsTitledAboveWithoutTakingTheFocus) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server";
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, scaled(5000)));
    const QString before = focusedWindow();

    X11Pins pins;
    pins.controller.pin(pins.lib.capture().id);
    ASSERT_EQ(pins.windows.size(), 1u);
    PinnedImageWindow* window = pins.windows[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, scaled(5000)));
    const WId id = window->winId();
    EXPECT_TRUE(property(id, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(property(id, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_STICKY")));
    // Motif hints: flags, functions, decorations; when the decorations field
    // is in use (flag 0x2) it asks for a title bar (0x8).
    const QString motif = property(id, "_MOTIF_WM_HINTS");
    // For example "= 0x3, 0x3e, 0x7e, 0x0, 0x0" gives five fields: 0x3 & 0x2 says decorations are
    // in use, and 0x7e & 0x8 finds the title bar. Without the property there is no equals sign,
    // the list holds one empty field and the check is skipped.
    const QStringList fields = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (fields.size() >= 3 && (fields[0].trimmed().toUInt(nullptr, 16) & 0x2)) {
        EXPECT_TRUE(fields[2].trimmed().toUInt(nullptr, 16) & 0x8) << motif.toStdString();
    }
    EXPECT_TRUE(property(id, "_NET_WM_NAME").contains(QStringLiteral("고정한 캡처")));
    QApplication::processEvents();
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());
    EXPECT_EQ(focusedWindow(), before);

    QTest::keyClick(window, Qt::Key_Escape);
    // The pin must be gone as soon as the key event returns, while the window itself may be
    // deleted later and is waited for.
    EXPECT_TRUE(pins.controller.pinnedItemIDs().isEmpty());
    EXPECT_TRUE(waitFor([&] { return pins.windows[0].isNull(); }));

    pins.controller.pin(pins.lib.capture().id);
    // The first entry stays in the list as a null pointer, so the new window is at index 1.
    ASSERT_EQ(pins.windows.size(), 2u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pins.windows[1].data(), scaled(5000)));
    QTest::mouseClick(pins.windows[1]->view()->unpinButton(), Qt::LeftButton);
    EXPECT_TRUE(pins.controller.pinnedItemIDs().isEmpty());
    EXPECT_TRUE(waitFor([&] { return pins.windows[1].isNull(); }));
}

TEST(PinnedWindowX11, WindowManagerFramesItAndClosingTheFrameUnpins) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X server";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        GTEST_SKIP() << "needs openbox and wmctrl";
    WindowManager manager;
    ASSERT_TRUE(manager.running());

    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(other));
    other.activateWindow();
    // The window manager grants the focus some time after the request; read too early, `before`
    // could name another window and spoil the later comparison.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == other.windowHandle(); }, 20000));
    const QString before = focusedWindow();

    X11Pins pins;
    pins.controller.pin(pins.lib.capture().id);
    ASSERT_EQ(pins.windows.size(), 1u);
    PinnedImageWindow* window = pins.windows[0];
    ASSERT_TRUE(glimmerpad::testing::serverWatch().exposed(*window));
    const WId id = window->winId();
    // The window manager reparents it into a frame with a title bar: its
    // extents (left, right, top, bottom) have a top edge.
    QString extents;
    // The frame is made some time after the window is shown, so the property is read again until
    // it is there. In "= 1, 1, 22, 5" the third value, 22, is the top edge. `extents` lives
    // outside the lambda so that a failure prints the last answer.
    EXPECT_TRUE(waitFor([&] {
        extents = property(id, "_NET_FRAME_EXTENTS");
        const QStringList values = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        return values.size() == 4 && values[2].trimmed().toInt() > 0;
    }, 20000)) << extents.toStdString();
    EXPECT_TRUE(property(id, "_NET_WM_NAME").contains(QStringLiteral("고정한 캡처")));
    EXPECT_TRUE(property(id, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    QApplication::processEvents();
    EXPECT_EQ(focusedWindow(), before);
    EXPECT_EQ(QGuiApplication::focusWindow(), other.windowHandle());

    // The frame's close button: the window manager asks the window to close.
    QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                 QStringLiteral("0x%1").arg(id, 0, 16)});
    // wmctrl only sends the request; the close reaches this process as an event, which waitFor has
    // to run before the pin can go.
    EXPECT_TRUE(waitFor([&] { return pins.controller.pinnedItemIDs().isEmpty(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return pins.windows[0].isNull(); }, 20000));
}
