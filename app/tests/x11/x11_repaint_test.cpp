// Captures over a window that repaints slowly (blank for 50–150 ms after each
// exposure), on the private server under openbox without a compositor: what
// is stored is the screen as it was when the capture began, or where a panel
// of ours stood in what is captured, all of it taken again at one moment once
// the window beneath has drawn again (all of it when it paints in two
// steps), the application's sidebar too when the notebook model hides it as a
// capture begins, never the blank window and never two moments of a window
// that changes by itself; a plain window under the panel, which never draws
// again, is not waited for.
#include "../model/model_fixture.h"
#include "capture/capture_choice_panel.h"
#include "capture/capture_service_error.h"
#include "capture/leaving_windows.h"
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "capture/unified_capture_selection_view.h"
#include "model/settings/capture_preferences.h"
#include "platform/x11/x11_repaint_watch.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "settings_test_support.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/quick_note_panel.h"
#include "desktop_client.h"
#include "slow_painting_window.h"
#include "storage/capture_storage.h"
#include "time_scale.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QColor>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <xcb/composite.h>
#include <xcb/xcb.h>

namespace glimmerpad {
namespace {

using quillstone::CaptureMode;
using quillstone::testing::scaled;
using testing::DesktopClient;
using testing::runTool;
using testing::SlowPaintingWindow;
using testing::WindowManager;
using testing::xdotool;

// Captures per mode: each one in the old order of things (grab right after
// our windows went away) met the window blank, so a few show the fault every
// time; more only lengthen the test on a busy machine.
constexpr int kCaptures = 8;
// The colour of the stand-in for the sidebar.
constexpr QRgb kPanelColour = 0xff204060;

::testing::AssertionResult patternAt(const QImage& image, QPoint origin) {
    QString why;
    if (SlowPaintingWindow::showsPattern(image, origin, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why.toStdString();
}

class X11Repaint : public ::testing::TestWithParam<X11ScreenCaptureBackend::Redirection> {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) GTEST_SKIP() << "needs openbox";
        manager = std::make_unique<WindowManager>();
        ASSERT_TRUE(manager->running());
        backend = std::make_shared<X11ScreenCaptureBackend>(QString(), true, GetParam());
        ASSERT_TRUE(backend->connected());
        ASSERT_FALSE(backend->hasCompositor());
        ASSERT_EQ(backend->keepsCoveredWindows(), kept());
        service = std::make_shared<ScreenCaptureService>(backend);
        slow = std::make_unique<SlowPaintingWindow>(QStringLiteral("느린 창"), QRect(660, 340, 600, 400));
        ASSERT_TRUE(slow->ok());
        ASSERT_TRUE(testing::serverWatch().viewable(slow->window()));
        ASSERT_TRUE(testing::waitFor([&] { return desktop.mapped(QStringLiteral("느린 창")); }));
        client = desktop.geometry(slow->window());
        ASSERT_EQ(client.size(), QSize(600, 400));
        ASSERT_TRUE(painted());
    }
    void TearDown() override {
        if (service) service->cancel();
        service.reset();
        slow.reset();
        manager.reset();
    }

    // Whether the server keeps what lies beneath ours.
    static bool kept() { return GetParam() == X11ScreenCaptureBackend::Redirection::keepWindows; }

    // Waits until the window shows its pattern on the screen (the plain
    // one: its white), as a person waits to see it before capturing it.
    bool painted() {
        return testing::waitFor([&] { return drawnAt(client); });
    }

    // Whether the screen shows the window drawn in `part` (screen
    // coordinates, inside the window).
    bool drawnAt(const QRect& part) {
        const QImage shown = desktop.grab(part);
        const QPoint origin = part.topLeft() - client.topLeft();
        switch (painting) {
        case SlowPaintingWindow::Painting::never:
            return SlowPaintingWindow::showsWhite(shown);
        case SlowPaintingWindow::Painting::ticking:
            return SlowPaintingWindow::tickState(shown, origin).has_value();
        default:
            return SlowPaintingWindow::showsPattern(shown, origin);
        }
    }

    // Puts a window that paints so in the slow one's place.
    void replaceWindow(SlowPaintingWindow::Painting how) {
        slow.reset();
        painting = how;
        slow = std::make_unique<SlowPaintingWindow>(QStringLiteral("다른 창"), QRect(660, 340, 600, 400), how);
        ASSERT_TRUE(slow->ok());
        ASSERT_TRUE(testing::serverWatch().viewable(slow->window()));
        ASSERT_TRUE(testing::waitFor([&] { return desktop.mapped(QStringLiteral("다른 창")); }));
        client = desktop.geometry(slow->window());
        ASSERT_TRUE(painted());
    }

    // Shows a window of ours over the slow one, as the sidebar stands, once
    // the slow one has drawn.
    ::testing::AssertionResult cover(QWidget& panel) {
        panel.hide();
        // Shown again only once the server has it unmapped: a busy window
        // manager still withdrawing it may leave a window shown meanwhile
        // unmapped.
        if (auto gone = testing::serverWatch().withdrawn(panel.winId()); !gone) return gone;
        if (!painted()) return ::testing::AssertionFailure() << "the window did not draw";
        const QRect inside = client & panel.geometry();
        if (inside.isEmpty()) return ::testing::AssertionFailure() << "the panel is not over the window";
        const auto shown = [&] {
            return (desktop.grab(QRect(inside.center(), QSize(1, 1))).pixel(0, 0) & 0xffffff) == (kPanelColour & 0xffffff);
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                panel.hide();
                static_cast<void>(testing::serverWatch().withdrawn(panel.winId()));
            }
            if (!showAgain([&] { panel.hide(); }, [&] { panel.show(); }, panel))
                return ::testing::AssertionFailure() << "the panel was not exposed: " << whyNotShown(panel).toStdString();
            // Qt counts it exposed before a busy window manager may have put
            // it on the screen: one hidden before it shows there covered
            // nothing.
            if (testing::waitFor(shown, 5000)) return ::testing::AssertionSuccess();
            // A busy window manager may withdraw it late, after it was shown
            // again, and leave it unmapped: it is shown once more.
            if (backend->anyMapped({panel.winId()})) break;
        }
        return ::testing::AssertionFailure() << "the panel did not show on the screen: " << whyNotShown(panel).toStdString();
    }

