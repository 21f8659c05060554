// Escape ends a capture whichever window of ours the window manager had
// activated (a library or settings window with a text field and an Escape
// shortcut of its own), under openbox on the private server: the overlays
// take the key from that window, and a delayed capture's countdown is
// cancelled by Escape anywhere and by a click on it. The window keeps every
// key meanwhile unseen and stays open.
#include "capture/capture_countdown.h"
#include "capture/capture_service_error.h"
#include "capture/region_selection_view.h"
#include "capture/screen_capture_service.h"
#include "capture/unified_capture_selection_view.h"
#include "platform/x11/x11_screen_capture_backend.h"
#include "capture_test_support.h"
#include "server_watch.h"
#include "window_manager.h"
#include "x11_fixtures.h"

#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace glimmerpad {
namespace {

using quillstone::CaptureMode;
using quillstone::CaptureServiceError;
using quillstone::testing::scaled;
using testing::failure;
using testing::runTool;
using testing::waitUntil;
using testing::WindowManager;
using testing::xdotool;
using Code = CaptureServiceError::Code;

// A window a person works in, as the library and settings windows are: a
// text field with the focus and Escape closing the window.
class WorkWindow : public QWidget {
public:
    WorkWindow() {
        setWindowTitle(QStringLiteral("작업 창"));
        field = new QLineEdit(this);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        QObject::connect(close, &QShortcut::activated, this, [this] {
            ++closes;
            this->close();
        });
        setGeometry(200, 200, 500, 300);
    }
    QLineEdit* field = nullptr;
    int closes = 0;
};

class CaptureKeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || !testing::openboxAvailable())
            GTEST_SKIP() << "needs an X server and openbox";
        manager = std::make_unique<WindowManager>();
        ASSERT_TRUE(manager->running());
        // One service for the program, as the application has: pictures
        // still being taken for a selection that ended come back to it.
        static const auto shared = std::make_shared<X11ScreenCaptureBackend>();
        static ScreenCaptureService* const one = new ScreenCaptureService(shared);
        backend = shared;
        ASSERT_TRUE(backend->connected());
        service = one;
        work = std::make_unique<WorkWindow>();
        work->show();
        ASSERT_TRUE(testing::serverWatch().exposed(*work));
        ASSERT_TRUE(activateWork());
    }
    // Activated by the window manager, as a click on it does. A capture
    // hides the window for a moment (it takes the screen beneath ours) and
    // shows it again without the focus.
    bool activateWork() {
        return waitUntil([&] {
            if (!work->isVisible()) return false;
            const QPoint inside = work->geometry().center();
            runTool(xdotool(QStringLiteral("mousemove %1 %2 click 1").arg(inside.x()).arg(inside.y())));
            return QGuiApplication::focusWindow() == work->windowHandle() && work->field->hasFocus();
        });
    }
    void TearDown() override {
        if (service) service->cancel();
        work.reset();
        manager.reset();
    }

    // Every overlay panel of the selection shown on the server.
    ::testing::AssertionResult shown(bool unified) {
        std::vector<QWidget*> views;
        if (!waitUntil([&] {
                views.clear();
                if (unified)
                    for (UnifiedCaptureSelectionView* view : service->unifiedSelector().views()) views.push_back(view);
                else
                    for (RegionSelectionView* view : service->selector().views()) views.push_back(view);
                return !views.empty();
            }))
            return ::testing::AssertionFailure() << "no overlay";
        std::vector<std::uintptr_t> ids;
        for (QWidget* view : views) ids.push_back(view->window()->winId());
        return testing::serverWatch().viewable(ids);
    }

    // None of the keys reached the work window: its Escape did not close it.
    ::testing::AssertionResult workUntouched() {
        if (work->closes) return ::testing::AssertionFailure() << "the work window closed";
        if (!work->field->text().isEmpty())
            return ::testing::AssertionFailure() << "typed into it: " << work->field->text().toStdString();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<WindowManager> manager;
    std::shared_ptr<X11ScreenCaptureBackend> backend;
    ScreenCaptureService* service = nullptr;
    std::unique_ptr<WorkWindow> work;
};

TEST_F(CaptureKeysX11, EscapeEndsEachOverlayWhileAnotherWindowOfOursIsActive) {
    struct Case {
        const char* name;
        CaptureMode mode;
        bool unified;
    };
    for (const Case& c : {Case{"region", CaptureMode::region, false},
                          Case{"precise region", CaptureMode::preciseRegion, false},
                          Case{"unified", CaptureMode::unified, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(activateWork());
        auto future = service->capture(c.mode, 0);
        ASSERT_TRUE(shown(c.unified));
        // A letter and Space first: neither lands in the work window's field.
        ASSERT_TRUE(runTool(xdotool(QStringLiteral("key a space Escape"))));
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
        EXPECT_EQ(failure(future), Code::cancelled);
        EXPECT_TRUE(workUntouched());
    }
}

TEST_F(CaptureKeysX11, EscapeOrAClickOnTheCountdownCancelsAPendingDelay) {
    for (bool click : {false, true}) {
        SCOPED_TRACE(click ? "click" : "Escape");
        ASSERT_TRUE(activateWork());
        auto future = service->capture(CaptureMode::region, 10);
        ASSERT_TRUE(shown(false));
        ASSERT_TRUE(runTool(
            xdotool(QStringLiteral("mousemove 900 500 mousedown 1 mousemove 950 520 mousemove 1000 560 mouseup 1"))));
        ASSERT_TRUE(waitUntil([&] { return service->countdown() != nullptr; }));
        const QPointer<CaptureCountdown> countdown = service->countdown();
        ASSERT_TRUE(testing::serverWatch().viewable(countdown->winId()));
        if (click) {
            const QPoint middle = countdown->geometry().center();
            ASSERT_TRUE(runTool(xdotool(QStringLiteral("mousemove %1 %2 click 1").arg(middle.x()).arg(middle.y()))));
        } else {
            // Whichever window has the keyboard: here the work window.
            ASSERT_TRUE(runTool(xdotool(QStringLiteral("key Escape"))));
        }
        // Before the delay is up (else the capture would be taken), the
        // countdown gone with it.
        ASSERT_TRUE(waitUntil([&] { return future.isFinished(); }));
        EXPECT_EQ(failure(future), Code::cancelled);
        EXPECT_TRUE(waitUntil([&] { return !countdown || !countdown->isVisible(); }));
        EXPECT_TRUE(workUntouched());
    }
    // Escape belongs to the windows again once nothing counts down.
    ASSERT_TRUE(activateWork());
    ASSERT_TRUE(runTool(xdotool(QStringLiteral("key Escape"))));
    EXPECT_TRUE(waitUntil([&] { return work->closes == 1; }));
}

}  // namespace
}  // namespace glimmerpad
