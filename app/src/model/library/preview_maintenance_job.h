#pragma once

#include "backup/preview_retention.h"
#include "model/common/background_task.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace glimmerpad {

class OpenLibrary;

// One inspection or cleaning of a library's preview cache, run on a thread of
// its own at niceness 10 so that it yields to captures, imports and outputs
// (a pool thread, once lowered, could not be raised again). The outcome is
// handed to `done` on the thread of `context`, unless `context` is gone by
// then. Destroying the job asks it to stop and waits for its thread.
class PreviewMaintenanceJob {
public:
    struct Inputs {
        bool remove = false;
        int unusedDays = 30;
        QSet<QString> pinnedItemIDs;
        QDateTime now;
    };
    using Done = std::function<void(TaskOutcome<quillstone::PreviewRetentionReport>)>;

    // Keeps `library` open until the walk ends; its image store must be open.
    PreviewMaintenanceJob(std::shared_ptr<OpenLibrary> library, Inputs inputs, QObject* context, Done done);
    ~PreviewMaintenanceJob();
    PreviewMaintenanceJob(const PreviewMaintenanceJob&) = delete;
    PreviewMaintenanceJob& operator=(const PreviewMaintenanceJob&) = delete;

    // The walk stops at its next file and ends as cancelled.
    void cancel() { thread_.request_stop(); }

    // The niceness the walk runs at.
    static constexpr int kNiceness = 10;

private:
    std::jthread thread_;
};

// The status line of a finished cleaning: how many previews went and their size.
QString cleanedPreviewsText(const quillstone::PreviewRetentionReport& report);
// The line about previews a cleaning had to leave, when there were any.
std::optional<QString> leftPreviewsText(const quillstone::PreviewRetentionReport& report);

}  // namespace glimmerpad
