/*
 * Runs a scrolling capture as one asynchronous operation at a time: an action checks the state,
 * marks itself through begin and starts a future, whose continuation on the GUI thread stores the
 * outcome and emits changed. Frames go from the capture source to the session, and apply turns the
 * session's update into counters and text. A frame the session could not save is read back by
 * refreshPendingFrame and blocks new frames, saving and closing until it is dealt with. A close
 * requested mid-operation is postponed, or ignored during a save, and finish takes effect only
 * once.
 */
#include "capture/scroll_capture_controller.h"

#include "capture/capture_service_error.h"
#include "capture/scroll_panel.h"
#include "util/error.h"
#include "util/fs.h"

#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace glimmerpad {

using quillstone::CaptureServiceError;
using quillstone::ScrollCaptureSession;

namespace {

const QString kInitialMessage =
    QStringLiteral("같은 영역을 조금씩 아래로 스크롤하며 촬영하세요. 화면의 절반 정도가 겹치게 해 주세요.");
const QString kHeldFrame = QStringLiteral("저장하지 못한 화면을 메모리에 보관하고 있습니다. 먼저 이 화면을 보관해 주세요.");
const QString kCloseRefused = QStringLiteral("저장하지 못한 화면을 먼저 보관해야 닫을 수 있습니다.");

// Continuations resume on the GUI thread through the application object, never
// through the controller: Qt asserts when a continuation's context is gone
// before the step before it ends. A controller closed meanwhile is left alone.
QObject* resumeContext() { return QCoreApplication::instance(); }

// The user-facing text of a failure; never the platform's raw message.
QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const quillstone::Error& error) {
        return error.description();
    } catch (...) {
    }
    return quillstone::unexpectedErrorText();
}

template <typename T>
bool isA(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const T&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The failure a finished future ended with, or null.
template <typename T>
std::exception_ptr failureOf(QFuture<T>& future) {
    // Both calls rethrow a stored exception. result() leaves the value in the future, so a caller
    // can still read it after a null return.
    try {
        if constexpr (std::is_void_v<T>) future.waitForFinished();
        else (void)future.result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Recognises the capture source's own cancellation, which is a code on CaptureServiceError and not
// the quillstone::Cancelled that takeFrame throws on a stop request.
bool isCaptureCancelled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureServiceError& error) {
        return error.code() == CaptureServiceError::Code::cancelled;
    } catch (...) {
    }
    return false;
}

}  // namespace

ScrollCaptureController::ScrollCaptureController(std::unique_ptr<ScrollCaptureSession> session, QString targetTitle,
                                                 std::unique_ptr<quillstone::ScrollFrameCapturing> capture,
                                                 OnChange onChange, OnClose onClose, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      targetTitle_(std::move(targetTitle)),
      capture_(std::move(capture)),
      onChange_(std::move(onChange)),
      onClose_(std::move(onClose)),
      message_(kInitialMessage) {}

// Asks a running save to stop and cancels a frame being taken. Retry, export and keep get no stop
// signal; their continuations later find a null QPointer and return. Either widget may already be
// gone, which its own QPointer shows.
ScrollCaptureController::~ScrollCaptureController() {
    taskStop_.request_stop();
    if (capture_ && running_ == Running::frame) capture_->cancel();
    if (exportDialog_) delete exportDialog_.data();
    if (panel_) delete panel_.data();
}

ScrollPanel* ScrollCaptureController::panel() const { return panel_; }

QFileDialog* ScrollCaptureController::exportDialog() const { return exportDialog_; }

// Callers check their guards first, because this overwrites running_ unconditionally. close reads
// running_ to decide whether to cancel, postpone or ignore.
void ScrollCaptureController::begin(Running running) {
    running_ = running;
    isBusy_ = true;
    warning_.reset();
}

void ScrollCaptureController::show(bool present) {
    if (isClosed_) return;
    if (!panel_) {
        panel_ = new ScrollPanel(this);
        // Opens on the screen under the cursor, or on the primary one when the cursor is on none.
        // The position is set only at creation, so showing the panel again does not move it.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect visible = screen->availableGeometry();
            // QRect::right() is left + width - 1, hence the + 1. An available area starting at 0
            // and 1920 wide puts the panel at x = 1920 - 464 = 1456.
            panel_->move(visible.right() + 1 - 464, visible.top() + 24);
        }
    }
    if (present) {
        panel_->show();
        panel_->raise();
    }
}