    // Shows a window of ours that was hidden a moment ago. A window manager
    // short of the processor now and then never maps a window shown again
    // while it still withdraws it (Qt holds it visible, the server unmapped):
    // it is hidden and shown again then, as a person would press again.
    bool showAgain(const std::function<void()>& hide, const std::function<void()>& show, QWidget& window) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                hide();
                static_cast<void>(testing::serverWatch().withdrawn(window.winId()));
            }
            if (attempt > 0 || !window.isVisible()) show();
            if (QTest::qWaitForWindowExposed(&window, scaled(3000)) &&
                QTest::qWaitFor([&] { return backend->anyMapped({window.winId()}); }, scaled(3000)))
                return true;
        }
        return false;
    }

    // What the server and the window manager make of a window of ours that
    // did not show.
    QString whyNotShown(QWidget& window) {
        QStringList others;
        for (const QRect& rect : desktop.overrideRedirectWindows())
            others << QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        const std::optional<QRectF> server = backend->frameOnScreen(window.winId());
        return QStringLiteral("visible %1, mapped %2, exposed %3, frame %4,%5 (the server's: %6); unmanaged windows "
                              "shown: %7")
            .arg(window.isVisible())
            .arg(backend->anyMapped({window.winId()}))
            .arg(window.windowHandle() && window.windowHandle()->isExposed())
            .arg(window.frameGeometry().x())
            .arg(window.frameGeometry().y())
            .arg(server ? QStringLiteral("%1,%2").arg(server->x()).arg(server->y()) : QStringLiteral("none"))
            .arg(others.join(QStringLiteral("; ")));
    }

    template <typename View>
    void mapped(const std::vector<View*>& views) {
        for (View* view : views) ASSERT_TRUE(testing::serverWatch().viewable(view->window()->winId()));
    }

    // A region capture without delay, made as soon as the overlay shows,
    // across where the stand-in panel stands (or stood): what is stored.
    // The overlay covers all of the screen from the first, showing it as it
    // was when the capture began (where ours was too, dimmed like the rest).
    QImage regionAcrossPanel(int i, QRect* part) {
        auto future = service->capture(CaptureMode::region, 0);
        if (!QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000))) return {};
        mapped(service->selector().views());
        for (RegionSelectionView* view : service->selector().views()) EXPECT_TRUE(view->window()->mask().isEmpty());
        *part = drag(QRect(client.x() + 250 + i * 9, client.y() + 30 + i * 7, 260, 200));
        return finished(future);
    }

    QImage finished(QFuture<QByteArray>& future) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(10'000)));
        if (!future.isFinished()) return {};
        QImage image;
        try {
            image.loadFromData(future.result(), "PNG");
        } catch (const quillstone::CaptureServiceError& error) {
            ADD_FAILURE() << "capture failed: " << int(error.code());
        }
        return image;
    }

    // Drags over a part of the window that moves with `i`; the part.
    QRect dragInside(int i) { return drag(QRect(client.x() + 20 + i * 9, client.y() + 15 + i * 7, 240 + i, 150 + i)); }

    QRect drag(const QRect& part) {
        EXPECT_TRUE(runTool(xdotool(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mousemove %5 %6 mouseup 1")
                                        .arg(part.x())
                                        .arg(part.y())
                                        .arg(part.x() + 50)
                                        .arg(part.y() + 40)
                                        .arg(part.right() + 1)
                                        .arg(part.bottom() + 1))));
        return part;
    }

    // The window's frame as a window capture takes it; the client inside it.
    void expectWindow(const QImage& image) {
        const QRect frame = backend->windowArea(slow->window(), false).toRect();
        ASSERT_EQ(image.size(), frame.size());
        EXPECT_TRUE(patternAt(image.copy(client.translated(-frame.topLeft())), QPoint(0, 0)));
    }

    // Picks the entry of the open choice panel that holds `text` and confirms it.
    void choose(const QString& text) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->choicePanel() != nullptr; }, scaled(5000)));
        CaptureChoicePanel* panel = service->choicePanel();
        ASSERT_TRUE(testing::serverWatch().viewable(panel->winId()));
        // The panel lies over the window, which is covered where it shows
        // (once the window manager has placed it and told Qt where: on a
        // busy machine after the panel is viewable).
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.intersects(panel->frameGeometry()); }, scaled(5000)));
        const int index = panel->list()->findText(text, Qt::MatchContains);
        ASSERT_GE(index, 0);
        panel->list()->setCurrentIndex(index);
        panel->confirm();
    }

    DesktopClient desktop;
    std::unique_ptr<WindowManager> manager;
    std::shared_ptr<X11ScreenCaptureBackend> backend;
    std::shared_ptr<ScreenCaptureService> service;
    std::unique_ptr<SlowPaintingWindow> slow;
    SlowPaintingWindow::Painting painting = SlowPaintingWindow::Painting::oneStep;
    QRect client;
};

// A window of ours over the slow one, as the sidebar stands.
void standIn(QWidget& panel) {
    panel.setWindowTitle(QStringLiteral("사이드바 대역"));
    panel.setStyleSheet(QStringLiteral("background: %1;").arg(QColor(kPanelColour).name()));
    panel.setGeometry(1000, 300, 400, 500);
}

TEST_P(X11Repaint, RegionAndUnifiedCapturesAreWhatTheOverlayShowed) {
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(painted());
        auto future = service->capture(CaptureMode::region, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
        mapped(service->selector().views());
        const QRect part = dragInside(i);
        const QImage image = finished(future);
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
    // The unified overlay: a region, then the window under the pointer.
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(painted());
        auto future = service->capture(CaptureMode::unified, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->unifiedSelector().views().size() == 2; }, scaled(5000)));
        mapped(service->unifiedSelector().views());
        if (i % 2 == 0) {
            const QRect part = dragInside(i);
            const QImage image = finished(future);
            ASSERT_EQ(image.size(), part.size());
            EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
            continue;
        }
        const QPoint inside = client.center() + QPoint(i * 5, -i * 3);
        ASSERT_TRUE(runTool(xdotool(
            QStringLiteral("mousemove %1 %2 key space mousemove %3 %4").arg(inside.x()).arg(inside.y()).arg(inside.x() + 3).arg(inside.y() + 3))));
        UnifiedCaptureSelectionView* left = service->unifiedSelector().views()[0];
        ASSERT_TRUE(QTest::qWaitFor([&] { return left->mode() == UnifiedCaptureKind::window; }, scaled(5000)));
        ASSERT_TRUE(runTool(xdotool(QStringLiteral("click 1"))));
        expectWindow(finished(future));
    }
}

