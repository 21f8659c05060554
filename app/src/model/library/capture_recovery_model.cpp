/*
 * Drives the two ways out of a failed save. Each operation checks its guard, calls start(), works
 * on a background thread and returns to the GUI thread, where fail() keeps the image for another
 * attempt and end() drops it and closes the model for good. The external way has a fixed order:
 * saveExternalCopy() records a path, and keepExternalCopy() does nothing without one.
 */
#include "model/library/capture_recovery_model.h"

#include "model/common/background_task.h"
#include "storage/capture_journal.h"

#include <QPointer>

namespace glimmerpad {

using namespace quillstone;

CaptureRecoveryModel::CaptureRecoveryModel(QByteArray png, CaptureTicket ticket, QString workTitle,
                                           CaptureStorage storage, std::optional<QString> error, Finish onFinish,
                                           std::shared_ptr<FileChooser> chooser, QObject* parent)
    : QObject(parent),
      ticket_(std::move(ticket)),
      workTitle_(std::move(workTitle)),
      storage_(std::move(storage)),
      onFinish_(std::move(onFinish)),
      chooser_(std::move(chooser)),
      previewPNG_(std::move(png)),
      error_(std::move(error)) {}

// Runs before the task is handed over, so a second call made at once already finds the model busy.
void CaptureRecoveryModel::start() {
    busy_ = true;
    error_.reset();
    emit changed();
}

void CaptureRecoveryModel::fail(const QString& message) {
    error_ = message;
    busy_ = false;
    emit changed();
}

// The final state is set before anyone is told, so a handler of changed() already sees the end and
// no image.
void CaptureRecoveryModel::end(std::optional<CaptureItem> item) {
    finished_ = true;
    previewPNG_.reset();
    busy_ = false;
    // The owner usually drops the model when it hears of the end, so the
    // handler runs last and from a copy.
    const Finish finish = onFinish_;
    emit changed();
    if (finish) finish(std::move(item));
}

void CaptureRecoveryModel::retry() {
    if (busy_ || finished_ || !previewPNG_) return;
    start();
    // The task works on copies of the image, the ticket and the storage and reads no member from
    // the other thread.
    runInBackground(
        this, [png = *previewPNG_, ticket = ticket_, storage = storage_] { return storage.save(png, ticket); },
        [this](TaskOutcome<CaptureItem> outcome) {
            // A failure without a text still sets error_, to an empty string, so that it does not
            // pass for success.
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            end(*outcome.value);
        });
}

void CaptureRecoveryModel::chooseExternalCopy() {
    if (busy_ || finished_ || !chooser_) return;
    FileChooser::SaveRequest request;
    request.title = QStringLiteral("저장 실패한 캡처를 다른 위치에 보관");
    request.message = QStringLiteral("주석을 넣기 전 캡처 원본 PNG를 보관합니다. 기존 파일은 덮어쓰지 않습니다.");
    request.suggestedName = QStringLiteral("캡처 복구.png");
    request.nameFilters = {QStringLiteral("PNG 이미지 (*.png)")};
    // The panel may answer after the model is gone; the guarded pointer then drops the answer.
    QPointer<CaptureRecoveryModel> self(this);
    chooser_->chooseToSave(request, [self](const std::optional<QString>& path) {
        if (self && path) self->saveExternalCopy(*path);
    });
}

void CaptureRecoveryModel::saveExternalCopy(const QString& path) {
    // The guard is repeated because the model is not busy while the panel is open: a retry may
    // have started, or ended the recovery, meanwhile.
    if (busy_ || finished_ || !previewPNG_) return;
    start();
    runInBackground(
        this, [png = *previewPNG_, path] { CaptureStorage::exportRecoveryImage(png, path); },
        [this, path](TaskOutcome<std::monostate> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            // The recovery stays open: the image is kept, retry() still works, and a later copy
            // replaces the recorded path.
            externalCopy_ = path;
            busy_ = false;
            emit changed();
        });
}

void CaptureRecoveryModel::keepExternalCopy() {
    if (busy_ || finished_ || !previewPNG_ || !externalCopy_) return;
    start();
    runInBackground(
        this, [png = *previewPNG_, path = *externalCopy_] { CaptureStorage::verifyRecoveryImage(png, path); },
        [this](TaskOutcome<std::monostate> outcome) {
            if (!outcome.value) return fail(outcome.error.value_or(QString()));
            try {
                // Runs on the GUI thread. If it throws, the image and the recorded path remain and
                // the call can be repeated.
                CaptureJournal(storage_.store()).abandonUncommittedCapture(ticket_.id);
            } catch (...) {
                return fail(currentErrorText());
            }
            end(std::nullopt);
        });
}

}  // namespace glimmerpad