void ScrollCaptureController::takeFrame() {
    if (isBusy_ || isClosed_ || isFinishing_ || hasPendingFrame_) return;
    begin(Running::frame);
    message_ = hasRegion_ ? QStringLiteral("같은 영역 촬영 중") : QStringLiteral("캡처할 영역을 선택하세요.");
    // A stop source cannot be reset once stopped, so each frame gets a new one; the token captured
    // below belongs to this frame alone.
    taskStop_ = std::stop_source();
    const std::stop_token stop = taskStop_.get_token();
    emit changed();

    QFuture<QByteArray> frame = capture_->captureFrame(!hasRegion_);
    // A failed capture skips the first step, which takes a plain value, and reaches the last one,
    // which takes the future and so sees failures from either stage. unwrap flattens the future
    // that append returns inside the first step.
    frame
        .then(resumeContext(),
              [this, self = QPointer(this), stop](const QByteArray& png) {
                  if (!self) throw quillstone::Cancelled();
                  // Set as soon as a frame arrives, even if storing it fails, so the next capture
                  // repeats the region. A failed first capture leaves it false, and the user
                  // chooses again.
                  hasRegion_ = true;
                  // Closing asked for while the frame was taken: nothing more is saved.
                  if (stop.stop_requested()) throw quillstone::Cancelled();
                  return session_->append(png);
              })
        .unwrap()
        .then(resumeContext(), [this, self = QPointer(this)](QFuture<ScrollCaptureSession::Update> done) {
            if (!self) return;
            if (const std::exception_ptr failure = failureOf(done)) {
                // Neither kind of cancellation sets a warning or calls onChange_; other failures
                // do both.
                if (isA<quillstone::Cancelled>(failure)) {
                    message_ = QStringLiteral("촬영을 취소했습니다. 보존된 원본은 그대로입니다.");
                } else if (isCaptureCancelled(failure)) {
                    message_ = QStringLiteral("촬영을 취소했습니다. 다시 영역을 선택할 수 있습니다.");
                } else {
                    warning_ = describe(failure);
                    message_ = QStringLiteral("저장하지 못했습니다. 보관함의 기존 원본은 유지됩니다.");
                    if (onChange_) onChange_(std::nullopt);
                }
            } else {
                apply(done.result());
            }
            // Runs after the message is chosen, so a held frame's notice replaces it.
            refreshPendingFrame();
            isBusy_ = false;
            running_ = Running::none;
            emit changed();
            // The state is idle by now, so close no longer postpones. It still refuses if this
            // frame ended up held, and the panel then stays open.
            if (closeAfterCapture_) {
                closeAfterCapture_ = false;
                close(false);
            }
        });
}

// Takes over the session's totals rather than adding to the old ones. Without progress the
// stitched count and height fall to 0, which also makes save refuse.
void ScrollCaptureController::apply(const ScrollCaptureSession::Update& update) {
    sourceWorkID_ = update.sourceWorkID;
    rawCount_ = update.rawFrameCount;
    acceptedCount_ = update.progress ? update.progress->frameCount : 0;
    height_ = update.progress ? update.progress->height : 0;
    warning_ = update.warning;
    // Where joins were guessed, every message until the save says so.
    const QString guessed =
        update.progress ? ScrollCaptureSession::guessedJoinsText(update.progress->estimatedFrames) : QString();
    const QString guessedLine = guessed.isEmpty() ? QString() : QStringLiteral("\n") + guessed;
    // A warning takes precedence over progress. Otherwise missing progress or addedRows above 0
    // gives the counter line, and addedRows of 0 means the frame brought nothing new.
    if (update.warning) {
        message_ = QStringLiteral("이번 원본은 보존했습니다. 연결된 결과는 그대로입니다.") + guessedLine;
    } else if (!update.progress || update.progress->addedRows > 0) {
        message_ = QStringLiteral("원본 %1장 보존 · %2장 연결 · 높이 %3px").arg(rawCount_).arg(acceptedCount_).arg(height_) +
                   guessedLine;
        // Blank lines or a repeated block matched at several places.
        if (update.progress && update.progress->estimated) {
            message_ += QStringLiteral("\n빈 줄이나 반복되는 내용이라 지금까지 스크롤한 간격에 맞춰 이었습니다. 저장하기 전에 "
                                       "결과를 확인해 주세요.");
        }
    } else {
        message_ = QStringLiteral("화면이 같습니다. 끝에 도달했다면 저장하고, 더 있다면 아래로 스크롤해 주세요.") + guessedLine;
    }
    if (onChange_) onChange_(std::nullopt);
}

