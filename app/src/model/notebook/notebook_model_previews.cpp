// Preview-cache upkeep: one inspection or cleaning of the open library's
// preview cache at a time, on a low-priority thread of its own.
#include "model/notebook/notebook_model.h"
#include "model/notebook/pinned_image_controlling.h"
#include "model/library/preview_maintenance_job.h"
#include "model/settings/retention_preferences.h"
#include "util/error.h"

namespace glimmerpad {

// Checks or cleans the preview cache in one background job; automatic cleanup, manual cleaning and
// a plain refresh all go through maintainPreviews, told apart by its remove flag. A start flushes
// drafts, copies the settings and pinned items into the job's inputs and raises
// isMaintainingPreviews_. The job's callback publishes the outcome and lowers the flag again.
// Cancelling is only passed on to the job, so the flag stays up until that callback runs.
RetentionPreferences& NotebookModel::retentionPreferences() const
{
    return services_.retentionPreferences ? *services_.retentionPreferences : RetentionPreferences::shared();
}

void NotebookModel::runAutomaticPreviewCleanup()
{
    if (retentionPreferences().automaticCleanup())
        maintainPreviews(true);
}

void NotebookModel::refreshPreviewRetention() { maintainPreviews(false); }

void NotebookModel::cleanOldPreviews() { maintainPreviews(true); }

void NotebookModel::cancelPreviewMaintenance()
{
    if (previewMaintenanceTask_)
        previewMaintenanceTask_->cancel();
}

void NotebookModel::maintainPreviews(bool remove)
{
    if (!canManageBackup() || workflows_.importDraft || !storage() || isReadOnly())
        return;
    try {
        flushDrafts();
    } catch (const std::exception& error) {
        publish(retentionError_, errorText(error));
        return;
    }
    PreviewMaintenanceJob::Inputs inputs;
    inputs.remove = remove;
    inputs.unusedDays = retentionPreferences().unusedDays();
    // The job works from this copy of the pinned IDs. While isMaintainingPreviews_ is set,
    // pinImage refuses new pins, which this copy would not contain.
    if (pins_) {
        const QStringList pinned = pins_->pinnedItemIDs();
        inputs.pinnedItemIDs = QSet<QString>(pinned.begin(), pinned.end());
    }
    inputs.now = QDateTime::currentDateTimeUtc();

    publish(isMaintainingPreviews_, true);
    // The last run's error and report are cleared so that they do not stand beside the new
    // progress message.
    publish(retentionError_, std::nullopt);
    publish(previewRetentionReport_, std::nullopt);
    publish(retentionMessage_, remove ? QStringLiteral("오래된 미리보기 정리 중")
                                      : QStringLiteral("미리보기 보관 상태 확인 중"));
    previewMaintenanceTask_ = std::make_shared<PreviewMaintenanceJob>(
        library_, std::move(inputs), this, [this, remove](TaskOutcome<quillstone::PreviewRetentionReport> outcome) {
            if (outcome.value) {
                publish(previewRetentionReport_, *outcome.value);
                if (remove) {
                    publish(retentionMessage_, cleanedPreviewsText(*outcome.value));
                    // A run can succeed and still leave some previews behind, so the result
                    // message and an error may be shown together.
                    if (const std::optional<QString> left = leftPreviewsText(*outcome.value))
                        publish(retentionError_, *left);
                } else {
                    publish(retentionMessage_, QStringLiteral("미리보기 보관 상태를 확인했습니다."));
                }
            } else if (outcome.cancelled) {
                publish(retentionMessage_,
                        QStringLiteral("미리보기 처리를 중단했습니다. 이미 정리한 미리보기는 필요할 때 다시 만듭니다."));
            } else {
                publish(retentionMessage_, std::nullopt);
                publish(retentionError_, QStringLiteral("미리보기 정리를 진행하지 못했습니다. ") +
                                             outcome.error.value_or(quillstone::unexpectedErrorText()));
            }
            // Reached on success, cancellation and failure alike; otherwise pinImage would go on
            // refusing after a run that did not succeed.
            publish(isMaintainingPreviews_, false);
            previewMaintenanceTask_.reset();
        });
}

}  // namespace glimmerpad
