#include "shell/glimmerpad_app.h"

#include "model/settings/onboarding_model.h"
#include "model/update/app_update_model.h"
#include "model/notebook/shell_model.h"
#include "shell/app_sheets.h"
#include "shell/library_window.h"
#include "shell/quick_note_panel.h"
#include "shell/settings_window.h"
#include "shell/sidebar_navigation.h"
#include "views/common/alert_title.h"
#include "views/common/plain_text.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

namespace glimmerpad {

GlimmerpadApp::GlimmerpadApp(ShellModel& model, AppUpdateModel& updates, Parts parts, QObject* parent)
    : QObject(parent),
      model_(model),
      updates_(updates),
      parts_(std::move(parts)),
      delegate_(model, &updates, parts_.arguments, parts_.registerOnFirstLaunch),
      quitKey_([this] { commands_->quitAction()->trigger(); }) {
    if (!parts_.trayAvailable) parts_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    QApplication::instance()->installEventFilter(&clearance_);
    QApplication::instance()->installEventFilter(&quitKey_);
    MenuCommands::Actions actions;
    actions.showLibrary = [this] { showLibrary(); };
    actions.openSettings = [this] { openSettings(); };
    actions.showOnboardingAgain = parts_.showOnboardingAgain;
    actions.requestQuit = [this] { requestQuit(QuitSource::user); };
    commands_ = std::make_unique<MenuCommands>(model, updates, actions);
    // The guide's last step asks for a first capture: one saved by the hot
    // key or any other route does it, so the guide does not ask again.
    capturesSeen_ = model.savedCaptureSequence();
    connect(&model, &ShellModel::changed, this, [this] {
        if (model_.savedCaptureSequence() == capturesSeen_) return;
        capturesSeen_ = model_.savedCaptureSequence();
        if (parts_.onboarding && !parts_.onboarding->hasCompleted()) parts_.onboarding->finish(false);
    });
}

GlimmerpadApp::~GlimmerpadApp() {
    SidebarNavigation::openLibrary = nullptr;
    delete library_.data();
    delete settings_.data();
    delete tray_;
}

QuickNotePanelFactory GlimmerpadApp::panelFactory(const std::function<GlimmerpadApp*()>& app) {
    return [app](ShellModel& model) -> std::unique_ptr<QuickNotePanelControlling> {
        GlimmerpadApp* owner = app();
        QPointer<GlimmerpadApp> guard(owner);
        SheetFactories sheets;
        sheets.openSettings = [guard] {
            if (guard) guard->openSettings();
        };
        if (owner) {
            AppUpdateModel* updates = &owner->updates_;
            sheets.checkForUpdates = [guard, updates] {
                if (guard) updates->check();
            };
            sheets.canCheckForUpdates = [guard, updates] { return guard && updates->isStarted(); };
            sheets.versionLabel = [guard, updates] {
                return guard ? updates->configuration().versionLabel() : QString();
            };
            sheets.showOnboardingAgain = owner->parts_.showOnboardingAgain;
        }
        addCommonSheets(sheets, model);
        if (owner && owner->addSheets_) owner->addSheets_(sheets);
        return std::make_unique<QuickNotePanel>(
            model, owner ? owner->menu() : nullptr, [guard] { return guard && guard->trayAvailableNow(); },
            owner ? owner->commands_->quitAction() : nullptr, std::move(sheets), owner ? owner->parts_.onboarding : nullptr);
    };
}

void GlimmerpadApp::launch() {
    // X11 shows no window by itself at launch: the opener is installed here,
    // with the library window left closed.
    SidebarNavigation::openLibrary = [self = QPointer<GlimmerpadApp>(this)] {
        if (self) self->showLibrary();
    };
    SidebarNavigation::handledInitialWindow = true;
    trayAvailableNow();
    delegate_.applicationDidFinishLaunching();
}

bool GlimmerpadApp::trayAvailableNow() {
    if (!parts_.trayAvailable()) return false;
    if (!tray_) {
        tray_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/glimmerpad/tray.png")));
        tray_->setToolTip(QStringLiteral("글리머패드"));
        tray_->setContextMenu(menu());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) menu()->popup(QCursor::pos());
        });
        tray_->show();
    }
    return true;
}

