#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace glimmerpad {

// A request for a file panel (open folder, open file, save file). Models ask
// through a FilePanel so that tests answer without a dialog; the views give
// one that opens a QFileDialog without blocking (open(), never exec()).
struct FilePanelRequest {
    enum class Kind { chooseFolder, openFile, saveFile };

    Kind kind = Kind::chooseFolder;
    QString title;
    QString message;
    QString acceptLabel;   // empty: the panel's own
    QString proposedName;  // save panels
    QStringList nameFilters;  // e.g. "PNG 이미지 (*.png)"; empty: any file
    bool canCreateFolders = false;
};

// Shows the panel and later calls `done` once on the GUI thread with the
// chosen path, or nothing when the user cancelled. Save panels never ask
// whether to replace a file: nothing of ours replaces one.
using FilePanel = std::function<void(const FilePanelRequest& request, std::function<void(std::optional<QString>)> done)>;

}  // namespace glimmerpad
