/*
 * Builds a Qt menu whose entries call straight into the shell model or into the hooks of
 * `Actions`. `rebuild()` reads the model once, creates fresh entries with the enabled and checked
 * states of that moment, and leaves the capture part to `buildCaptureMenu()`. A click changes the
 * model, whose `changed` signal marks the menu stale and queues the next rebuild, so entries are
 * replaced rather than updated in place. The click handlers refer to the model directly, so it
 * must outlive them.
 */
#include "shell/menu_commands.h"

#include "capture/capture_mode.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/shell_model.h"
#include "util/text.h"
#include "views/common/plain_text.h"
#include "views/settings/check_for_updates_button.h"

#include <QActionGroup>
#include <QMenu>

namespace glimmerpad {

namespace {

// A command that saves into the library: disabled, with the reason as its
// tip, while nothing can be saved (a library open for reading only).
void requireSaving(QAction* action, const std::optional<QString>& unsaved) {
    // Without a reason the action is left as it is, so an earlier disabling for another cause
    // survives.
    if (!unsaved) return;
    action->setEnabled(false);
    action->setToolTip(*unsaved);
    action->setStatusTip(*unsaved);
}

}  // namespace

// The menu has no parent, since a `QMenu` takes only a widget as one, and the destructor deletes
// it. The quit action is a child of this object instead, which keeps it out of what `clear()`
// deletes.
MenuCommands::MenuCommands(ShellModel& model, AppUpdateModel& updates, Actions actions, QObject* parent)
    : QObject(parent), model_(model), updates_(updates), actions_(std::move(actions)),
      menu_(new QMenu),
      quit_(new QAction(QStringLiteral("종료"), this)) {
    quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit_, &QAction::triggered, this, [this] {
        if (actions_.requestQuit) actions_.requestQuit();
    });
    menu_->setTitle(QStringLiteral("글리머패드"));
    menu_->setToolTipsVisible(true);
    // Rebuilt one turn later: a change often comes from an action of this
    // menu, which must not be deleted while it is being triggered. An open
    // menu is rebuilt when it closes.
    connect(&model, &ShellModel::changed, this, [this] {
        // Several changes in one turn queue a single rebuild. If the menu is open when that call
        // runs, the flag stays set and the rebuild waits for `aboutToHide`.
        if (stale_) return;
        stale_ = true;
        QMetaObject::invokeMethod(this, &MenuCommands::rebuildIfStale, Qt::QueuedConnection);
    });
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        if (stale_) QMetaObject::invokeMethod(this, &MenuCommands::rebuildIfStale, Qt::QueuedConnection);
    });
    rebuild();
}

MenuCommands::~MenuCommands() { delete menu_; }

void MenuCommands::rebuildIfStale() {
    // A change and a closing menu can each queue this call; the first one to rebuild resets the
    // flag and the second does nothing.
    if (stale_ && !menu_->isVisible()) rebuild();
}