// The server keeps the content of other programs' windows, not of ours:
// each of ours (the window manager's frame around it, or the overlay itself)
// is drawn straight to the screen, costing the server no copy of what it
// draws, a panel shown again in a new frame as well.
TEST_P(X11Repaint, OnlyOtherProgramsWindowsAreKeptByTheServer) {
    if (!kept()) GTEST_SKIP() << "nothing is kept without the redirection";
    xcb_connection_t* c = testing::serverWatch().connection();
    const auto keeps = [&](std::uint32_t window) {
        const std::uint32_t topLevel = testing::serverWatch().topLevelOf(window);
        if (topLevel == 0) return false;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, topLevel, pixmap));
        if (!error) xcb_free_pixmap(c, pixmap);
        std::free(error);
        return error == nullptr;
    };
    // Kept once its size has stayed put a moment.
    EXPECT_TRUE(testing::waitFor([&] { return keeps(slow->window()); }));
    QWidget panel;
    standIn(panel);
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(cover(panel));
        EXPECT_FALSE(keeps(panel.winId()));
        EXPECT_TRUE(keeps(slow->window()));
    }
    panel.hide();
    auto future = service->capture(CaptureMode::region, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
    mapped(service->selector().views());
    for (RegionSelectionView* view : service->selector().views()) EXPECT_FALSE(keeps(view->window()->winId()));
    service->cancel();
}

TEST_P(X11Repaint, WindowAndDisplayCapturesWaitForTheWindowUnderTheChoicePanel) {
    // The panel opens on the screen of the pointer: over the window.
    const QPoint inside = client.center();
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove %1 %2").arg(inside.x()).arg(inside.y()))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == inside; }, scaled(5000)));
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(painted());
        auto future = service->capture(CaptureMode::window, 0);
        choose(QStringLiteral("느린 창"));
        expectWindow(finished(future));
    }
    const QString left = QGuiApplication::primaryScreen()->name();
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(painted());
        auto future = service->capture(CaptureMode::display, 0);
        choose(left);
        const QImage image = finished(future);
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_TRUE(patternAt(image.copy(client), QPoint(0, 0)));
    }
}

TEST_P(X11Repaint, PicturesAreTakenOnceTheWindowUnderOurPanelHasDrawn) {
    QWidget panel;
    standIn(panel);
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover(panel));
        // The stored region holds the whole window drawn, and nothing of ours.
        QRect part;
        const QImage image = regionAcrossPanel(i, &part);
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
    // After a delay the region is taken live, once the window has drawn again.
    service->setWait([](int) { return QtFuture::makeReadyFuture(); });
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover(panel));
        auto future = service->capture(CaptureMode::region, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
        mapped(service->selector().views());
        // Partly under the panel.
        const QRect part = drag(QRect(client.x() + 250 + i * 9, client.y() + 30 + i * 7, 260, 200));
        const QImage image = finished(future);
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
}

// A window that paints an exposure in two steps 40 ms apart (bands, then the
// whole), as programs that draw text after layout or in tiles do: the
// overlay's picture holds the second step, whether the panel of ours over it
// goes as the capture begins (as the notebook model hides the sidebar) or is
// hidden by the capture.
TEST_P(X11Repaint, AWindowThatPaintsInTwoStepsIsTakenOnceBothAreDrawn) {
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::twoSteps));
    QWidget panel;
    standIn(panel);
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover(panel));
        if (i % 2 == 0) panel.hide();
        QRect part;
        const QImage image = regionAcrossPanel(i, &part);
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
}

// The repaint watch, which a server that does not keep the windows beneath
// ours needs.
class X11RepaintFallback : public X11Repaint {};

// A plain white window, which the server fills as ours goes and which never
// draws again: the watch begun as our panel goes (as the sidebar goes when a
// capture begins) does not wait for it to draw, so a grab is not held to the
// bound, and a region taken across where the panel stood shows it white.
TEST_P(X11RepaintFallback, APlainWindowUnderOurPanelIsNotWaitedFor) {
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::never));
    QWidget panel;
    standIn(panel);
    LeavingWindows leaving(*backend);
    for (int i = 0; i < kCaptures / 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover(panel));
        panel.hide();
        const std::vector<std::shared_ptr<RepaintWatch>> watches = leaving.take();
        ASSERT_EQ(watches.size(), 1u);
        ASSERT_TRUE(testing::serverWatch().withdrawn(panel.winId()));
        watches.front()->exposed(panel.frameGeometry());
        EXPECT_FALSE(watches.front()->awaitsDrawing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return watches.front()->settled(); }, scaled(5000)));
    }
    for (int i = 0; i < kCaptures / 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover(panel));
        // As the notebook model puts the sidebar away as a capture begins.
        service->beginAtPress();
        panel.hide();
        QRect part;
        const QImage image = regionAcrossPanel(i, &part);
        ASSERT_EQ(image.size(), part.size());
        QString why;
        EXPECT_TRUE(SlowPaintingWindow::showsWhite(image, &why)) << why.toStdString();
    }
}

// Captures begun by the notebook model, which puts the application's sidebar
// away as a capture begins (before the capture service sees the screen).
class X11RepaintNotebook : public X11Repaint {
protected:
    void SetUp() override {
        X11Repaint::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        preferences = std::make_unique<CapturePreferences>(*settings.settings);
        NotebookServices services = fixture.services();
        services.captureService = service;
        services.capturePreferences = preferences.get();
        services.makeQuickNotePanel = GlimmerpadApp::panelFactory([] { return nullptr; });
        model = std::make_unique<NotebookModel>(std::move(services));
        ASSERT_TRUE(model->selectedWorkID());
    }
    void TearDown() override {
        if (service) service->cancel();
        model.reset();
        X11Repaint::TearDown();
    }

    QWidget* sidebarWindow() {
        auto* panel = dynamic_cast<QuickNotePanel*>(model->quickPanel());
        return panel ? panel->panel() : nullptr;
    }

    // Shows the sidebar with its frame's top-left corner at `at`, over the
    // window once it has drawn, and waits until it covers the window on the
    // screen.
    ::testing::AssertionResult sidebarAt(QPoint at) {
        // A window manager short of the processor now and then withdraws the
        // sidebar again just after it came up (a hide and show a moment
        // apart): it is put there once more then.
        const ::testing::AssertionResult first = sidebarAtOnce(at);
        return first ? first : sidebarAtOnce(at);
    }

