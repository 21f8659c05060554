#pragma once

#include "model/common/file_chooser.h"
#include "model/notebook/workflow_handles.h"
#include "storage/capture_storage.h"
#include "storage/capture_ticket.h"
#include "store/records.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerpad {

// A capture whose PNG is in hand but whose save into the library failed,
// with its still-open journal ticket. The user ends it once: by saving it into
// the library again (retry), or by writing the PNG to a file of their choice
// and then giving up the library save (keepExternalCopy). `onFinish` runs once
// at that end, with the committed item or with nothing.
//
// GUI thread. The file and database steps run on a worker thread; `isBusy`
// guards them, and a call made while busy or after the end does nothing. Every
// failure becomes `error` (the failing step's own text); nothing is lost by one.
// The storage's store must outlive the model.
class CaptureRecoveryModel : public QObject, public WorkflowHandle {
    Q_OBJECT

public:
    using Finish = std::function<void(std::optional<quillstone::CaptureItem>)>;

    CaptureRecoveryModel(QByteArray png, quillstone::CaptureTicket ticket, QString workTitle,
                         quillstone::CaptureStorage storage, std::optional<QString> error, Finish onFinish,
                         std::shared_ptr<FileChooser> chooser = {}, QObject* parent = nullptr);

    const QString& id() const { return ticket_.id; }
    const QString& workTitle() const { return workTitle_; }
    const quillstone::CaptureTicket& ticket() const { return ticket_; }
    const std::optional<QByteArray>& previewPNG() const { return previewPNG_; }
    bool isBusy() const override { return busy_; }
    bool finished() const { return finished_; }
    const std::optional<QString>& externalCopy() const { return externalCopy_; }
    const std::optional<QString>& error() const { return error_; }

    void retry();
    // Asks for a new file name, then saveExternalCopy().
    void chooseExternalCopy();
    // Writes the PNG to a new file at `path` (never replacing one) and records it.
    void saveExternalCopy(const QString& path);
    // Verifies the recorded copy again, cancels the ticket and ends the recovery.
    void keepExternalCopy();

signals:
    void changed();

private:
    void start();
    void fail(const QString& message);
    void end(std::optional<quillstone::CaptureItem> item);

    quillstone::CaptureTicket ticket_;
    QString workTitle_;
    quillstone::CaptureStorage storage_;
    Finish onFinish_;
    std::shared_ptr<FileChooser> chooser_;
    std::optional<QByteArray> previewPNG_;
    bool busy_ = false;
    bool finished_ = false;
    std::optional<QString> externalCopy_;
    std::optional<QString> error_;
};

}  // namespace glimmerpad
