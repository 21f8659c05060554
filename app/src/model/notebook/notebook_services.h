#pragma once

#include "model/common/file_chooser.h"
#include "model/notebook/frontmost_application.h"
#include "model/notebook/library_controller_factory.h"
#include "model/notebook/note_input_committing.h"
#include "model/notebook/quick_note_panel_controlling.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace quillstone {
class Pasteboard;
class ScreenCapturing;
class TextRecognizing;
}  // namespace quillstone

namespace glimmerpad {

class CapturePreferences;
class RetentionPreferences;

// Everything the notebook model is given when it is made, fixed for its life.
// The shell makes the one real set; tests make their own with fakes. Any
// service left null is absent: the operations that need it do nothing.
struct NotebookServices {
    // A data root chosen by the caller; wins over "--data-dir".
    std::optional<QString> directoryOverride;
    // The process arguments, the program path first (QCoreApplication::arguments()).
    QStringList arguments;
    // Whether a library folder (and its database file) takes writes; by
    // default the file system's answer. A library that exists in a folder
    // that does not is opened for reading only.
    std::function<bool(const QString& folder)> folderWritable;
    // Handed to every recognition controller the model makes.
    std::shared_ptr<quillstone::TextRecognizing> textRecognizer;
    // The screen-capture engine of the capture operations.
    std::shared_ptr<quillstone::ScreenCapturing> captureService;
    // Whether a finished capture brings up the sidebar panel.
    bool presentsCapturePanels = true;
    // Makes the per-library controllers and the global hot keys.
    std::shared_ptr<LibraryControllerFactory> controllers;
    // Makes the sidebar panel on first use.
    QuickNotePanelFactory makeQuickNotePanel;
    // Commits an input method's composition before drafts are written.
    std::shared_ptr<NoteInputCommitting> inputCommit;
    std::shared_ptr<FileChooser> fileChooser;
    std::shared_ptr<FrontmostApplication> frontmostApplication;
    std::shared_ptr<quillstone::Pasteboard> pasteboard;
    // Where a new capture's copy goes; null: CapturePreferences::shared().
    CapturePreferences* capturePreferences = nullptr;
    // The preview cache's retention settings; null: RetentionPreferences::shared().
    RetentionPreferences* retentionPreferences = nullptr;
    // Where drags of shared images leave their files; none: the user's cache
    // folder + "/Glimmerpad/drag-out".
    std::optional<QString> dragOutDirectory;
    // How long a library another program holds locked is left before the
    // model tries to open it again.
    std::chrono::milliseconds lockRetryInterval{2000};
};

}  // namespace glimmerpad