    ::testing::AssertionResult sidebarAtOnce(QPoint at) {
        model->hideQuickNoteForUpdate();
        if (!painted()) return ::testing::AssertionFailure() << "the window did not draw";
        model->showQuickNote();
        QWidget* panel = sidebarWindow();
        if (!panel) return ::testing::AssertionFailure() << "no sidebar";
        if (!showAgain([&] { model->hideQuickNoteForUpdate(); }, [&] { model->showQuickNote(); }, *panel))
            return ::testing::AssertionFailure() << "the sidebar did not show: " << whyNotShown(*panel).toStdString();
        panel->move(at);
        // There by Qt's count and by the server's: a busy manager moves it
        // late, exposing the window beneath anew.
        const auto there = [&] {
            const std::optional<QRectF> frame = backend->frameOnScreen(panel->winId());
            return panel->frameGeometry().topLeft() == at && frame && frame->toAlignedRect().topLeft() == at;
        };
        if (!QTest::qWaitFor(there, scaled(5000)))
            return ::testing::AssertionFailure() << "the sidebar did not move to " << at.x() << "," << at.y() << ": "
                                                 << whyNotShown(*panel).toStdString();
        const QRect over = client & panel->frameGeometry();
        const auto covers = [&] { return !drawnAt(over); };
        if (over.isEmpty() || !QTest::qWaitFor(covers, scaled(5000)))
            return ::testing::AssertionFailure() << "the sidebar does not cover the window";
        // Moving it exposed the window, which has drawn again where a person
        // sees it.
        // A manager may move a window in more than one step, each exposing
        // the window anew: it is drawn once it shows so twice, a moment apart.
        const QRect left(client.topLeft(), QSize(over.left() - client.left(), client.height()));
        const auto drawnBeside = [&] { return drawnAt(left); };
        const auto settled = [&] {
            if (!drawnBeside()) return false;
            QTest::qWait(scaled(200));
            return drawnBeside();
        };
        if (!QTest::qWaitFor(settled, scaled(5000)))
            return ::testing::AssertionFailure() << "the window did not draw beside the sidebar";
        return ::testing::AssertionSuccess();
    }

