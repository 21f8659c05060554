#pragma once

#include "capture/scroll_stitcher.h"
#include "storage/capture_storage.h"
#include "storage/capture_ticket.h"
#include "store/records.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillstone {

class NotebookStore;

// The core side of one scrolling capture. Every raw frame is saved as a capture
// of its own in a raw-frame work ("스크롤 원본 · " + the target work's title,
// same project) through the capture journal, then stitched; the stitched image
// is finally saved as one new capture of the target work. Every ticket carries
// the given destination with the manual delivery policy, so nothing is
// delivered automatically.
//
// A serial worker: operations run one at a time on the session's own thread.
// A call made while another operation runs, or in a state that does not allow
// it, is refused at once with StoreError::invalidTransition and changes nothing.
// The results are futures that finish on the worker thread.
class ScrollCaptureSession {
public:
    // What the session answers for every frame it has taken in.
    struct Update {
        QString sourceWorkID;
        int rawFrameCount = 0;
        // After a successful stitch its progress; after a failed one the
        // progress of the last successful stitch (none before the first).
        std::optional<ScrollStitcher::Progress> progress;
        // After a failed stitch, the reason shown to the user.
        std::optional<QString> warning;
        friend bool operator==(const Update&, const Update&) = default;
    };

    // Nothing is written until the first frame arrives.
    ScrollCaptureSession(NotebookStore& store, const CaptureStorage& storage, Work target,
                         std::optional<Destination> destination, ScrollStitcher::Limits limits);
    // Stops a running stitch and waits for the running operation to end.
    ~ScrollCaptureSession();
    ScrollCaptureSession(const ScrollCaptureSession&) = delete;
    ScrollCaptureSession& operator=(const ScrollCaptureSession&) = delete;

    // True while a raw frame that could not be saved is held in memory.
    bool hasPendingFrame() const;
    // The raw-frame work, once created.
    std::optional<QString> sourceCollectionID() const;
    // The file the held frame was exported to, if any.
    std::optional<QString> pendingExternalCopy() const;

    // Saves the next raw frame, then stitches it. Fails (holding the frame)
    // when the frame cannot be saved; a frame that cannot be stitched is still
    // saved and the update carries a warning.
    QFuture<Update> append(const QByteArray& png);
    // Saves the held frame again, resuming its ticket.
    QFuture<Update> retryPendingFrame();
    // Writes the held frame to a new file chosen by the user (verified).
    QFuture<void> exportPendingFrame(const QString& path);
    // Gives up the held frame once its exported copy still matches it; its
    // ticket is abandoned.
    QFuture<void> keepPendingExternalCopy();
    // Saves the stitched image into the target work; once saved, returns the
    // same item again without writing. Where joins were guessed from the
    // person's steps, the item's note names them (guessedJoinsText) and the
    // raw-frame work. Fails with Cancelled, writing nothing, when `stop` was
    // requested before anything was written.
    QFuture<CaptureItem> saveResult(std::stop_token stop = {});

    // "추정으로 이은 곳 2곳 · 3번째, 7번째 원본" for the raw frames 3 and 7
    // (their numbers in the raw-frame work); empty for none.
    static QString guessedJoinsText(const std::vector<int>& frames);

private:
    enum class Operation { append, retry, exportFrame, keepCopy, save };

    // Checks under the lock that `operation` is allowed now and marks the
    // session busy; false when it is refused.
    bool begin(Operation operation, const QByteArray* png = nullptr);
    void end();
    Update persistPendingFrame();
    template <typename T, typename Body>
    QFuture<T> run(Body body);

    NotebookStore& store_;
    const CaptureStorage storage_;
    const Work target_;
    const std::optional<Destination> destination_;
    ScrollStitcher stitcher_;  // touched only by the running operation

    mutable std::mutex mutex_;  // guards the state below
    std::optional<Work> sourceWork_;
    int rawCount_ = 0;
    std::optional<ScrollStitcher::Progress> progress_;
    bool busy_ = false;
    std::optional<CaptureItem> completed_;
    std::optional<CaptureTicket> resultTicket_;
    std::optional<QByteArray> pendingPNG_;
    std::optional<CaptureTicket> pendingTicket_;
    std::optional<QString> pendingExternalCopy_;

    std::stop_source stop_;
    QThreadPool worker_;  // one thread
};

}  // namespace quillstone
