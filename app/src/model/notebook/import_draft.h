#pragma once

#include "model/notebook/workflow_handles.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace glimmerpad {

// Image files staged for import into a work, in the order they will be
// imported; the import sheet shows it while it is set and may reorder `urls`.
// `noteID` names the note item that receives the first stored image.
struct ImportDraft : WorkflowHandle {
    QString id;
    QList<QUrl> urls;
    QString workID;
    std::optional<QString> noteID;

    bool isBusy() const override { return false; }
};

}  // namespace glimmerpad