// Copies the session's view of the held frame, which decides what the guards of the other actions
// allow. Call it after setting message_, since a held frame overwrites the text.
void ScrollCaptureController::refreshPendingFrame() {
    hasPendingFrame_ = session_->hasPendingFrame();
    pendingExternalCopy_ = session_->pendingExternalCopy();
    sourceWorkID_ = session_->sourceCollectionID();
    if (hasPendingFrame_) message_ = kHeldFrame;
}

// The end of a retry, an export or a keep.
void ScrollCaptureController::endOperation() {
    refreshPendingFrame();
    isBusy_ = false;
    running_ = Running::none;
    // Moved to a local and cleared first, so the request is used once. close then sees
    // Running::none and either finishes or refuses because a frame is still held.
    const std::optional<bool> closeRequest = closeAfterOperation_;
    closeAfterOperation_.reset();
    emit changed();
    if (closeRequest) close(*closeRequest);
}

void ScrollCaptureController::retryPendingFrame() {
    if (isBusy_ || isClosed_ || !hasPendingFrame_) return;
    begin(Running::retry);
    emit changed();
    session_->retryPendingFrame().then(resumeContext(), [this, self = QPointer(this)](QFuture<ScrollCaptureSession::Update> done) {
        if (!self) return;
        // A failure leaves the counters as they were; endOperation then finds out from the session
        // whether the frame is still held.
        if (const std::exception_ptr failure = failureOf(done)) warning_ = describe(failure);
        else apply(done.result());
        endOperation();
    });
}

void ScrollCaptureController::choosePendingExport() {
    if (isBusy_ || isClosed_ || !hasPendingFrame_) return;
    // The dialog deletes itself on closing, which nulls the QPointer, so a non-null pointer means
    // it still exists and only needs raising.
    if (exportDialog_) {
        exportDialog_->raise();
        return;
    }
    const QString title = QStringLiteral("저장 실패한 스크롤 화면 보관");
    QFileDialog* dialog = makeDialog_ ? makeDialog_(panel_, title) : new QFileDialog(panel_, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The export itself refuses an existing file, with its own text.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setNameFilter(QStringLiteral("PNG (*.png)"));
    // Appended when the typed name has no suffix, so "a" is saved as "a.png".
    dialog->setDefaultSuffix(QStringLiteral("png"));
    // Changing the mode relabels the buttons.
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("저장"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
    dialog->selectFile(QStringLiteral("스크롤 화면 복구.png"));
    dialog->setToolTip(
        QStringLiteral("이 프레임을 원본 PNG로 보관합니다. 파일로 보관하고 계속하면 합친 이미지에서는 제외됩니다."));
    dialog->setWindowModality(Qt::NonModal);
    QPointer<ScrollCaptureController> self(this);
    // The dialog is not modal, so the state can change while it is open; exportPendingFrame
    // therefore checks its guards again.
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty()) self->exportPendingFrame(path);
    });
    exportDialog_ = dialog;
    dialog->show();
}

void ScrollCaptureController::exportPendingFrame(const QString& path) {
    if (isBusy_ || isClosed_ || !hasPendingFrame_) return;
    begin(Running::exportFrame);
    emit changed();
    session_->exportPendingFrame(path).then(resumeContext(), [this, self = QPointer(this)](QFuture<void> done) {
        if (!self) return;
        if (const std::exception_ptr failure = failureOf(done)) warning_ = describe(failure);
        // Picks up the external copy from the session, which keepPendingExternalCopy requires
        // before it will run.
        endOperation();
    });
}