    // Puts the sidebar away and waits until the server shows it no more (a
    // busy window manager may map it late, after it was hidden, and withdraw
    // it later still) and the window has drawn where it stood and stays so:
    // a person sees it so before opening a menu.
    ::testing::AssertionResult sidebarGoneAndWindowDrawn() {
        model->hideQuickNoteForUpdate();
        QWidget* sidebar = sidebarWindow();
        const auto gone = [&] { return !sidebar || !backend->anyMapped({sidebar->winId()}); };
        if (const auto withdrawn = sidebar ? testing::serverWatch().withdrawn(sidebar->winId())
                                           : ::testing::AssertionSuccess();
            !withdrawn)
            return withdrawn;
        const auto drawn = [&] {
            if (!painted()) return false;
            QTest::qWait(scaled(200));
            return gone() && painted();
        };
        if (!QTest::qWaitFor(drawn, scaled(10'000))) return ::testing::AssertionFailure() << "the window did not draw";
        return ::testing::AssertionSuccess();
    }

    // Opens `menu` at `at` over the window, shown by Qt and mapped by the
    // server. A popup refused while the last overlay still held the pointer
    // closes at once: it is opened again.
    ::testing::AssertionResult popUpOverWindow(QMenu& menu, QPoint at) {
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            menu.popup(at);
            opened = QTest::qWaitForWindowExposed(&menu, scaled(3000)) &&
                     QTest::qWaitFor([&] { return backend->anyMapped({menu.winId()}); }, scaled(3000));
        }
        if (!opened || !client.intersects(menu.frameGeometry()))
            return ::testing::AssertionFailure() << "the menu did not open over the window";
        QTest::qWait(50);  // the window beneath has been covered
        return ::testing::AssertionSuccess();
    }

    // Opens a menu over the window once the sidebar is gone and the window
    // has drawn, and begins a capture from its entry as a click does: the
    // menu closes, then the entry acts.
    ::testing::AssertionResult fromMenu(CaptureMode mode, QPoint at) {
        if (const ::testing::AssertionResult ready = sidebarGoneAndWindowDrawn(); !ready) return ready;
        // The pointer where the menu opens, as a person's click is: a choice
        // panel opens on its screen.
        if (!runTool(xdotool(QStringLiteral("mousemove %1 %2").arg(at.x()).arg(at.y()))) ||
            !QTest::qWaitFor([&] { return QCursor::pos() == at; }, scaled(5000)))
            return ::testing::AssertionFailure() << "the pointer did not move";
        QMenu menu;
        menu.setMinimumWidth(300);
        for (const char* entry : {"보관함", "설정", "캡처"}) menu.addAction(QString::fromUtf8(entry));
        QAction* entry = menu.addAction(QStringLiteral("화면 캡처"));
        if (const ::testing::AssertionResult opened = popUpOverWindow(menu, at); !opened) return opened;
        menu.hide();
        QObject::connect(entry, &QAction::triggered, model.get(), [this, mode] { model->capture(mode, std::nullopt); });
        entry->trigger();
        return ::testing::AssertionSuccess();
    }

    // The slow window's part of what is stored when the window itself or
    // the display (`entry` on its panel) is chosen with the sidebar at `at`
    // as the capture begins; null, with a failure, when nothing whole is.
    QImage windowPartChosen(QPoint at, CaptureMode mode, const QString& entry) {
        if (const ::testing::AssertionResult shown = sidebarAt(at); !shown) {
            ADD_FAILURE() << shown.message();
            return {};
        }
        model->capture(mode, std::nullopt);
        choose(entry);
        if (::testing::Test::HasFatalFailure()) return {};
        const QImage image = stored();
        const QRect whole = mode == CaptureMode::window ? backend->windowArea(slow->window(), false).toRect()
                                                         : QRect(0, 0, 1920, 1080);
        EXPECT_EQ(image.size(), whole.size());
        if (image.size() != whole.size()) return {};
        return image.copy(client.translated(-whole.topLeft()));
    }

    // The original of the capture the model stored last.
    QImage stored() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isCapturing(); }, scaled(10'000)));
        const std::optional<QString> item = model->selectedItemID();
        if (!item) return QImage();
        const std::optional<QString> asset = model->store()->item(*item).assetID;
        return asset ? QImage(model->storage()->originalPath(*asset)) : QImage();
    }

    modeltest::Fixture fixture;
    settingstest::TemporarySettings settings;
    std::unique_ptr<CapturePreferences> preferences;
    std::unique_ptr<NotebookModel> model;
};

// Windows of ours over the slow window that go away as a capture begins,
// before the capture service is asked, which never sees them on the screen:
// the application's sidebar, which the notebook model hides, and a menu,
// which closes before its entry acts. The overlay covers the screen at once,
// showing it as it was at the press, and the stored captures hold the window
// drawn.
TEST_P(X11RepaintNotebook, OurWindowsGoneAsACaptureBeginsAreWaitedFor) {
    NotebookModel& model = *this->model;
    service->setWait([](int) { return QtFuture::makeReadyFuture(); });
    QRect sidebar;
    // Shows the sidebar beside the pointer, over the window once it has drawn.
    auto cover = [&]() -> ::testing::AssertionResult {
        model.hideQuickNoteForUpdate();
        if (!painted()) return ::testing::AssertionFailure() << "the window did not draw";
        // The sidebar takes the pointer's place as it shows: the move must
        // have reached the server first (on a busy one it may lag).
        if (!runTool(xdotool(QStringLiteral("mousemove 1100 400"))) ||
            !QTest::qWaitFor([] { return QCursor::pos() == QPoint(1100, 400); }, scaled(5000)))
            return ::testing::AssertionFailure() << "the pointer did not move";
        model.showQuickNote();
        auto* panel = dynamic_cast<QuickNotePanel*>(model.quickPanel());
        // Exposed by Qt's count, and put on the screen by the window manager.
        if (!panel) return ::testing::AssertionFailure() << "no sidebar";
        if (auto shown = testing::serverWatch().exposed(*panel->panel()); !shown) return shown;
        // Its place is known once the server has told it (later on a busy
        // one), and it is where it first came up: a pointer that lagged on a
        // busy server put it elsewhere now and then.
        const auto placed = [&] {
            const QRect frame = panel->panel()->frameGeometry();
            return sidebar.isNull() ? client.intersects(frame) : frame.topLeft() == sidebar.topLeft();
        };
        if (!QTest::qWaitFor(placed, scaled(3000)) && !sidebar.isNull()) {
            panel->panel()->move(sidebar.topLeft());
            static_cast<void>(QTest::qWaitFor(placed, scaled(5000)));
        }
        sidebar = panel->panel()->frameGeometry();
        if (!client.intersects(sidebar))
            return ::testing::AssertionFailure() << "the sidebar is at " << sidebar.x() << "," << sidebar.y();
        return ::testing::AssertionSuccess();
    };
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover());
        model.capture(CaptureMode::region, std::nullopt);
        ASSERT_FALSE(model.quickPanel()->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
        mapped(service->selector().views());
        // The overlay covers all of the screen at once (dimmed where the
        // sidebar stood too), showing the screen as it was at the press.
        for (RegionSelectionView* view : service->selector().views()) EXPECT_TRUE(view->window()->mask().isEmpty());
        const QRect beside(client.topLeft(), QSize(sidebar.left() - client.left(), client.height()));
        ASSERT_FALSE(beside.isEmpty());
        EXPECT_TRUE(patternAt(service->selector().views()[0]->snapshot().copy(beside), QPoint(0, 0)));
        model.cancelCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isCapturing(); }, scaled(5000)));
    }
    // A region across the strip the sidebar covered, kept…
    ASSERT_TRUE(cover());
    model.capture(CaptureMode::region, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
    mapped(service->selector().views());
    const QRect part = drag(client.intersected(sidebar.adjusted(-80, 20, 80, -20)));
    QImage image = stored();
    ASSERT_EQ(image.size(), part.size());
    EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    // …then taken again and again with the sidebar over it as each begins.
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(cover());
        ASSERT_TRUE(sidebar.intersects(part)) << sidebar.x() << "," << sidebar.y() << " " << sidebar.width() << "x"
                                              << sidebar.height() << " " << part.x() << "," << part.y();
        model.capture(CaptureMode::repeatRegion, std::nullopt);
        image = stored();
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
    // A menu over the window, whose entry begins the capture.
    QMenu menu;
    menu.setMinimumWidth(300);
    for (const char* entry : {"전체 화면", "창", "같은 영역"}) menu.addAction(QString::fromUtf8(entry));
    QAction* region = menu.addAction(QStringLiteral("영역 캡처"));
    QObject::connect(region, &QAction::triggered, &model, [&] { model.capture(CaptureMode::region, std::nullopt); });
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(sidebarGoneAndWindowDrawn());
        ASSERT_TRUE(popUpOverWindow(menu, client.topLeft() + QPoint(100 + i * 20, 60)));
        // As a click on the entry does: the menu closes, then the entry acts.
        menu.hide();
        region->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
        mapped(service->selector().views());
        // Across where the menu stood.
        const QRect part = drag(QRect(client.topLeft() + QPoint(80 + i * 20, 40), QSize(360, 150)));
        const QImage image = stored();
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
}

// The same region again, begun from a menu that stood over the window beside
// it: ours went a moment before the press, so the screen is taken once what
// lay beneath has drawn. A window that clears all of itself when the menu's
// part of it is exposed is stored drawn, not blank.
TEST_P(X11RepaintNotebook, TheSameRegionFromAMenuBesideItWaitsForAWindowThatClearsItself) {
    NotebookModel& model = *this->model;
    service->setWait([](int) { return QtFuture::makeReadyFuture(); });
    model.hideQuickNoteForUpdate();
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::clearsOneStep));
    // The region lies below where the menu opens.
    const QRect part(client.topLeft() + QPoint(20, 250), QSize(520, 140));
    model.capture(CaptureMode::region, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
    mapped(service->selector().views());
    drag(part);
    QImage image = stored();
    ASSERT_EQ(image.size(), part.size());
    EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    QMenu menu;
    menu.setMinimumWidth(300);
    QAction* again = menu.addAction(QStringLiteral("같은 영역 다시 캡처"));
    QObject::connect(again, &QAction::triggered, &model, [&] { model.capture(CaptureMode::repeatRegion, std::nullopt); });
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(sidebarGoneAndWindowDrawn());
        ASSERT_TRUE(popUpOverWindow(menu, client.topLeft() + QPoint(100 + i * 20, 40)));
        ASSERT_FALSE(menu.frameGeometry().intersects(part));
        menu.hide();
        again->trigger();
        image = stored();
        ASSERT_EQ(image.size(), part.size());
        EXPECT_TRUE(patternAt(image, part.topLeft() - client.topLeft()));
    }
}

