/*
 * Saves the frames of a scrolling capture one by one, stitches them, and finally saves the
 * stitched image. Each operation first claims the session in begin(), then run() hands its body to
 * the worker thread and gives the claim back when the body ends. A frame stays held in memory
 * until it is saved or given up for an exported copy, and meanwhile neither a new frame nor the
 * final save is admitted. The lock covers only the shared fields; storage and stitching run
 * outside it, protected by the claim.
 */
#include "capture/scroll_capture_session.h"

#include "storage/image_storage_error.h"

#include "storage/capture_journal.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/text.h"

#include <QPromise>
#include <QStringList>
#include <exception>

namespace quillstone {

namespace {

const QString rawWorkPrefix = QStringLiteral("스크롤 원본 · ");

// A future that has already failed, so a caller handles a refusal the same way as a failure on the
// worker. Nothing is queued.
template <typename T>
QFuture<T> refused() {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(StoreError(StoreError::Code::invalidTransition)));
}

}  // namespace

ScrollCaptureSession::ScrollCaptureSession(NotebookStore& store, const CaptureStorage& storage, Work target,
                                           std::optional<Destination> destination, ScrollStitcher::Limits limits)
    : store_(store),
      storage_(storage),
      target_(std::move(target)),
      destination_(std::move(destination)),
      stitcher_(limits) {
    worker_.setMaxThreadCount(1);
}

ScrollCaptureSession::~ScrollCaptureSession() {
    // Queued bodies use this object, so they must end before its members go. Only the stitch
    // watches this token; a save that is running is waited for.
    stop_.request_stop();
    worker_.waitForDone();
}

bool ScrollCaptureSession::hasPendingFrame() const {
    std::lock_guard lock(mutex_);
    return pendingPNG_.has_value();
}

std::optional<QString> ScrollCaptureSession::sourceCollectionID() const {
    std::lock_guard lock(mutex_);
    if (!sourceWork_) return std::nullopt;
    return sourceWork_->id;
}

std::optional<QString> ScrollCaptureSession::pendingExternalCopy() const {
    std::lock_guard lock(mutex_);
    return pendingExternalCopy_;
}

// Tests the state and claims the session under one lock, so two callers cannot both get in. A
// refusal returns before anything is stored, which leaves a frame already held untouched.
bool ScrollCaptureSession::begin(Operation operation, const QByteArray* png) {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    const bool holding = pendingPNG_.has_value();
    bool allowed = false;
    switch (operation) {
    // An open result ticket shuts out further frames even if the final save then failed; only the
    // save itself can be repeated.
    case Operation::append: allowed = !holding && !completed_ && !resultTicket_; break;
    case Operation::retry: allowed = holding && !completed_ && !resultTicket_; break;
    case Operation::exportFrame: allowed = holding; break;
    case Operation::keepCopy: allowed = holding && pendingExternalCopy_.has_value(); break;
    case Operation::save: allowed = !holding; break;
    }
    if (!allowed) return false;
    busy_ = true;
    if (png) pendingPNG_ = *png;
    return true;
}

void ScrollCaptureSession::end() {
    std::lock_guard lock(mutex_);
    busy_ = false;
}

template <typename T, typename Body>
QFuture<T> ScrollCaptureSession::run(Body body) {
    // QPromise can only be moved; the shared pointer keeps the task copyable and the promise alive
    // after this function returns.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker_.start([this, promise, body = std::move(body)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                body();
            } else {
                promise->addResult(body());
            }
        } catch (...) {
            // Catching everything here means end() is reached after a failure too; otherwise the
            // session would stay busy and refuse every later call.
            promise->setException(std::current_exception());
        }
        // Released before the finish, so that a continuation started by the finish can begin the
        // next operation without being refused.
        end();
        promise->finish();
    });
    return future;
}

QFuture<ScrollCaptureSession::Update> ScrollCaptureSession::append(const QByteArray& png) {
    if (!begin(Operation::append, &png)) return refused<Update>();
    return run<Update>([this] { return persistPendingFrame(); });
}

QFuture<ScrollCaptureSession::Update> ScrollCaptureSession::retryPendingFrame() {
    if (!begin(Operation::retry)) return refused<Update>();
    return run<Update>([this] { return persistPendingFrame(); });
}