void GlimmerpadApp::reopen() {
    // A second start is how a person without a tray gets back to the running
    // copy: its sidebar comes forward whatever else is open.
    model_.showQuickNote();
}

bool GlimmerpadApp::hasVisibleWindows() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !(widget->windowType() == Qt::Popup)) return true;
    }
    return false;
}

bool GlimmerpadApp::requestQuit(QuitSource source) {
    if (quitting_) return true;
    if (delegate_.applicationShouldTerminate()) {
        quitting_ = true;
        QCoreApplication::quit();
        return true;
    }
    if (source != QuitSource::user) {
        // The session may end anyway (a SIGKILL follows a refused logout):
        // whatever was typed is written now.
        try {
            model_.flushDrafts();
        } catch (...) {
            // The drafts stay pending; the model's own write will retry.
        }
    }
    if (askingAboutNotes_) {
        // The question keeps the keyboard until it is answered: nothing is
        // shown or focused over it (a Return would go into the held text).
        if (quitQuestion_) {
            quitQuestion_->raise();
            quitQuestion_->activateWindow();
        }
        return false;
    }
    model_.showQuickNote();
    if (source == QuitSource::user && model_.quitWaitsForUnsavedNotes()) {
        // The text the question is about is in sight while it is asked.
        if (library_) library_->presentHeldNote();
        askToQuitWithoutNotes();
    }
    return false;
}

void GlimmerpadApp::askToQuitWithoutNotes() {
    // One question at a time: Ctrl+Q again while it is open leaves it be.
    if (askingAboutNotes_) return;
    askingAboutNotes_ = true;
    QPointer<GlimmerpadApp> self(this);
    auto answer = [self](bool quit) {
        if (!self) return;
        self->askingAboutNotes_ = false;
        if (!quit) {
            // The person goes on where the text is held, typing into it.
            if (self->library_ && self->library_->holdsNotes())
                self->library_->presentHeldNote();
            else
                self->model_.showQuickNote();
            return;
        }
        self->model_.discardUnsavedNotes();
        self->requestQuit(QuitSource::user);
    };
    if (askToQuitWithoutNotes_) {
        askToQuitWithoutNotes_(answer);
        return;
    }
    // Over every window, the sidebar included, and answered before anything
    // else is typed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("글리머패드"), QString(), QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("quitWithoutNotesQuestion"));
    setPlainMessage(box, QStringLiteral("입력한 내용을 아직 저장하지 못했습니다."),
                    QStringLiteral("메모의 항목이 보관함에 없어 저장할 수 없습니다. 지금 종료하면 입력한 내용은 "
                                   "사라집니다. 필요하면 복사해 둔 뒤 종료해 주세요."));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* quit = box->addButton(QStringLiteral("저장하지 않고 종료"), QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(QStringLiteral("계속"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    keepTitleWhole(*box);
    // Closed any way but by the quit button, the person goes on.
    connect(box, &QDialog::finished, this, [box, quit, answer] { answer(box->clickedButton() == quit); });
    // Modal to every window of ours: no key typed before the answer goes
    // into a note behind it.
    box->setWindowModality(Qt::ApplicationModal);
    quitQuestion_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void GlimmerpadApp::shutDown() {
    if (shutDown_) return;
    shutDown_ = true;
    delegate_.applicationWillTerminate();
}

void GlimmerpadApp::showLibrary() {
    if (!library_) {
        LibraryWindow::Actions actions;
        actions.openSettings = [this] { openSettings(); };
        actions.requestQuit = [this] { requestQuit(QuitSource::user); };
        library_ = new LibraryWindow(model_, updates_, actions);
    }
    library_->present();
}

void GlimmerpadApp::openSettings() {
    if (!settings_ && parts_.makeSettingsWindow) settings_ = parts_.makeSettingsWindow();
    if (settings_) settings_->present();
}

}  // namespace glimmerpad