// A window that clears itself whole whenever any part of it is exposed (as
// simple programs do) and paints 120 ms later, in one step or two, and one
// that paints a first step at once and the whole 40 ms later. The sidebar
// stands over a strip of it outside what is captured, or over what is
// captured, as each capture begins: every capture holds the window as the
// person saw it, however the window clears and repaints as ours go.
TEST_P(X11RepaintNotebook, AWindowThatRepaintsAsOursGoIsCapturedAsItWasSeen) {
    struct Painting {
        const char* name;
        SlowPaintingWindow::Painting how;
    };
    const Painting paintings[] = {
        {"clears, one step", SlowPaintingWindow::Painting::clearsOneStep},
        {"clears, two steps", SlowPaintingWindow::Painting::clearsTwoSteps},
        {"first step at once", SlowPaintingWindow::Painting::firstStepAtOnce},
    };
    // Where the sidebar's left edge stands (from the window's) and the
    // region captured, inside the window.
    struct Placement {
        const char* name;
        int sidebarX;
        QRect region;
    };
    const Placement placements[] = {
        {"sidebar over a strip outside the region", 600 - 20, QRect(20, 30, 520, 140)},
        {"sidebar over the region", 300, QRect(40, 30, 520, 140)},
    };
    const QString screen = QGuiApplication::primaryScreen()->name();
    for (const Painting& painting : paintings) {
        SCOPED_TRACE(painting.name);
        model->hideQuickNoteForUpdate();
        ASSERT_NO_FATAL_FAILURE(replaceWindow(painting.how));
        for (const Placement& placement : placements) {
            SCOPED_TRACE(placement.name);
            const QPoint at = client.topLeft() + QPoint(placement.sidebarX, 10);
            const QRect region = placement.region.translated(client.topLeft());
            {
                SCOPED_TRACE("region");
                ASSERT_TRUE(sidebarAt(at));
                model->capture(CaptureMode::region, std::nullopt);
                ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
                mapped(service->selector().views());
                drag(region);
                const QImage image = stored();
                ASSERT_EQ(image.size(), region.size());
                EXPECT_TRUE(patternAt(image, region.topLeft() - client.topLeft()));
            }
            {
                SCOPED_TRACE("repeated region");
                ASSERT_TRUE(sidebarAt(at));
                model->capture(CaptureMode::repeatRegion, std::nullopt);
                const QImage image = stored();
                ASSERT_EQ(image.size(), region.size());
                EXPECT_TRUE(patternAt(image, region.topLeft() - client.topLeft()));
            }
            for (const auto& [mode, entry] : {std::pair{CaptureMode::window, QStringLiteral("다른 창")},
                                              std::pair{CaptureMode::display, screen}}) {
                SCOPED_TRACE(mode == CaptureMode::window ? "window" : "display");
                const QImage dbg = windowPartChosen(at, mode, entry);
                if (!patternAt(dbg, QPoint(0, 0))) { dbg.save("/tmp/dbg-part.png"); stored().save("/tmp/dbg-stored.png"); }
                EXPECT_TRUE(patternAt(dbg, QPoint(0, 0)));
            }
        }
    }
}

// The part the sidebar covered of a window that clears itself whole when
// exposed and paints 120 ms later, capture after capture, the sidebar
// brought over the region before each: every stored region holds the
// window drawn, the first and every later one.
TEST_P(X11RepaintNotebook, ThePartTheSidebarCoveredIsTakenOnceTheWindowHasDrawnCaptureAfterCapture) {
    model->hideQuickNoteForUpdate();
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::clearsOneStep));
    const QPoint at = client.topLeft() + QPoint(300, 10);
    for (int i = 0; i < kCaptures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(sidebarAt(at));
        const QRect region = QRect(40 + i * 7, 30 + i * 5, 500, 140).translated(client.topLeft());
        if (i % 2 == 0) {
            model->capture(CaptureMode::region, std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
            mapped(service->selector().views());
            drag(region);
        } else {
            model->capture(CaptureMode::repeatRegion, std::nullopt);
        }
        const QImage image = stored();
        const QRect taken = i % 2 == 0 ? region : QRect(40 + (i - 1) * 7, 30 + (i - 1) * 5, 500, 140).translated(client.topLeft());
        ASSERT_EQ(image.size(), taken.size());
        EXPECT_TRUE(patternAt(image, taken.topLeft() - client.topLeft()));
    }
}

