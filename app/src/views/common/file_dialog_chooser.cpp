#include "views/common/file_dialog_chooser.h"

#include "model/common/file_list_dates.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace glimmerpad {

namespace {

// The file list's column of types.
constexpr int typeColumn = 2;

}  // namespace

QFileDialog* makeFileDialog(QWidget* parent, const QString& title) {
    // Without a window of its own the dialog belongs to the one the person is
    // working in: it opens over it, and over the sidebar panel, which floats
    // above every other window, when it is asked for there.
    if (!parent) parent = QApplication::activeWindow();
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
