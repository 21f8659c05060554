/*
 * Turns each panel request into a new QFileDialog and reports the outcome through a callback.
 * fileDialogPanel() itself only captures the parent; the dialog is built when the returned
 * function is called, set up from the request and opened without blocking. Its finished() signal
 * then passes on the first selected path, or nullopt, and the dialog deletes itself once closed.
 */
#include "views/common/file_dialog_panel.h"

#include <QFileDialog>
#include <QPointer>

namespace glimmerpad {

FilePanel fileDialogPanel(QWidget* parent) {
    // The returned function can outlive the parent; the pointer then reads null and the dialog
    // opens without an owner.
    QPointer<QWidget> owner(parent);
    return [owner](const FilePanelRequest& request, std::function<void(std::optional<QString>)> done) {
        auto* dialog = new QFileDialog(owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (!request.title.isEmpty()) dialog->setWindowTitle(request.title);
        if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
        QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
        if (!request.canCreateFolders) options |= QFileDialog::ReadOnly;
        switch (request.kind) {
        case FilePanelRequest::Kind::chooseFolder:
            dialog->setFileMode(QFileDialog::Directory);
            options |= QFileDialog::ShowDirsOnly;
            break;
        case FilePanelRequest::Kind::openFile: dialog->setFileMode(QFileDialog::ExistingFile); break;
        case FilePanelRequest::Kind::saveFile:
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->selectFile(request.proposedName);
            break;
        }
        // setOptions() replaces the whole set, so the flags are gathered first and applied once.
        dialog->setOptions(options);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        if (!request.message.isEmpty()) dialog->setToolTip(request.message);
        // Cancelling also calls done, with nullopt, so a caller can end its wait either way.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) done(files.first());
            else done(std::nullopt);
        });
        dialog->open();
    };
}

}  // namespace glimmerpad
