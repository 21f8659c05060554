// The sidebar around a capture that the person cancels, and beside a pinned
// image.
#include "../model/model_fixture.h"
#include "capture/capture_service_error.h"
#include "capture/screen_capturing.h"
#include "event_waits.h"
#include "model/annotation/pinned_image_controller.h"
#include "shell/glimmerpad_app.h"
#include "shell/library_window.h"
#include "shell/quick_note_panel.h"
#include "shell_test_support.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "views/annotation/pinned_image_window.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/capture_sidebar_root.h"
#include "views/sidebar/quick_note_view.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;
using glimmerpad::testing::waitUntil;

namespace {

// A capture that ends only when it is cancelled, as an overlay left by Esc.
class OverlayCapture : public quillstone::ScreenCapturing {
public:
    QFuture<QByteArray> capture(quillstone::CaptureMode, int) override {
        promise = std::make_unique<QPromise<QByteArray>>();
        promise->start();
        return promise->future();
    }
    void cancel() override {
        if (!promise || promise->future().isFinished()) return;
        promise->setException(std::make_exception_ptr(
            quillstone::CaptureServiceError(quillstone::CaptureServiceError::Code::cancelled)));
        promise->finish();
    }
    std::unique_ptr<QPromise<QByteArray>> promise;
};

// The notebook model over a temporary library with the real sidebar panel.
struct SidebarShell {
    modeltest::Fixture fixture;
    std::shared_ptr<OverlayCapture> capture = std::make_shared<OverlayCapture>();
    std::unique_ptr<AppUpdateModel> updates = glimmerpad::testing::developmentUpdates();
    GlimmerpadApp* shell = nullptr;
    std::unique_ptr<NotebookModel> model;
    std::unique_ptr<GlimmerpadApp> app;

    SidebarShell() {
        NotebookServices services = fixture.services();
        services.captureService = capture;
        services.makeQuickNotePanel = GlimmerpadApp::panelFactory([this] { return shell; });
        model = std::make_unique<NotebookModel>(std::move(services));
        app = std::make_unique<GlimmerpadApp>(
            *model, *updates,
            GlimmerpadApp::Parts{{"glimmerpad", "--qa"}, nullptr, nullptr, [] { return false; }, {}, nullptr});
        shell = app.get();
    }
    QuickNotePanel& panel() { return *dynamic_cast<QuickNotePanel*>(model->quickPanel()); }
    QuickNoteView& notes() {
        return *qobject_cast<CaptureSidebarRoot*>(panel().panel()->sidebarRoot())->quickNotes();
    }
};

}  // namespace

// Esc on the overlay of a capture begun while the person typed in a note's
// page: the sidebar comes back where it was, on that page, with the keyboard
// in that note's editor; the list is not shown instead.
TEST(SidebarAfterCapture, ACancelledCaptureReturnsToTheNotePageWithItsFocus) {
    SidebarShell s;
    const std::vector<quillstone::CaptureItem> items =
        modeltest::addNotes(*s.model->store(), *s.model->selectedWorkID(), "메모", 2);
    s.model->reloadItems();
    s.model->showQuickNote();
    s.notes().openDetail(items[1].id);
    ASSERT_NE(s.notes().detailPage(), nullptr);
    const QPointer<CaptureNoteTextView> editor = s.notes().detailPage()->editor()->textView();
    NotePanel* window = s.panel().panel();
    window->activateWindow();
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    window->move(window->pos() + QPoint(-30, 20));
    const QRect frame = window->geometry();

    s.model->capture(quillstone::CaptureMode::region, std::nullopt);
    ASSERT_TRUE(s.model->isCapturing());
    EXPECT_FALSE(window->isVisible());
    // The overlay takes the keyboard while it is up.
    QWidget overlay;
    overlay.show();
    overlay.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&overlay));
    overlay.hide();

    s.model->cancelCapture();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isCapturing(); }));
    EXPECT_EQ(s.model->statusMessage(), QStringLiteral("캡처를 취소했습니다."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), frame);
    ASSERT_NE(s.notes().detailPage(), nullptr);
    EXPECT_EQ(s.notes().detailPage()->itemID(), items[1].id);
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(s.notes().detailPage()->editor()->textView(), editor);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));
}

// The sidebar that a saved capture opened on its note, and that the person
// then took back to its list and left for another window, comes back on its
// list after a cancelled capture: the standing request of that saved capture
// does not open the note again.
TEST(SidebarAfterCapture, ACancelledCaptureLeavesTheListAsItWas) {
    SidebarShell s;
    const QString id = modeltest::addNotes(*s.model->store(), *s.model->selectedWorkID(), "메모", 1)[0].id;
    s.model->reloadItems();
    s.model->setSelectedItemID(id);
    s.panel().show(true);
    ASSERT_NE(s.notes().detailItem(), nullptr);
    s.notes().returnToList();
    ASSERT_EQ(s.notes().detailItem(), nullptr);
    NotePanel* window = s.panel().panel();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    s.model->capture(quillstone::CaptureMode::region, std::nullopt);
    s.model->cancelCapture();
    ASSERT_TRUE(waitUntil([&] { return !s.model->isCapturing(); }));
    EXPECT_TRUE(window->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(s.notes().detailItem(), nullptr);
}

// Shown beside the pointer while the pointer is over a pinned image, the
// sidebar goes beside the image instead of covering it.
TEST(SidebarAfterCapture, TheSidebarComesUpBesideAPinnedImageRatherThanOverIt) {
    SidebarShell s;
    std::vector<QPointer<PinnedImageWindow>> pins;
    PinnedImageController controller(*s.model->store(), *s.model->storage(),
                                      PinnedImageWindow::factory([&pins](QWidget& w) {
                                          pins.emplace_back(static_cast<PinnedImageWindow*>(&w));
                                      }));
    const quillstone::CaptureTicket ticket =
        quillstone::CaptureJournal(*s.model->store()).beginCapture(*s.model->selectedWorkID(), std::nullopt);
    const QString id = s.model->storage()->save(quillstone::testing::solidPng(300, 200, 0xff2060a0), ticket).id;
    ASSERT_NE(controller.pin(id), nullptr);
    ASSERT_EQ(pins.size(), 1u);
    PinnedImageWindow& pin = *pins[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
    // A small pin by the screen's right edge, leaving room on its left.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    pin.resize(PinnedImageWindow::kMinWidth, PinnedImageWindow::kMinHeight);
    pin.move(available.right() - PinnedImageWindow::kMinWidth - 40, available.top() + 60);

    const QPoint pointer = pin.frameGeometry().center();
    QCursor::setPos(pointer);
    ASSERT_TRUE(waitUntil([&] { return QCursor::pos() == pointer; }));
    s.model->showQuickNote();
    const QRect shown = s.panel().panel()->frameGeometry();
    EXPECT_FALSE(shown.intersects(pin.frameGeometry()));
    EXPECT_TRUE(available.contains(shown));
}
