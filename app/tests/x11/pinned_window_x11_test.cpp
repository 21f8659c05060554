// A pinned window as the X server sees it, read back with xprop: no
// decoration, kept above, not focused when shown, closed by Escape and by
// "고정 해제". Runs only on the xcb platform.
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "model/annotation/pinned_image_controller.h"
#include "views/annotation/pinned_image_window.h"
#include "time_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using glimmerpad::PinnedImageController;
using glimmerpad::PinnedImageWindow;
using quillstone::testing::scaled;

namespace {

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

QString property(WId window, const char* name) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
    xprop.waitForFinished(scaled(5000));
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
}

QString focusedWindow() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    xdotool.waitForFinished(scaled(5000));
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

struct X11Pins {
    ocrtest::Library lib;
    std::vector<QPointer<PinnedImageWindow>> windows;
    PinnedImageController controller{lib.store, lib.storage, PinnedImageWindow::factory([this](QWidget& w) {
                                         windows.emplace_back(static_cast<PinnedImageWindow*>(&w));
                                     })};
};

}  // namespace

TEST(PinnedWindowX11, FloatsUndecoratedAboveWithoutTakingTheFocus) {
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
    // Motif hints: flags, functions, decorations; the decorations field is
    // in use (flag 0x2) and empty.
    const QString motif = property(id, "_MOTIF_WM_HINTS");
    const QStringList fields = motif.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    ASSERT_GE(fields.size(), 3) << motif.toStdString();
    EXPECT_TRUE(fields[0].trimmed().toUInt(nullptr, 16) & 0x2) << motif.toStdString();
    EXPECT_EQ(fields[2].trimmed().toUInt(nullptr, 16), 0u) << motif.toStdString();
    EXPECT_TRUE(property(id, "_NET_WM_NAME").contains(QStringLiteral("고정한 캡처")));
    QApplication::processEvents();
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());
    EXPECT_EQ(focusedWindow(), before);

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(pins.controller.pinnedItemIDs().isEmpty());
    EXPECT_TRUE(waitFor([&] { return pins.windows[0].isNull(); }));

    pins.controller.pin(pins.lib.capture().id);
    ASSERT_EQ(pins.windows.size(), 2u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pins.windows[1].data(), scaled(5000)));
    QTest::mouseClick(pins.windows[1]->view()->unpinButton(), Qt::LeftButton);
    EXPECT_TRUE(pins.controller.pinnedItemIDs().isEmpty());
    EXPECT_TRUE(waitFor([&] { return pins.windows[1].isNull(); }));
}
