/*
 * Builds the library window: a menu bar wired to the shell model and the caller's actions, and a
 * central widget chosen by the model's actual type. The constructor sets all of this up;
 * afterwards the model's changed signal keeps the saving commands and, over a notebook model, the
 * title up to date. The held-note methods look up the central widget's type on each call, so over
 * the placeholder they report false or do nothing.
 */
#include "shell/library_window.h"

#include "shell/window_presenting.h"
#include "shell/app_sheets.h"

#include "model/notebook/notebook_model.h"
#include "model/notebook/shell_model.h"
#include "views/library/library_view.h"
#include "views/settings/app_update_settings.h"
#include "views/settings/check_for_updates_button.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMenuBar>
#include <QVBoxLayout>

namespace glimmerpad {

// The menu slots copy `actions` but hold `model` by reference, so the model must outlive the
// window.
LibraryWindow::LibraryWindow(ShellModel& model, AppUpdateModel& updates, Actions actions, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("글리머패드"));
    setMinimumSize(880, 600);
    // Qt counts ordinary windows when it decides whether the last one has closed; this takes the
    // window out of that count.
    setAttribute(Qt::WA_QuitOnClose, false);

    QMenu* application = menuBar()->addMenu(QStringLiteral("글리머패드"));
    application->addAction(CheckForUpdatesButton::makeAction(updates, application));
    application->addSeparator();
    // Without a tray these are the way from this window to the settings and
    // back to the sidebar.
    QAction* settings = application->addAction(QStringLiteral("설정…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, [actions] {
        // An action may be left unset, and calling an empty std::function would throw.
        if (actions.openSettings) actions.openSettings();
    });
    QAction* sidebar = application->addAction(QStringLiteral("사이드바 열기"));
    connect(sidebar, &QAction::triggered, this, [&model] { model.showQuickNote(); });
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("종료"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, [actions] {
        if (actions.requestQuit) actions.requestQuit();
    });

    QMenu* file = menuBar()->addMenu(QStringLiteral("파일"));
    QAction* newWork = file->addAction(QStringLiteral("새 작업"));
    newWork->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(newWork, &QAction::triggered, this, [&model] { model.newWork(); });
    QAction* addNote = file->addAction(QStringLiteral("메모 추가"));
    addNote->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    connect(addNote, &QAction::triggered, this, [&model] { model.addNote(); });
    // A library open for reading only takes neither: the entries (and their
    // shortcuts) are off and say why.
    file->setToolTipsVisible(true);
    // Copies the two action pointers, because it runs long after the constructor's local variables
    // are gone.
    const auto refreshSaving = [&model, newWork, addNote] {
        const std::optional<QString> unsaved = model.savingUnavailableReason();
        for (QAction* action : {newWork, addNote}) {
            action->setEnabled(!unsaved);
            // Without a reason the tooltip returns to the entry's own text, so an old reason does
            // not linger once saving works again.
            action->setToolTip(unsaved.value_or(action->text()));
            action->setStatusTip(unsaved.value_or(QString()));
        }
    };
    // Run once directly, since the signal tells only of later changes.
    refreshSaving();
    connect(&model, &ShellModel::changed, this, refreshSaving);
    file->addSeparator();
    QAction* closeWindow = file->addAction(QStringLiteral("창 닫기"));
    closeWindow->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);

    QMenu* help = menuBar()->addMenu(QStringLiteral("도움말"));
    connect(help->addAction(QStringLiteral("글리머패드 사용법·보관 설정…")), &QAction::triggered, this, [actions] {
        if (actions.openSettings) actions.openSettings();
    });

    // Any other shell model has no libraries to list here and gets a plain label as content; the
    // menus work the same.
    if (auto* notebook = qobject_cast<NotebookModel*>(&model)) {
        // The title says which library is open.
        const auto refreshTitle = [this, notebook] {
            QString title = QStringLiteral("글리머패드");
            // A current library titled "Work" gives "글리머패드 — Work"; one with an empty title leaves
            // the bare name.
            for (const quillstone::LibraryLocation& library : notebook->libraries())
                if (library.id == notebook->currentLibraryID() && !library.title.isEmpty())
                    title += QStringLiteral(" — ") + library.title;
            if (windowTitle() != title)
                setWindowTitle(title);
        };
        refreshTitle();
        connect(notebook, &ShellModel::changed, this, refreshTitle);
        // The factories are filled in before the view is made, because they are moved into it.
        SheetFactories sheets;
        addCommonSheets(sheets, model);
        setCentralWidget(new LibraryView(*notebook, std::move(sheets), this));
    } else {
        auto* placeholder = new QLabel(QStringLiteral("보관함"), this);
        placeholder->setAlignment(Qt::AlignCenter);
        setCentralWidget(placeholder);
    }
}

void LibraryWindow::present() {
    // Only before the first showing, so that later calls keep the size the person gave the window.
    if (!presented_) resize(1120, 760);
    presentCentredOnce(*this, presented_);
}

bool LibraryWindow::holdsNotes() const {
    const auto* view = qobject_cast<const LibraryView*>(centralWidget());
    // The cast gives null for the placeholder, which holds no text.
    return view && view->holdsNotes();
}

void LibraryWindow::presentHeldNote() {
    auto* view = qobject_cast<LibraryView*>(centralWidget());
    // Checked before present(), so a call with nothing held does not bring the window forward.
    if (!view || !view->holdsNotes()) return;
    present();
    // Comes after present(), since a window that is not shown cannot take the keyboard focus.
    view->focusHeldNote();
}

}  // namespace glimmerpad
