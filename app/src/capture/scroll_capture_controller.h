#pragma once

#include "capture/scroll_capture_session.h"
#include "capture/scroll_frame_capturing.h"
#include "model/notebook/workflow_handles.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QFileDialog;

namespace glimmerpad {

class ScrollPanel;

// Drives one manual scrolling capture from its floating panel: asks the frame
// source for frames, hands them to the session, turns the session's answers
// into counters and a status line, and guides the user through a frame that
// could not be saved (retry, export to a file, continue without it). No error
// leaves it: every failure ends in `message` and `warning`. It owns the
// session; the capture ends when the controller is dropped. The notebook
// model holds it as its open scrolling-capture panel. GUI thread only.
class ScrollCaptureController : public QObject, public ScrollCaptureHandle {
    Q_OBJECT
public:
    // Called after the library changed: the saved result item, or none.
    using OnChange = std::function<void(const std::optional<QString>& itemID)>;
    // Called once when the panel is finished: the work to open, or none.
    using OnClose = std::function<void(const std::optional<QString>& workID)>;

    ScrollCaptureController(std::unique_ptr<quillstone::ScrollCaptureSession> session, QString targetTitle,
                            std::unique_ptr<quillstone::ScrollFrameCapturing> capture, OnChange onChange,
                            OnClose onClose, QObject* parent = nullptr);
    ~ScrollCaptureController() override;

    bool isBusy() const override { return isBusy_; }
    bool isFinishing() const { return isFinishing_; }
    bool hasPendingFrame() const override { return hasPendingFrame_; }
    const std::optional<QString>& pendingExternalCopy() const { return pendingExternalCopy_; }
    int rawCount() const { return rawCount_; }
    int acceptedCount() const { return acceptedCount_; }
    int height() const { return height_; }
    const QString& message() const { return message_; }
    const std::optional<QString>& warning() const { return warning_; }
    const std::optional<QString>& sourceWorkID() const { return sourceWorkID_; }
    bool isClosed() const { return isClosed_; }
    const QString& targetTitle() const { return targetTitle_; }
    bool hasRegion() const { return hasRegion_; }

    // Builds the panel on first use; brings it to the front when `present`.
    void show(bool present) override;
    // Captures and takes in the next frame.
    void takeFrame();
    // Saves the held frame again.
    void retryPendingFrame();
    // Asks for a file to export the held frame to.
    void choosePendingExport();
    // Exports the held frame to `path` (a new file; an existing one is refused).
    void exportPendingFrame(const QString& path);
    // Continues without the held frame once it was exported.
    void keepPendingExternalCopy();
    // Saves the stitched image into the target work.
    void save();
    // Ends the capture, optionally asking to open the raw-frame work; refused
    // while a frame is held, deferred while an operation runs.
    void close(bool viewOriginals) override;

    ScrollPanel* panel() const;
    QFileDialog* exportDialog() const;

    // Makes the file dialogs of the export: the application's own (Korean
    // labels, dates and sizes) when set, else Qt's plain one.
    using DialogMaker = std::function<QFileDialog*(QWidget* parent, const QString& title)>;
    void setDialogMaker(DialogMaker maker) { makeDialog_ = std::move(maker); }

signals:
    void changed();

private:
    enum class Running { none, frame, retry, exportFrame, keep, save };

    void apply(const quillstone::ScrollCaptureSession::Update& update);
    void refreshPendingFrame();
    void begin(Running running);
    void endOperation();
    void finish(bool viewOriginals);

    std::unique_ptr<quillstone::ScrollCaptureSession> session_;
    QString targetTitle_;
    std::unique_ptr<quillstone::ScrollFrameCapturing> capture_;
    OnChange onChange_;
    OnClose onClose_;

    bool isBusy_ = false;
    bool isFinishing_ = false;
    bool hasPendingFrame_ = false;
    std::optional<QString> pendingExternalCopy_;
    int rawCount_ = 0;
    int acceptedCount_ = 0;
    int height_ = 0;
    QString message_;
    std::optional<QString> warning_;
    std::optional<QString> sourceWorkID_;
    bool isClosed_ = false;
    bool hasRegion_ = false;
    bool isSaving_ = false;

    Running running_ = Running::none;
    // A close asked for while a frame is being taken: applied when it ends.
    bool closeAfterCapture_ = false;
    // A close asked for during a retry, export or keep: applied when that
    // operation ends with no frame held, and dropped otherwise.
    std::optional<bool> closeAfterOperation_;
    std::stop_source taskStop_;

    QPointer<ScrollPanel> panel_;
    QPointer<QFileDialog> exportDialog_;
    DialogMaker makeDialog_;
};

}  // namespace glimmerpad
