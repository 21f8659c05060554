#pragma once

// A notebook model on a temporary library with the application's own
// controllers, reaching the fake tracker through an in-memory keyring; the
// sidebar and the library window over the application's sheets. Everything a
// person does goes through the model calls of the settings pages and the
// buttons of the windows.
#include "util/background_thread.h"
#include "../model/model_fixture.h"
#include "fake_linear_server.h"
#include "memory_credential_store.h"
#include "settings_test_support.h"
#include "time_scale.h"

#include "model/settings/capture_preferences.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_queue_list_model.h"
#include "model/delivery/delivery_row_action.h"
#include "model/delivery/linear_settings_model.h"
#include "shell/app_controllers.h"
#include "shell/app_sheets.h"
#include "shell/linear_page_host.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/delivery/delivery_queue_view.h"
#include "views/library/library_view.h"
#include "views/settings/linear_connection_settings_view.h"
#include "views/sidebar/quick_note_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

namespace roadtest {

using namespace glimmerpad;
using namespace quillstone::testing;

inline bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, scaled(20000)); }

struct Road {
    FakeLinearServer server;
    std::shared_ptr<apptest::MemoryCredentialStore> keys = std::make_shared<apptest::MemoryCredentialStore>();
    modeltest::Fixture f;
    settingstest::TemporarySettings settings;
    CapturePreferences preferences{*settings.settings};
    PreviewImageCache cache;
    std::unique_ptr<NotebookModel> model;
    std::unique_ptr<QuickNoteView> sidebar;
    std::unique_ptr<LibraryView> library;
    std::unique_ptr<LinearPageHost> settingsPage;

    Road() {
        server.addTeam({QStringLiteral("team-1"), QStringLiteral("모바일"), QStringLiteral("MOB")});
        server.addProject({QStringLiteral("project-1"), QStringLiteral("로그인 개선"), QStringLiteral("team-1")});
        NotebookServices services = f.services();
        auto controllers = std::make_shared<AppControllers>(GlobalShortcuts::RegistryFactory());
        controllers->setLinearEndpoint(quillstone::LinearHosts::forTests(), server.transportOptions(), keys);
        services.controllers = controllers;
        services.capturePreferences = &preferences;
        model = std::make_unique<NotebookModel>(std::move(services));
        model->startDelivery();  // as the application does once it has launched
    }
    ~Road() {
        settingsPage.reset();
        library.reset();
        sidebar.reset();
        model.reset();
        quillstone::backgroundPool()->waitForDone();
    }

    SheetFactories sheets() {
        SheetFactories made;
        addCommonSheets(made, *model);
        return made;
    }
    void openWindows() {
        sidebar = std::make_unique<QuickNoteView>(*model, preferences, cache, sheets());
        sidebar->resize(400, 740);
        sidebar->show();
        library = std::make_unique<LibraryView>(*model, sheets());
        library->resize(1100, 720);
        library->show();
    }

    LinearSettingsModel& linear() const { return *dynamic_cast<LinearSettingsModel*>(model->linearSettings()); }
    DeliveryController& delivery() const { return *dynamic_cast<DeliveryController*>(model->delivery()); }

    // Runs one settings operation to its end; false when it failed.
    bool settle(const std::function<void()>& operation) {
        const int before = linear().finishedOperations();
        operation();
        return waitUntil([&] { return linear().finishedOperations() > before && !linear().isBusy(); }) &&
               !linear().error();
    }

