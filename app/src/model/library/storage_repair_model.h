#pragma once

#include "model/notebook/workflow_handles.h"

#include "backup/storage_repair_service.h"
#include "model/common/file_chooser.h"
#include "storage/capture_storage.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace glimmerpad {

// The model of the sheet that inspects a library's stored images against its
// capture journal and repairs what is missing or damaged, from a stored copy or
// from a file the user picks, or exports a stored copy to a new PNG.
//
// GUI thread. Inspections, repairs and exports run on a worker thread, one at a
// time: a call made while one runs does nothing and leaves no trace. Only an
// inspection started by scan() can be stopped (cancelScan(), between tickets).
// The storage's store must outlive every task; the model may go first.
class StorageRepairModel : public QObject, public WorkflowHandle {
    Q_OBJECT

public:
    using OpenFolder = std::function<void(const QString& path)>;

    // `openFolder` shows a folder in the file manager (by default through the
    // desktop's URL handler).
    StorageRepairModel(const quillstone::CaptureStorage& storage, std::function<void()> didRepair,
                       std::shared_ptr<FileChooser> chooser = {}, OpenFolder openFolder = {},
                       QObject* parent = nullptr);
    ~StorageRepairModel() override;

    const QUuid& id() const { return id_; }
    const std::optional<quillstone::StorageInspection>& inspection() const { return inspection_; }
    bool isBusy() const override { return busy_; }
    bool isScanning() const { return scanning_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& message() const { return message_; }
    const QString& quarantine() const { return quarantine_; }

    void scan();
    void cancelScan();
    void repair(const quillstone::StorageProblem& problem, const std::optional<QString>& replacement = std::nullopt);
    void chooseFile(const quillstone::StorageProblem& problem);
    void chooseExport(const quillstone::StorageProblem& problem);
    void exportCopy(const quillstone::StorageProblem& problem, const QString& path);
    void openPreservedFiles();

signals:
    void changed();

private:
    struct Library;

    void inspectAfterRepair();
    void finishOperation();

    QUuid id_;
    std::shared_ptr<Library> library_;
    QString quarantine_;
    std::function<void()> didRepair_;
    std::shared_ptr<FileChooser> chooser_;
    OpenFolder openFolder_;

    std::optional<quillstone::StorageInspection> inspection_;
    bool busy_ = false;
    bool scanning_ = false;
    std::optional<QString> error_;
    std::optional<QString> message_;
    std::optional<std::stop_source> scanStop_;
};

}  // namespace glimmerpad