void MenuCommands::rebuild() {
    // Reset before the model is read, so a change reported during the rebuild queues another one.
    stale_ = false;
    // clear() deletes the menu's own actions, but not the submenus addMenu()
    // made (children of the menu) nor what they hold.
    const QList<QMenu*> submenus = menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu_->clear();
    // Only direct children are in the list: the delay menu goes with the capture menu that holds
    // it, and a recursive search would have it deleted twice.
    qDeleteAll(submenus);
    ShellModel& model = model_;
    const Actions& actions = actions_;

    QAction* header =
        menu_->addAction(menuNameText(quillstone::isolatedName(model.currentProjectName()) + QStringLiteral(" · ") +
                                     quillstone::isolatedName(model.currentWorkName())));
    header->setEnabled(false);

    QMenu* projects = menu_->addMenu(QStringLiteral("프로젝트"));
    // The group is exclusive by default, so one project is checked at a time. As a child of the
    // submenu it is deleted along with it.
    auto* projectGroup = new QActionGroup(projects);
    for (const quillstone::Project& project : model.projects()) {
        QAction* choice = projects->addAction(menuNameText(project.name));
        choice->setCheckable(true);
        choice->setChecked(model.selectedProjectID() == project.id);
        projectGroup->addAction(choice);
        const QString id = project.id;
        // `triggered` fires for a user's choice but not for `setChecked()`, so filling the menu
        // selects no project.
        connect(choice, &QAction::triggered, this, [&model, id] { model.selectProject(id); });
    }

    QMenu* recent = menu_->addMenu(QStringLiteral("최근 만든 작업"));
    const auto recentWorks = model.recentWorks();
    recent->setEnabled(!recentWorks.empty());
    for (const MoveTarget& target : recentWorks) {
        QAction* item = recent->addAction(menuNameText(quillstone::isolatedName(target.projectName) + QStringLiteral(" · ") +
                                                       quillstone::isolatedName(target.work.title)));
        const QString id = target.id();
        connect(item, &QAction::triggered, this, [&model, actions, id] {
            // The library comes forward only if the work could be opened.
            if (model.openRecentWork(id) && actions.showLibrary) actions.showLibrary();
        });
    }
    menu_->addSeparator();

    buildCaptureMenu(menu_);
    // This entry stands outside the capture submenu, which is disabled for as long as a capture
    // runs.
    if (model.isCapturing()) {
        connect(menu_->addAction(QStringLiteral("캡처 취소")), &QAction::triggered, this,
                [&model] { model.cancelCapture(); });
    }
    if (model.hasCaptureRecovery()) {
        connect(menu_->addAction(QStringLiteral("저장하지 못한 캡처 복구…")), &QAction::triggered, this,
                [&model, actions] {
                    model.setShowingCaptureRecovery(true);
                    if (actions.showLibrary) actions.showLibrary();
                });
    }
    QAction* repair = menu_->addAction(QStringLiteral("보관함 파일 점검·복구…"));
    repair->setEnabled(model.canManageBackup());
    connect(repair, &QAction::triggered, this, [&model, actions] {
        model.openStorageRepair();
        if (actions.showLibrary) actions.showLibrary();
    });
    const std::optional<QString> unsaved = model.savingUnavailableReason();
    QAction* images = menu_->addAction(QStringLiteral("이미지 추가"));
    images->setEnabled(!model.isImporting());
    // Must follow the `setEnabled()` above: with no import running but saving unavailable, the
    // reverse order would enable the entry again.
    requireSaving(images, unsaved);
    connect(images, &QAction::triggered, this, [&model] {
        // The import sheet opens over the sidebar, which this menu belongs to
        // where there is no tray; the library window may never have opened.
        if (auto* notebook = qobject_cast<NotebookModel*>(&model)) {
            notebook->chooseImages(std::nullopt, SheetHost::sidebar);
        } else {
            model.chooseImages(std::nullopt);
        }
    });
    connect(menu_->addAction(QStringLiteral("사이드바 열기")), &QAction::triggered, this,
            [&model] { model.showQuickNote(); });
    connect(menu_->addAction(QStringLiteral("시작 안내 다시 보기")), &QAction::triggered, this, [&model, actions] {
        // The hook runs before the sidebar is requested, because `QuickNotePanel::show()` reads
        // whether the guide is completed when it chooses its frame.
        if (actions.showOnboardingAgain) actions.showOnboardingAgain();
        model.showQuickNote();
    });
    connect(menu_->addAction(QStringLiteral("보관함 열기")), &QAction::triggered, this, [actions] {
        if (actions.showLibrary) actions.showLibrary();
    });
    QAction* newWork = menu_->addAction(QStringLiteral("새 작업"));
    requireSaving(newWork, unsaved);
    connect(newWork, &QAction::triggered, this, [&model, actions] {
        model.newWork();
        if (actions.showLibrary) actions.showLibrary();
    });
    QAction* addNote = menu_->addAction(QStringLiteral("메모 추가"));
    requireSaving(addNote, unsaved);
    connect(addNote, &QAction::triggered, this, [&model, actions] {
        model.addNote();
        if (actions.showLibrary) actions.showLibrary();
    });
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("설정…")), &QAction::triggered, this, [actions] {
        if (actions.openSettings) actions.openSettings();
    });
    menu_->addAction(CheckForUpdatesButton::makeAction(updates_, menu_));
    connect(menu_->addAction(QStringLiteral("사용법·보관 설정…")), &QAction::triggered, this, [actions] {
        if (actions.openSettings) actions.openSettings();
    });
    // Not the menu's own: clear() leaves it, and its shortcut stays one.
    menu_->addAction(quit_);
}

void MenuCommands::buildCaptureMenu(QMenu* parent) {
    ShellModel& model = model_;
    QMenu* capture = parent->addMenu(QStringLiteral("캡처"));
    capture->setEnabled(!model.isCapturing());
    // A submenu's entry in its parent is its `menuAction()`, so the disabling and the tip go
    // there.
    requireSaving(capture->menuAction(), model.savingUnavailableReason());
    QAction* continuous = capture->addAction(QStringLiteral("연속 캡처"));
    continuous->setCheckable(true);
    continuous->setChecked(model.continuousCapture());
    // The signal passes the state after the click, which is stored as it comes.
    connect(continuous, &QAction::triggered, this, [&model](bool on) { model.setContinuousCapture(on); });
    capture->addSeparator();
    for (quillstone::CaptureMode mode : quillstone::allCaptureModes) {
        QAction* item = capture->addAction(quillstone::captureModeTitle(mode));
        item->setEnabled(!model.hasScrollCapture());
        connect(item, &QAction::triggered, this, [&model, mode] { model.capture(mode, std::nullopt); });
    }
    // While a scroll capture exists, the modes above are disabled but this entry stays usable
    // under its other text; both texts lead to the same call.
    QAction* scroll = capture->addAction(model.hasScrollCapture() ? QStringLiteral("스크롤 캡처 창 보기")
                                                                  : QStringLiteral("스크롤 캡처 실험…"));
    connect(scroll, &QAction::triggered, this, [&model] { model.startScrollCapture(); });
    QMenu* delay = capture->addMenu(QStringLiteral("지연"));
    auto* delayGroup = new QActionGroup(delay);
    const std::pair<const char16_t*, int> choices[] = {{u"바로 캡처", 0}, {u"3초 뒤", 3}, {u"5초 뒤", 5}};
    for (const auto& [label, seconds] : choices) {
        QAction* choice = delay->addAction(QString::fromUtf16(label));
        choice->setCheckable(true);
        // With a delay of 3 the second choice is checked; a value outside 0, 3 and 5 leaves all
        // three unchecked.
        choice->setChecked(model.captureDelay() == seconds);
        delayGroup->addAction(choice);
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int value = seconds;
        connect(choice, &QAction::triggered, this, [&model, value] { model.setCaptureDelay(value); });
    }
}

}  // namespace glimmerpad