// A window that changes by itself every 100 ms, as a clock does, under the
// sidebar as each capture begins (a region, the same region in a row, the
// window, the display) and under a menu whose entry begins one: every stored
// image is one state of the window, never the part ours covered taken later
// beside the rest as it was at the press.
TEST_P(X11RepaintNotebook, AWindowThatChangesByItselfIsStoredAsOneMomentOfIt) {
    model->hideQuickNoteForUpdate();
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::ticking));
    const QPoint at = client.topLeft() + QPoint(300, 10);
    const QRect region = QRect(40, 30, 520, 140).translated(client.topLeft());
    const QString screen = QGuiApplication::primaryScreen()->name();
    // Whether `image` shows one state of the window in `shown` (image
    // coordinates), the window's part from `origin` on.
    const auto oneState = [](const QImage& image, const QRect& shown, QPoint origin) -> ::testing::AssertionResult {
        QString why;
        if (image.isNull() || !image.rect().contains(shown)) return ::testing::AssertionFailure() << "no image of it";
        if (SlowPaintingWindow::tickState(image.copy(shown), origin, &why)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why.toStdString();
    };
    const auto regionShown = [&](const QImage& image) {
        return oneState(image, QRect(QPoint(0, 0), region.size()), region.topLeft() - client.topLeft());
    };
    const auto windowShown = [&](const QImage& image) {
        const QRect frame = backend->windowArea(slow->window(), false).toRect();
        return oneState(image, client.translated(-frame.topLeft()), QPoint(0, 0));
    };
    const auto displayShown = [&](const QImage& image) { return oneState(image, client, QPoint(0, 0)); };
    for (int i = 0; i < kCaptures / 2; ++i) {
        SCOPED_TRACE(i);
        {
            SCOPED_TRACE("region under the sidebar");
            ASSERT_TRUE(sidebarAt(at));
            model->capture(CaptureMode::region, std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
            mapped(service->selector().views());
            drag(region);
            EXPECT_TRUE(regionShown(stored()));
        }
        {
            SCOPED_TRACE("the same region in a row");
            ASSERT_TRUE(sidebarAt(at));
            model->capture(CaptureMode::repeatRegion, std::nullopt);
            EXPECT_TRUE(regionShown(stored()));
        }
        {
            SCOPED_TRACE("window under the sidebar");
            ASSERT_TRUE(sidebarAt(at));
            model->capture(CaptureMode::window, std::nullopt);
            ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("다른 창")));
            EXPECT_TRUE(windowShown(stored()));
        }
        {
            SCOPED_TRACE("display under the sidebar");
            ASSERT_TRUE(sidebarAt(at));
            model->capture(CaptureMode::display, std::nullopt);
            ASSERT_NO_FATAL_FAILURE(choose(screen));
            EXPECT_TRUE(displayShown(stored()));
        }
        {
            SCOPED_TRACE("region from a menu");
            ASSERT_TRUE(fromMenu(CaptureMode::region, client.topLeft() + QPoint(100 + i * 20, 60)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
            mapped(service->selector().views());
            drag(region);
            EXPECT_TRUE(regionShown(stored()));
        }
        {
            SCOPED_TRACE("display from a menu");
            ASSERT_TRUE(fromMenu(CaptureMode::display, client.topLeft() + QPoint(100 + i * 20, 60)));
            ASSERT_NO_FATAL_FAILURE(choose(screen));
            EXPECT_TRUE(displayShown(stored()));
        }
    }
}

// Where the server keeps the windows beneath ours, a window under the
// sidebar is read as it shows beneath it at the press, however late it would
// paint after an exposure, or when it never paints again: the overlay shows
// it where the sidebar stood, and the stored region, the same region in a
// row, the window and the display hold it drawn (one state of the one that
// changes by itself).
TEST_P(X11RepaintNotebook, AWindowUnderTheSidebarIsReadAsTheServerKeepsIt) {
    if (!kept()) GTEST_SKIP() << "a window that paints 600 ms late is taken blank where the server does not keep it";
    struct Painting {
        const char* name;
        SlowPaintingWindow::Painting how;
    };
    using How = SlowPaintingWindow::Painting;
    const Painting paintings[] = {
        {"clears, paints 120 ms later", How::clearsOneStep}, {"clears, paints 600 ms later", How::clearsLate},
        {"clears, paints in two steps", How::clearsTwoSteps}, {"never draws again", How::never},
        {"changes every 100 ms", How::ticking},
    };
    const QString screen = QGuiApplication::primaryScreen()->name();
    for (const Painting& kind : paintings) {
        SCOPED_TRACE(kind.name);
        model->hideQuickNoteForUpdate();
        ASSERT_NO_FATAL_FAILURE(replaceWindow(kind.how));
        // Whether `image` shows the window's part from `origin` on as it is
        // drawn: its pattern, its white, or one of its states.
        const auto shows = [&](const QImage& image, QPoint origin) -> ::testing::AssertionResult {
            if (image.isNull()) return ::testing::AssertionFailure() << "no image";
            QString why;
            const bool drawn = kind.how == How::never     ? SlowPaintingWindow::showsWhite(image, &why)
                               : kind.how == How::ticking ? SlowPaintingWindow::tickState(image, origin, &why).has_value()
                                                          : SlowPaintingWindow::showsPattern(image, origin, &why);
            return drawn ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << why.toStdString();
        };
        const QPoint at = client.topLeft() + QPoint(300, 10);
        const QRect region = QRect(40, 30, 520, 140).translated(client.topLeft());
        {
            SCOPED_TRACE("region");
            ASSERT_TRUE(sidebarAt(at));
            const QRect under = client & sidebarWindow()->frameGeometry();
            model->capture(CaptureMode::region, std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
            mapped(service->selector().views());
            // The overlay shows the window where the sidebar stood.
            EXPECT_TRUE(shows(service->selector().views()[0]->snapshot().copy(under), under.topLeft() - client.topLeft()));
            drag(region);
            EXPECT_TRUE(shows(stored(), region.topLeft() - client.topLeft()));
        }
        {
            SCOPED_TRACE("the same region in a row");
            ASSERT_TRUE(sidebarAt(at));
            model->capture(CaptureMode::repeatRegion, std::nullopt);
            EXPECT_TRUE(shows(stored(), region.topLeft() - client.topLeft()));
        }
        for (const auto& [mode, entry] : {std::pair{CaptureMode::window, QStringLiteral("다른 창")},
                                          std::pair{CaptureMode::display, screen}}) {
            SCOPED_TRACE(mode == CaptureMode::window ? "window" : "display");
            EXPECT_TRUE(shows(windowPartChosen(at, mode, entry), QPoint(0, 0)));
        }
    }
}

// A compositing manager that starts while the application runs draws the
// screen itself, and the application then takes ours away and reads the
// screen once the manager has drawn; once it stops, what the server keeps
// serves again. Either way a region under the sidebar of a window that clears
// itself when exposed is stored drawn, and so is the window, or the display,
// chosen from its panel while the manager runs.
TEST_P(X11RepaintNotebook, ACompositingManagerStartingOrStoppingMeanwhileLeavesCapturesWhole) {
    if (!kept()) GTEST_SKIP() << "the server's kept windows are what a manager that stops leaves";
    QStringList programs;
    for (const QString& name : {QStringLiteral("xcompmgr"), QStringLiteral("picom")})
        if (const QString program = QStandardPaths::findExecutable(name); !program.isEmpty()) programs << program;
    if (programs.isEmpty()) GTEST_SKIP() << "needs xcompmgr or picom";
    model->hideQuickNoteForUpdate();
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::clearsOneStep));
    const QPoint at = client.topLeft() + QPoint(300, 10);
    const QRect region = QRect(40, 30, 520, 140).translated(client.topLeft());
    const QString screen = QGuiApplication::primaryScreen()->name();
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        QProcess compositor;
        for (const bool running : {true, false}) {
            SCOPED_TRACE(running ? "with a compositing manager" : "after it stopped");
            if (running) {
                compositor.start(program, {});
                ASSERT_TRUE(compositor.waitForStarted(scaled(5000)));
            } else {
                compositor.terminate();
                ASSERT_TRUE(compositor.waitForFinished(scaled(5000)));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return backend->hasCompositor() == running; }, scaled(5000)));
            EXPECT_EQ(backend->keepsCoveredWindows(), !running);
            // The sidebar, back where the last capture left it, stands aside.
            model->hideQuickNoteForUpdate();
            ASSERT_TRUE(painted());
            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(i);
                ASSERT_TRUE(sidebarAt(at));
                if (i == 0) {
                    model->capture(CaptureMode::region, std::nullopt);
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return service->selector().views().size() == 2; }, scaled(5000)));
                    mapped(service->selector().views());
                    drag(region);
                } else {
                    model->capture(CaptureMode::repeatRegion, std::nullopt);
                }
                const QImage image = stored();
                ASSERT_EQ(image.size(), region.size());
                EXPECT_TRUE(patternAt(image, region.topLeft() - client.topLeft()));
            }
            if (!running) continue;
            for (const auto& [mode, entry] : {std::pair{CaptureMode::window, QStringLiteral("다른 창")},
                                              std::pair{CaptureMode::display, screen}}) {
                SCOPED_TRACE(mode == CaptureMode::window ? "window" : "display");
                EXPECT_TRUE(patternAt(windowPartChosen(at, mode, entry), QPoint(0, 0)));
            }
        }
    }
}

