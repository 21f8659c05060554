#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace glimmerpad {

// Asks the user for files and folders without blocking: the view opens a
// window-modal dialog and calls the completion on the GUI thread once it
// closes (also when cancelled). Tests answer from a queue.
class FileChooser {
public:
    struct OpenRequest {
        QString title;
        // Qt name filters, e.g. "이미지 (*.png *.jpg *.jpeg)"; empty: any file.
        QStringList nameFilters;
        bool multipleFiles = false;
        // Folders instead of files.
        bool folders = false;
        std::optional<QString> startDirectory;
        // Shown in the dialog; empty: none.
        QString message;
        // The confirming button's label; empty: the dialog's own.
        QString acceptLabel;
    };
    struct SaveRequest {
        QString title;
        QString suggestedName;
        QStringList nameFilters;
        std::optional<QString> startDirectory;
        QString message;
    };

    virtual ~FileChooser() = default;

    // Absolute paths chosen; empty when cancelled.
    virtual void chooseToOpen(const OpenRequest& request, std::function<void(const QStringList& paths)> done) = 0;
    // The absolute path to write, none when cancelled.
    virtual void chooseToSave(const SaveRequest& request,
                              std::function<void(const std::optional<QString>& path)> done) = 0;
};

}  // namespace glimmerpad