    // The settings window's "Linear" page, as it is drawn now.
    LinearConnectionSettingsView& page() {
        if (!settingsPage) {
            settingsPage = std::make_unique<LinearPageHost>(*model);
            settingsPage->show();
        }
        return *settingsPage->findChild<LinearConnectionSettingsView*>();
    }
    static void choose(QComboBox& picker, const QVariant& value) {
        const int index = picker.findData(value);
        ASSERT_GE(index, 0) << value.toString().toStdString();
        picker.setCurrentIndex(index);
        emit picker.activated(index);
    }
    // Types the fake's key into the page's key field and connects.
    bool enterKey() {
        if (!page().keyField()->isVisible()) page().reauthenticateButton()->click();
        page().keyField()->setText(server.options().apiKey);
        return settle([&] { page().connectButton()->click(); });
    }
    // Connects the key and makes the selected project deliver to the fake's
    // project with `policy`, on the settings page.
    QString connectAndChooseDestination(quillstone::DeliveryPolicy policy = quillstone::DeliveryPolicy::manual) {
        EXPECT_TRUE(enterKey());
        const QString connectionID = linear().connections().front().id;
        choose(*page().localProjectPicker(), *model->selectedProjectID());
        EXPECT_TRUE(settle([&] { choose(*page().teamPicker(), QStringLiteral("team-1")); }));
        choose(*page().remoteProjectPicker(), QStringLiteral("project-1"));
        choose(*page().policyPicker(), static_cast<int>(policy));
        EXPECT_TRUE(settle([&] { page().saveButton()->click(); }));
        return connectionID;
    }

    quillstone::CaptureItem capture(const QString& note) {
        quillstone::NotebookStore& store = *model->store();
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(store).beginCapture(*model->selectedWorkID());
        const quillstone::CaptureItem item = model->storage()->save(solidPng(64, 48, 0xff3366cc), ticket);
        store.updateNote(item.id, note);
        model->reloadItems();
        return store.item(item.id);
    }

    // The delivery sheet `window` shows, if any.
    template <class Sheet>
    static Sheet* sheetIn(QWidget& window) {
        for (Sheet* sheet : window.findChildren<Sheet*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }
    static QPushButton* button(QWidget& window, const QString& text) {
        for (QPushButton* candidate : window.findChildren<QPushButton*>())
            if (candidate->text() == text && candidate->isVisible()) return candidate;
        return nullptr;
    }

    // Chooses the entry `text` of the library toolbar's menus; false when none has it.
    bool chooseInLibraryMenu(const QString& text) {
        for (QMenu* menu : library->findChildren<QMenu*>()) {
            emit menu->aboutToShow();  // the menus are filled as they open
            for (QAction* action : menu->actions())
                if (action->text() == text) {
                    action->trigger();
                    return true;
                }
        }
        return false;
    }
    // Waits for the draft sheet in `window` and presses its send button.
    static bool sendDraftIn(QWidget& window) {
        DeliveryDraftView* draft = nullptr;
        if (!waitUntil([&] { return (draft = sheetIn<DeliveryDraftView>(window)) != nullptr; })) return false;
        QTest::mouseClick(button(*draft, QStringLiteral("이슈 만들기")), Qt::LeftButton);
        return true;
    }
    // Presses "현재 내용으로 업데이트" on the row of `jobID`.
    static void pressUpdate(DeliveryQueueView& queue, const QString& jobID) {
        const std::optional<Row> shown = row(queue, jobID);
        for (const DeliveryRowAction& action : shown ? shown->actions : std::vector<DeliveryRowAction>())
            if (action.kind == DeliveryRowAction::Kind::update) queue.trigger(jobID, action);
    }

    // The queue's row of `jobID`: its state text and buttons.
    struct Row {
        QString state;
        std::vector<DeliveryRowAction> actions;
    };
    static std::optional<Row> row(DeliveryQueueView& queue, const QString& jobID) {
        DeliveryQueueListModel& rows = *queue.rows();
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex index = rows.index(i);
            if (index.data(DeliveryQueueListModel::JobIDRole).toString() != jobID) continue;
            return Row{index.data(DeliveryQueueListModel::StateTextRole).toString(),
                       index.data(DeliveryQueueListModel::ActionsRole).value<std::vector<DeliveryRowAction>>()};
        }
        return std::nullopt;
    }
    quillstone::TransferState state(const QString& jobID) const {
        for (const quillstone::DeliveryStatus& status : delivery().statuses())
            if (status.job.id == jobID) return status.job.state;
        return quillstone::TransferState::cancelled;
    }
};

}  // namespace roadtest