// Shared by append and retry, and resumes where the last attempt stopped, because the work and the
// ticket are stored as soon as each is made. If the first frame fails in save(), the retry skips
// the inspection, reuses both and goes straight to save() again.
ScrollCaptureSession::Update ScrollCaptureSession::persistPendingFrame() {
    QByteArray png;
    std::optional<Work> sourceWork;
    std::optional<CaptureTicket> ticket;
    {
        std::lock_guard lock(mutex_);
        if (!pendingPNG_) throw StoreError(StoreError::Code::invalidTransition);
        png = *pendingPNG_;
        sourceWork = sourceWork_;
        ticket = pendingTicket_;
    }
    if (!ticket) {
        // Bytes that are not one valid PNG could never be saved, exported or
        // given up, and holding them would lock the capture: refuse them now.
        try {
            CaptureStorage::inspect(png, QStringLiteral("scroll"));
        } catch (const ImageStorageError&) {
            // Only an invalid image drops the frame. Any other failure leaves it held for a retry
            // or an export.
            std::lock_guard lock(mutex_);
            pendingPNG_.reset();
            throw;
        }
    }
    if (!sourceWork) {
        const Work created =
            store_.createWork(target_.projectID, truncateGraphemes(rawWorkPrefix + target_.title, 200));
        std::lock_guard lock(mutex_);
        sourceWork_ = created;
        sourceWork = created;
    }
    if (!ticket) {
        const CaptureTicket opened = CaptureJournal(store_).beginManualCapture(sourceWork->id, destination_);
        std::lock_guard lock(mutex_);
        pendingTicket_ = opened;
        ticket = opened;
    }
    storage_.save(png, *ticket);
    int rawCount = 0;
    std::optional<ScrollStitcher::Progress> progress;
    {
        std::lock_guard lock(mutex_);
        // Reached only once the frame is saved. The count goes up and the held state is cleared
        // under one lock, so no reader sees a saved frame as still pending.
        rawCount = ++rawCount_;
        pendingPNG_.reset();
        pendingTicket_.reset();
        pendingExternalCopy_.reset();
        progress = progress_;
    }
    try {
        // Called once for each saved frame, whether or not it can be joined, which keeps the
        // stitcher's frame numbers in step with the saved frames. The note written by saveResult
        // names frames by those numbers.
        const ScrollStitcher::Progress stitched = stitcher_.append(png, stop_.get_token());
        std::lock_guard lock(mutex_);
        progress_ = stitched;
        return {sourceWork->id, rawCount, stitched, std::nullopt};
    } catch (const std::exception& error) {
        // The frame is already saved and no longer held, so a failed stitch is reported as a
        // warning; throwing would suggest a retry that begin() refuses.
        return {sourceWork->id, rawCount, progress, errorDescription(error)};
    }
}

QFuture<void> ScrollCaptureSession::exportPendingFrame(const QString& path) {
    if (!begin(Operation::exportFrame)) return refused<void>();
    return run<void>([this, path] {
        QByteArray png;
        {
            std::lock_guard lock(mutex_);
            // Present for certain: begin() required a held frame, and the claim keeps other
            // operations from clearing it.
            png = *pendingPNG_;
        }
        CaptureStorage::exportRecoveryImage(png, path);
        std::lock_guard lock(mutex_);
        // Set only after the export succeeded, since this path is what allows
        // keepPendingExternalCopy. The frame itself stays held.
        pendingExternalCopy_ = path;
    });
}

QFuture<void> ScrollCaptureSession::keepPendingExternalCopy() {
    if (!begin(Operation::keepCopy)) return refused<void>();
    return run<void>([this] {
        QByteArray png;
        QString copy;
        std::optional<CaptureTicket> ticket;
        {
            std::lock_guard lock(mutex_);
            png = *pendingPNG_;
            copy = *pendingExternalCopy_;
            ticket = pendingTicket_;
        }
        // Comes before anything is given up: if the copy fails the check, the exception leaves the
        // frame and its ticket as they were.
        CaptureStorage::verifyRecoveryImage(png, copy);
        // There is no ticket when the earlier attempt failed before opening one, for example while
        // creating the raw-frame work.
        if (ticket) CaptureJournal(store_).abandonUncommittedCapture(ticket->id);
        std::lock_guard lock(mutex_);
        pendingPNG_.reset();
        pendingTicket_.reset();
        pendingExternalCopy_.reset();
    });
}

QFuture<CaptureItem> ScrollCaptureSession::saveResult(std::stop_token stop) {
    if (!begin(Operation::save)) return refused<CaptureItem>();
    {
        std::lock_guard lock(mutex_);
        if (completed_) {
            // No body is queued on this path, so the claim is given back by hand. Calling end()
            // here would lock the same mutex twice.
            busy_ = false;
            return QtFuture::makeReadyFuture(*completed_);
        }
    }
    return run<CaptureItem>([this, stop] {
        // Throws when no frame has been stitched yet, before a ticket is opened. The stop is
        // checked once more after this and not again, so a later request does not interrupt the
        // save.
        const QByteArray composite = stitcher_.png();
        checkStop(stop);
        std::optional<CaptureTicket> ticket;
        {
            std::lock_guard lock(mutex_);
            ticket = resultTicket_;
        }
        if (!ticket) {
            const CaptureTicket opened = CaptureJournal(store_).beginManualCapture(target_.id, destination_);
            std::lock_guard lock(mutex_);
            // Stored at once, so a save repeated after a failure continues with the same ticket
            // instead of opening a second one.
            resultTicket_ = opened;
            ticket = opened;
        }
        CaptureItem item = storage_.save(composite, *ticket);
        std::optional<QString> note;
        {
            std::lock_guard lock(mutex_);
            if (progress_ && !progress_->estimatedFrames.empty() && sourceWork_) {
                note = guessedJoinsText(progress_->estimatedFrames) +
                       QStringLiteral("\n빈 줄이나 반복되는 내용이라 스크롤한 간격에 맞춰 이었습니다. 원본 작업: ") +
                       sourceWork_->title;
            }
        }
        // A save repeated after a failure here finds the item and writes the note again.
        if (note && item.note != *note) {
            store_.updateNote(item.id, *note);
            // Read again so that the item kept and returned carries the new note.
            item = store_.item(item.id);
        }
        std::lock_guard lock(mutex_);
        // Set last: if writing the note fails, the session is not complete and the save can be
        // repeated.
        completed_ = item;
        return item;
    });
}

QString ScrollCaptureSession::guessedJoinsText(const std::vector<int>& frames) {
    if (frames.empty()) return {};
    QStringList numbers;
    for (const int frame : frames) numbers << QStringLiteral("%1번째").arg(frame);
    return QStringLiteral("추정으로 이은 곳 %1곳 · %2 원본").arg(frames.size()).arg(numbers.join(QStringLiteral(", ")));
}

}  // namespace quillstone
