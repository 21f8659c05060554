#pragma once

#include "model/common/file_chooser.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QFileDialog;

namespace glimmerpad {

// When `dialog` finishes (accepted or not), the window it opened over becomes
// the active window again with the keyboard where it was when the dialog
// opened (the note editor, its caret kept); keys that still reach the ended
// dialog go there too, and a dialog deleted on close is deleted three
// seconds later. Nothing when the dialog has no parent.
// Every file dialog of ours does it (makeFileDialog). GUI thread; call it
// before connecting to the dialog's finished().
void returnKeyboardAfter(QDialog& dialog);

// Qt's own file dialog as every file dialog of ours is: Korean labels, dates
// and sizes, deleted when closed, over `parent` or else the active window.
QFileDialog* makeFileDialog(QWidget* parent, const QString& title);

// The application's FileChooser: a QFileDialog opened with open(), window
// modal over `parent` when one is given, else over the active window. Save dialogs never ask whether to
// replace a file, since nothing of ours replaces one (a name that exists is
// refused by the writer with its own message). A save dialog, or a dialog
// choosing a folder, asked for without a start folder opens in the folder of
// the last file saved or folder chosen through it.
class FileDialogChooser : public FileChooser {
public:
    explicit FileDialogChooser(QWidget* parent = nullptr) : parent_(parent) {}

    void chooseToOpen(const OpenRequest& request, std::function<void(const QStringList& paths)> done) override;
    void chooseToSave(const SaveRequest& request, std::function<void(const std::optional<QString>& path)> done) override;

private:
    QPointer<QWidget> parent_;
    // Shared with the open dialogs, which may outlive the chooser.
    std::shared_ptr<QString> lastSaveFolder_ = std::make_shared<QString>();
};

}  // namespace glimmerpad