// The display or a window chosen after a menu over a window that clears
// itself whole when exposed: the menu's closing clears all of the window,
// not only where the menu stood, and what is stored is the window drawn.
TEST_P(X11RepaintNotebook, ADisplayChosenFromAMenuOverAWindowThatClearsItselfIsStoredDrawn) {
    model->hideQuickNoteForUpdate();
    ASSERT_NO_FATAL_FAILURE(replaceWindow(SlowPaintingWindow::Painting::clearsOneStep));
    const QString screen = QGuiApplication::primaryScreen()->name();
    for (int i = 0; i < kCaptures / 2; ++i) {
        SCOPED_TRACE(i);
        const QPoint at = client.topLeft() + QPoint(100 + i * 20, 60);
        ASSERT_TRUE(fromMenu(CaptureMode::display, at));
        ASSERT_NO_FATAL_FAILURE(choose(screen));
        const QImage image = stored();
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        EXPECT_TRUE(patternAt(image.copy(client), QPoint(0, 0)));
        ASSERT_TRUE(fromMenu(CaptureMode::window, at));
        ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("다른 창")));
        expectWindow(stored());
    }
}

// The watch itself, over a window that draws at once when ours goes away
// (before the watch is told so) or not yet, with a background the server
// fills or none (where ours leaves its pixels), under ours all over or in part
// (the window around it plain, as the server filled it, or drawn). The area
// the watch is told may reach a little beyond ours (room for a window
// manager's border): a window that drew around ours while ours was going
// shows its drawing there, beside the fill under ours it has yet to draw.
TEST_P(X11RepaintFallback, AWindowThatDrewBeforeTheExposureIsNotWaitedFor) {
    struct Case {
        const char* name;
        bool background;  // filled white by the server when exposed
        bool drewBefore;  // showed its pattern before ours came over it
        bool draws;       // draws its pattern right after ours went away
        bool inPart;      // ours covers a part of it only
        bool settles;
        bool drewAround = false;  // drew all of itself while ours still covered it, told 2 px beyond ours
    };
    const Case cases[] = {
        {"no background, drew", false, false, true, false, true},
        {"white background, drew", true, false, true, false, true},
        {"white background, only filled", true, false, false, false, false},
        {"no background, not drawn yet", false, false, false, false, false},
        {"plain white around, only filled", true, false, false, true, true},
        {"pattern around, only filled", true, true, false, true, false},
        {"drew around ours as it went, only filled under it", true, false, false, true, false, true},
    };
    const QRect area(100, 100, 300, 200);  // away from the slow window
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto sync = [c] { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); };
    auto window = [&](const QRect& rect, std::uint32_t background, bool hasBackground) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {hasBackground ? background : std::uint32_t(XCB_BACK_PIXMAP_NONE), 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          (hasBackground ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_OVERRIDE_REDIRECT, values);
        return id;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QRect oursArea = test.inPart ? area.adjusted(60, 50, -80, -40) : area;
        const xcb_window_t theirs = window(area, screen->white_pixel, test.background);
        xcb_map_window(c, theirs);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, theirs, 0, nullptr);
        // Draws the pattern, shifted by `shift`, into the whole of `into`.
        auto paint = [&](xcb_window_t into, QSize size, int shift) {
            std::vector<std::uint32_t> row(std::size_t(size.width()));
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x)
                    row[std::size_t(x)] = SlowPaintingWindow::patternPixel(x + shift, y) & 0xffffff;
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, into, gc, std::uint16_t(size.width()), 1, 0,
                              std::int16_t(y), 0, screen->root_depth, std::uint32_t(size.width() * 4),
                              reinterpret_cast<const std::uint8_t*>(row.data()));
            }
            sync();
        };
        sync();
        QTest::qWait(50);
        if (test.drewBefore) paint(theirs, area.size(), 0);
        const xcb_window_t ours = window(oursArea, 0x204060, true);
        xcb_map_window(c, ours);
        sync();
        QTest::qWait(50);
        paint(ours, oursArea.size(), 5);  // ours shows more than one colour too
        QTest::qWait(50);
        const std::unique_ptr<RepaintWatch> watch = backend->watchRepaint();
        ASSERT_TRUE(watch);
        const QRect told = test.drewAround ? oursArea.adjusted(-2, -2, 2, 2) : oursArea;
        watch->add(told);
        if (test.drewAround) paint(theirs, area.size(), 0);
        xcb_unmap_window(c, ours);
        sync();
        if (test.draws) paint(theirs, area.size(), 0);
        watch->exposed(told);
        // Nothing more is drawn there: the one that drew, or is plain, is
        // done; the others are waited for up to the caller's bound.
        EXPECT_EQ(watch->awaitsDrawing(), !test.settles);
        EXPECT_EQ(QTest::qWaitFor([&] { return watch->settled(); }, scaled(300)), test.settles);
        EXPECT_GE(watch->boundMs(), X11RepaintWatch::kBoundMs);
        xcb_free_gc(c, gc);
        xcb_destroy_window(c, ours);
        xcb_destroy_window(c, theirs);
        sync();
    }
    xcb_disconnect(c);
}

using Redirection = X11ScreenCaptureBackend::Redirection;

std::string redirectionName(const ::testing::TestParamInfo<Redirection>& info) {
    return info.param == Redirection::keepWindows ? "KeptByTheServer" : "RepaintedByEachProgram";
}

INSTANTIATE_TEST_SUITE_P(Screens, X11Repaint, ::testing::Values(Redirection::keepWindows, Redirection::none),
                         redirectionName);
INSTANTIATE_TEST_SUITE_P(Screens, X11RepaintNotebook, ::testing::Values(Redirection::keepWindows, Redirection::none),
                         redirectionName);
INSTANTIATE_TEST_SUITE_P(Screens, X11RepaintFallback, ::testing::Values(Redirection::none), redirectionName);

}  // namespace
}  // namespace glimmerpad
