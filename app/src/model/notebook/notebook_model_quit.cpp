// Whether the application may quit or restart now.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "store/store_error.h"

namespace glimmerpad {

std::optional<QString> NotebookModel::checkQuit(bool quitting)
{
    const auto busy = [](const std::shared_ptr<WorkflowHandle>& handle) { return handle && handle->isBusy(); };
    if (isMaintainingPreviews_)
        return QStringLiteral("미리보기 처리를 마치거나 중단한 뒤 종료해 주세요.");
    if (busy(workflows_.storageRepair))
        return QStringLiteral("파일 점검·복구가 끝난 뒤 종료해 주세요.");
    if (workflows_.captureRecovery) {
        setShowingCaptureRecovery(true);
        return QStringLiteral("저장하지 못한 캡처를 먼저 보관해 주세요.");
    }
    if (delivery_ && ((delivery_->hasChangeReview() && delivery_->isChangeReviewBusy()) ||
                      (delivery_->hasResolution() && delivery_->isResolutionBusy())))
        return QStringLiteral("Linear 내용 확인이 끝난 뒤 종료해 주세요.");
    if (workflows_.scrollCapture && workflows_.scrollCapture->hasPendingFrame())
        return QStringLiteral("저장하지 못한 스크롤 화면을 먼저 보관해 주세요.");
    if (workflows_.scrollCapture && workflows_.scrollCapture->isBusy())
        return QStringLiteral("스크롤 촬영·저장이 끝난 뒤 종료해 주세요.");
    if (isPreparingDelivery_)
        return QStringLiteral("전송 미리보기를 준비한 뒤 종료해 주세요.");
    // A backup or a restore is only cut short by a quit: it leaves nothing
    // behind, and the library stays as it was. A restart waits for it.
    if (isBackingUp_ && !quitting)
        return QStringLiteral("백업·복원이 끝난 뒤 종료해 주세요.");
    if (isExporting_)
        return QStringLiteral("문서 준비가 끝난 뒤 종료해 주세요.");
    if (isImporting_)
        return QStringLiteral("이미지 추가를 마치거나 중단한 뒤 종료해 주세요.");
    if (busy(workflows_.annotationEditor))
        return QStringLiteral("편집한 이미지 준비가 끝난 뒤 종료해 주세요.");
    if (isCapturing_)
        return QStringLiteral("캡처를 마치거나 취소한 뒤 종료해 주세요.");
    return std::nullopt;
}

bool NotebookModel::prepareForRestart()
{
    return prepareToEnd(false);
}

bool NotebookModel::prepareToEnd(bool quitting)
{
    quitWaitsForUnsavedNotes_ = false;
    if (const auto refusal = checkQuit(quitting)) {
        setErrorMessage(refusal);
        return false;
    }
    try {
        flushDrafts();
    } catch (const std::exception& error) {
        setErrorMessage(QStringLiteral("입력한 내용을 아직 저장하지 못했습니다. ") + errorText(error));
        return false;
    }
    // Text typed for an item another writer of the library removed can never
    // be written: it is kept in its editor, and ending now would lose it, as
    // a write that fails would. The person decides (discardUnsavedNotes).
    if (hasUnsavedNotes()) {
        quitWaitsForUnsavedNotes_ = true;
        setErrorMessage(QStringLiteral("입력한 내용을 아직 저장하지 못했습니다. ") +
                        quillstone::StoreError::notFound(QString()).description());
        return false;
    }
    return true;
}

bool NotebookModel::prepareToQuit()
{
    if (!prepareToEnd(true))
        return false;
    // The backup or restore under way stops at its next file or chunk and
    // removes its unfinished folder; the application does not wait for it
    // to report.
    backupStop_.request_stop();
    workflows_.storageRepair.reset();
    resumeDeliveryAfterRepair_ = false;
    resumeOCRAfterRepair_ = false;
    showSidebarAfterRepair_ = false;
    emit changed();
    if (const std::shared_ptr<ScrollCaptureHandle> scroll = workflows_.scrollCapture)
        scroll->close(false);
    stopDelivery();
    stopOCR();
    closePins();
    return true;
}

}  // namespace glimmerpad