void ScrollCaptureController::keepPendingExternalCopy() {
    // Dropping the frame from the stitched image is allowed only once the session reports an
    // external copy of it.
    if (isBusy_ || isClosed_ || !hasPendingFrame_ || !pendingExternalCopy_) return;
    begin(Running::keep);
    emit changed();
    session_->keepPendingExternalCopy().then(resumeContext(), [this, self = QPointer(this)](QFuture<void> done) {
        if (!self) return;
        if (const std::exception_ptr failure = failureOf(done)) {
            warning_ = describe(failure);
        } else {
            message_ = QStringLiteral("이번 프레임은 외부 파일로 보관했습니다. 합친 이미지에는 포함되지 않습니다.");
            if (onChange_) onChange_(std::nullopt);
        }
        endOperation();
    });
}

void ScrollCaptureController::save() {
    // acceptedCount_ is 0 until a frame has been stitched, so there is no image to save before
    // that.
    if (isBusy_ || isClosed_ || hasPendingFrame_ || acceptedCount_ == 0) return;
    begin(Running::save);
    isSaving_ = true;
    // Not cleared when the save fails: save can then run again, but takeFrame refuses further
    // frames.
    isFinishing_ = true;
    message_ = QStringLiteral("합친 이미지 저장 중");
    // close leaves a save alone, so a stop on this token comes only from the destructor.
    taskStop_ = std::stop_source();
    emit changed();
    session_->saveResult(taskStop_.get_token()).then(resumeContext(), [this, self = QPointer(this)](QFuture<quillstone::CaptureItem> done) {
        if (!self) return;
        // Cleared by hand because a save does not go through endOperation; no close request can be
        // waiting here.
        isBusy_ = false;
        isSaving_ = false;
        running_ = Running::none;
        if (const std::exception_ptr failure = failureOf(done)) {
            warning_ = describe(failure);
            message_ = QStringLiteral("저장을 다시 시도할 수 있습니다. 원본은 보존되어 있습니다.");
            emit changed();
            return;
        }
        message_ = QStringLiteral("합친 이미지를 저장했습니다. 공유 전에 내용을 확인하세요.");
        // Reports the saved item before finish, so onChange_ runs ahead of onClose_.
        if (onChange_) onChange_(done.result().id);
        finish(false);
    });
}

void ScrollCaptureController::close(bool viewOriginals) {
    if (isClosed_) return;
    switch (running_) {
    case Running::frame:
        // The frame task ends (normally cancelled) and then closes the panel.
        closeAfterCapture_ = true;
        // closeAfterCapture_ is set before this call, so the frame's last step finds the request
        // however soon the cancellation ends it.
        capture_->cancel();
        taskStop_.request_stop();
        return;
    case Running::save:
        return;  // a successful save closes the panel itself
    case Running::retry:
    case Running::exportFrame:
    case Running::keep:
        // Remembers which kind of close was asked for; a second request during the same operation
        // replaces the first.
        closeAfterOperation_ = viewOriginals;
        return;
    case Running::none: break;
    }
    // Closing now would abandon a frame that is not saved, so the panel stays open with a warning.
    if (hasPendingFrame_) {
        warning_ = kCloseRefused;
        emit changed();
        return;
    }
    finish(viewOriginals);
}

void ScrollCaptureController::finish(bool viewOriginals) {
    if (isClosed_) return;
    // Set before the dialog closes and the signal goes out, so a nested call to close or finish
    // returns at once.
    isClosed_ = true;
    if (exportDialog_) exportDialog_->close();
    if (panel_) {
        panel_->hide();
        // Deletion waits for the event loop, because the call may come from one of the panel's own
        // event handlers. Clearing the pointer keeps the destructor from deleting it too.
        panel_->deleteLater();
        panel_ = nullptr;
    }
    emit changed();
    // The work is passed on only if the originals were asked for, and is still empty if the
    // session has no source collection.
    if (onClose_) onClose_(viewOriginals ? sourceWorkID_ : std::nullopt);
}

}  // namespace glimmerpad
