#include "views/common/file_dialog_chooser.h"

#include "model/common/file_list_dates.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QWindow>
#include <QTreeView>

#include <memory>
#include <utility>

namespace glimmerpad {

namespace {

// The file list's column of types.
constexpr int typeColumn = 2;

}  // namespace

namespace {

// How long a dialog that ended is kept for the keys that still reach it.
constexpr int kEndedDialogKeptMs = 3000;

// Keys, and what the input method made of them, that reach a dialog after it
// ended: the window server sent them there before the window the dialog
// opened over had the keyboard again. They go to that window's control.
class EndedDialogKeys final : public QObject {
public:
    EndedDialogKeys(QDialog& dialog, QWidget& target) : QObject(&dialog), dialog_(&dialog), target_(&target) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::InputMethod &&
            type != QEvent::ShortcutOverride)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !dialog_ || !target_ || widget->window() != dialog_ || dialog_->isVisible()) return false;
        // No shortcut of the dialog acts on them.
        if (type == QEvent::ShortcutOverride) return true;
        const std::unique_ptr<QEvent> copy(event->clone());
        QCoreApplication::sendEvent(target_, copy.get());
        return true;
    }

private:
    QPointer<QDialog> dialog_;
    QPointer<QWidget> target_;
};

}  // namespace

void returnKeyboardAfter(QDialog& dialog) {
    // The window the dialog opens over, and the control there that has (or,
    // the window being inactive, will have) the keyboard: the note editor
    // the person was typing in, its caret where it was.
    QWidget* over = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (!over) return;
    const QPointer<QWidget> window(over);
    const QPointer<QWidget> focus(over->focusWidget());
    // The ended dialog goes a moment later (its native window kept
    // meanwhile: keys sent to a window gone are dropped).
    const bool deleteOnClose = dialog.testAttribute(Qt::WA_DeleteOnClose);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    // Connected before any answer of the dialog's, so that the keys typed
    // on at once are the window's before whatever the answer starts. A
    // floating panel shown without activation gets the keyboard back only
    // when asked: the window manager's fallback on a closing dialog leaves
    // it out (it is on every desktop and out of the task bar).
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&dialog, window, focus, deleteOnClose] {
        const auto released = std::make_shared<bool>(false);
        const auto release = [ended = QPointer<QDialog>(&dialog), deleteOnClose, released] {
            if (std::exchange(*released, true)) return;
            if (ended && deleteOnClose && !ended->isVisible()) ended->deleteLater();
        };
        if (!window || !window->isVisible()) {
            release();
            return;
        }
        if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled()) {
            focus->setFocus(Qt::ActiveWindowFocusReason);
            new EndedDialogKeys(dialog, *focus);
        }
        window->activateWindow();
        // Kept a while even once the window has the keyboard: keys the
        // window server sent to the dialog before may still be on their way.
        QTimer::singleShot(kEndedDialogKeptMs, &dialog, release);
    });
}

QFileDialog* makeFileDialog(QWidget* parent, const QString& title) {
    // Without a window of its own the dialog belongs to the one the person is
    // working in: it opens over it, and over the sidebar panel, which floats
    // above every other window, when it is asked for there.
    if (!parent) parent = QApplication::activeWindow();
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    returnKeyboardAfter(*dialog);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    // Qt's own dialog, in Korean: its labels below, Qt's texts from the
    // translation loaded at start, dates and sizes through the proxy.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new FileListDates(dialog));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("위치:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("이름:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("종류:"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    // The list's date column is sized for an English date; a Korean one is
    // longer, and the dialog grows by the difference.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView& header = *list->header();
        const int wanted = FileListDates::dateColumnWidth(list->fontMetrics());
        const int grown = wanted - header.sectionSize(FileListDates::dateColumn);
        if (grown > 0) {
            header.resizeSection(FileListDates::dateColumn, wanted);
            dialog->resize(dialog->width() + grown, dialog->height());
        }
        // A type reads whole ("프로그램 기록", not "프로…기록").
        header.setSectionResizeMode(typeColumn, QHeaderView::ResizeToContents);
    }
    return dialog;
}

namespace {

QFileDialog* makeDialog(QWidget* parent, const QString& title, const QString& message, const QStringList& filters,
                        const std::optional<QString>& startDirectory) {
    QFileDialog* dialog = makeFileDialog(parent, title);
    // The dialog has no message area of its own; the message shows as its tooltip.
    if (!message.isEmpty()) dialog->setToolTip(message);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (startDirectory) dialog->setDirectory(*startDirectory);
    return dialog;
}

}  // namespace

void FileDialogChooser::chooseToOpen(const OpenRequest& request, std::function<void(const QStringList&)> done) {
    // A folder is looked for where the last one was saved or opened (a backup
    // is restored from where it was saved).
    std::optional<QString> start = request.startDirectory;
    if (!start && request.folders && !lastSaveFolder_->isEmpty() && QFileInfo(*lastSaveFolder_).isDir())
        start = *lastSaveFolder_;
    QFileDialog* dialog = makeDialog(parent_, request.title, request.message, request.nameFilters, start);
    if (request.folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // Qt names the one choice of its type list "디렉터리"; everywhere
        // else, its list's types included, a folder is a "폴더".
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int index = 0; index < types->count(); ++index) types->setItemText(index, QStringLiteral("폴더"));
        }
    } else {
        dialog->setFileMode(request.multipleFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    dialog->setLabelText(QFileDialog::Accept,
                         request.acceptLabel.isEmpty() ? QStringLiteral("열기") : request.acceptLabel);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done, folders = request.folders, last = lastSaveFolder_](int result) {
                         const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
                         if (folders && !chosen.isEmpty()) *last = QFileInfo(chosen.first()).absolutePath();
                         done(chosen);
                     });
    dialog->open();
}

void FileDialogChooser::chooseToSave(const SaveRequest& request, std::function<void(const std::optional<QString>&)> done) {
    std::optional<QString> start = request.startDirectory;
    if (!start && !lastSaveFolder_->isEmpty() && QFileInfo(*lastSaveFolder_).isDir()) start = *lastSaveFolder_;
    QFileDialog* dialog = makeDialog(parent_, request.title, request.message, request.nameFilters, start);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // Changing the mode relabels the buttons.
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("저장"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    if (!request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done, last = lastSaveFolder_](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            *last = QFileInfo(files.first()).absolutePath();
            done(files.first());
        } else {
            done(std::nullopt);
        }
    });
    dialog->open();
}

}  // namespace glimmerpad
