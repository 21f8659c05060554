/*
 * Builds a live quick-note view for widget tests and records which sheets and hooks it asks for.
 * The constructor fills the library, opens the model, and shows the view until its window is
 * active. The view gets its factories from sheets(), which append a name to a shared log and hand
 * back empty dialogs. Tests then read the log, pick items by index, and call settle() after an
 * action so queued events are handled.
 */
#pragma once

// A quick-note view over a real notebook model on a temporary library, with
// recorders for the sheets and hooks of other parts of the application.

#include "../model/model_fixture.h"
#include "model/settings/capture_preferences.h"
#include "time_scale.h"
#include "views/common/focused_note_commit.h"
#include "views/common/input_method_watcher.h"
#include "views/common/preview_image_cache.h"
#include "views/sidebar/quick_note_view.h"

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTest>

namespace sidebartest {

using namespace glimmerpad;
using namespace modeltest;

struct Sidebar {
    Fixture f;
    std::unique_ptr<NotebookModel> model;
    // The order of these members matters: settings takes its path from this folder, preferences
    // refers to settings, and the view, declared last, is destroyed before the model, preferences
    // and cache it was given.
    QTemporaryDir settingsDir;
    QSettings settings{QDir(settingsDir.path()).filePath("settings.ini"), QSettings::IniFormat};
    CapturePreferences preferences{settings};
    PreviewImageCache cache;
    InputMethodWatcher watcher;
    QStringList sheetLog;
    bool screenAccess = true;
    std::unique_ptr<QuickNoteView> view;

    // With `readOnlyLibrary` the notes are written first, then the library
    // is opened again from a folder that takes no writes.
    explicit Sidebar(int notes = 0, bool readOnlyLibrary = false) {
        if (readOnlyLibrary) {
            const std::unique_ptr<NotebookModel> writer = f.open();
            addNotes(*writer->store(), *writer->selectedWorkID(), QString(), notes);
            // Zeroed so the block below does not add the notes again, this time to the read-only
            // library. The writer closes at the end of this block, before the model under test is
            // built.
            notes = 0;
            f.readOnlyFolder = true;
        }
        NotebookServices services = f.services();
        services.inputCommit = std::make_shared<FocusedNoteCommit>();
        model = std::make_unique<NotebookModel>(std::move(services));
        watcher.install();
        if (notes > 0) {
            addNotes(*model->store(), *model->selectedWorkID(), QString(), notes);
            // The notes went in through the store, so the model has to list its items again before
            // the view is built.
            model->reloadItems();
        }
        view = std::make_unique<QuickNoteView>(*model, preferences, cache, sheets());
        view->resize(400, 740);
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get(), quillstone::testing::scaled(5000)));
    }

    SheetFactories sheets() {
        SheetFactories s;
        const auto recorder = [this](const QString& name) {
            // The name is copied because the returned lambda outlives this call, while `this` ties
            // the factories to the fixture. The close callback is ignored.
            return [this, name](QWidget* parent, SheetFactories::Close) {
                sheetLog.append(name);
                return new QDialog(parent);
            };
        };
        s.permissionHelp = recorder("permission");
        s.handoff = recorder("handoff");
        s.deliveryDraft = recorder("deliveryDraft");
        s.deliveryQueue = recorder("deliveryQueue");
        s.annotationEditor = recorder("annotation");
        s.imageImport = recorder("import");
        s.sharedNoteReview = [this](QWidget* parent, const quillstone::CaptureItem& item, SheetFactories::Close) {
            sheetLog.append("review " + item.id);
            return new QDialog(parent);
        };
        s.openLibrary = [this] { sheetLog.append("openLibrary"); };
        s.openSettings = [this] { sheetLog.append("openSettings"); };
        s.showOnboardingAgain = [this] { sheetLog.append("onboarding"); };
        s.versionLabel = [] { return QStringLiteral("1.0 (7)"); };
        // Read at each call, so a test can flip screenAccess after the view exists.
        s.screenCaptureAvailable = [this] { return screenAccess; };
        return s;
    }

    const std::vector<quillstone::CaptureItem>& items() const { return model->items(); }
    // An index out of range throws from at(); a negative one becomes a huge size and throws too.
    QString id(int index) const { return items().at(static_cast<std::size_t>(index)).id; }
    void settle() {
        // Handling one event may post others, so the queue is run three times. This does not wait
        // for timers that are not yet due.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace sidebartest
