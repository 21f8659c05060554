/*
 * Checks when the capture recovery sheet brings up its window, and how the editor and help sheets
 * close. The fixture joins a real model on a temporary folder with fake controllers and a plain
 * widget as the window. One test changes the model's recovery state and counts how often the
 * opener asks for that window. The other builds dialogs through the sheet factories, clicks their
 * close buttons and counts the callbacks. A sheet needs its state first: a pending recovery or an
 * open editing session.
 */
#include "model/annotation/annotation_editor_model.h"
#include "model/library/capture_recovery_model.h"
#include "model/notebook/notebook_model.h"
#include "model/settings/onboarding_model.h"
#include "notebook_fakes.h"
#include "settings_test_support.h"
#include "shell/workflow_sheets.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "test_images.h"
#include "views/annotation/annotation_editor_view.h"
#include "views/onboarding/capture_permission_help.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

// Member order matters: the folder is created before the model that stores its data there, and
// removed after it.
struct SheetFixture {
    QTemporaryDir temp;
    std::unique_ptr<NotebookModel> model;
    QWidget window;
    SheetFixture() {
        NotebookServices s;
        s.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        s.arguments = {QStringLiteral("glimmerpad")};
        s.controllers = std::make_shared<fakes::FakeControllerFactory>();
        model = std::make_unique<NotebookModel>(std::move(s));
        window.resize(800, 600);
    }
    // Needs a selected work, since the optional is dereferenced unchecked.
    QString work() const { return *model->selectedWorkID(); }

    // An unsaved capture waiting for its recovery, as a failed save leaves it.
    void failCapture() {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(work());
        NotebookModel* owner = model.get();
        // Copied now, so the recovery finishes for the work the capture began in even if the
        // selection changes meanwhile.
        const QString ticketWork = work();
        model->testAccess().workflows().captureRecovery = std::make_shared<CaptureRecoveryModel>(
            quillstone::testing::solidPng(40, 30, qRgb(200, 10, 10)), ticket, QStringLiteral("작업"),
            *model->storage(), QStringLiteral("디스크가 가득 찼습니다."),
            [owner, ticketWork](std::optional<quillstone::CaptureItem> item) {
                owner->finishCaptureRecovery(ticketWork, item);
            });
        // Comes after the recovery is in place, because the flag alone, with nothing to recover,
        // shows nothing.
        model->setShowingCaptureRecovery(true);
    }
};

QPushButton* button(QWidget* root, const QString& text) {
    for (QPushButton* candidate : root->findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

}  // namespace

TEST(WorkflowSheets, TheLibraryComesUpEachTimeTheRecoverySheetIsAskedFor) {
    SheetFixture c;
    int shown = 0;
    // The returned widget is the window over which the opener centres a sheet.
    CaptureRecoveryOpener opener(*c.model, [&]() -> QWidget* {
        ++shown;
        return &c.window;
    });
    c.model->setShowingCaptureRecovery(true);  // nothing to recover: nothing to show
    c.model->setShowingCaptureRecovery(false);
    EXPECT_EQ(shown, 0);

    // A sheet the window opened while hidden is brought over it.
    c.window.setGeometry(200, 100, 800, 600);
    c.window.show();
    QDialog early(&c.window);
    early.resize(100, 80);
    early.show();
    // Put in the corner, so that a later centred position can only come from the opener.
    early.move(0, 0);
    c.failCapture();
    EXPECT_EQ(shown, 1);
    // The window spans x 200 to 999 and y 100 to 699, so its integer centre is (599, 399). Taking
    // off half of the 100 by 80 dialog gives (549, 359).
    EXPECT_EQ(early.pos(), c.window.geometry().center() - QPoint(50, 40));
    // An unrelated model change while the sheet is still asked for must not count as a new
    // request.
    c.model->setErrorMessage(QStringLiteral("다른 변경"));
    EXPECT_EQ(shown, 1);

    // Put off, then asked for again by the next capture.
    c.model->setShowingCaptureRecovery(false);
    // With a recovery still pending, a new capture brings the sheet back.
    c.model->capture(quillstone::CaptureMode::unified, std::nullopt);
    EXPECT_EQ(shown, 2);

    // Saving again ends the recovery; nothing more is shown.
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->captureRecovery()->isBusy(); }));
    c.model->captureRecovery()->retry();
    ASSERT_TRUE(settingstest::waitFor([&] { return !c.model->hasCaptureRecovery(); }));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(c.model->statusMessage(), QStringLiteral("원래 작업에 캡처를 저장했습니다."));
}

TEST(WorkflowSheets, TheEditorAndHelpSheetsCloseThroughTheirOwnButtons) {
    SheetFixture c;
    QTemporaryDir settingsFolder;
    QSettings settings(settingsFolder.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);
    OnboardingModel onboarding(settings, ScreenAccessChecks{[] { return true; }, [] { return true; },
                                                            [] { return true; }, [] { return true; }});
    SheetFactories sheets;
    addAnnotationEditorSheet(sheets, *c.model);
    addPermissionHelpSheet(sheets, onboarding);
    int closes = 0;

    // No editing session: no sheet.
    EXPECT_EQ(sheets.annotationEditor(&c.window, [&] { ++closes; }), nullptr);
    const quillstone::CaptureItem item = c.model->storage()->save(
        quillstone::testing::solidPng(80, 60, qRgb(0, 90, 200)),
        quillstone::CaptureJournal(*c.model->store()).beginCapture(c.work()));
    c.model->editImage(item.id);
    ASSERT_NE(c.model->annotationEditor(), nullptr);
    // The dialog also has the window as parent; being declared after the fixture, this pointer
    // deletes it first, which detaches it from the window and avoids a second deletion.
    std::unique_ptr<QDialog> editor(sheets.annotationEditor(&c.window, [&] { ++closes; }));
    auto* dialog = qobject_cast<AnnotationEditorDialog*>(editor.get());
    ASSERT_NE(dialog, nullptr);
    dialog->view()->closeButton()->click();
    EXPECT_EQ(c.model->annotationEditor(), nullptr);
    // Also proves that the earlier call without a session never ran its callback, as the count is
    // shared.
    EXPECT_EQ(closes, 1);
    // The dialog still works on the editor it showed until it is gone.
    EXPECT_FALSE(dialog->view()->editor().isBusy());
    editor.reset();

    std::unique_ptr<QDialog> help(sheets.permissionHelp(&c.window, [&] { ++closes; }));
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->findChild<CapturePermissionHelp*>(), nullptr);
    QPushButton* close = button(help.get(), QStringLiteral("닫기"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(closes, 2);
}
