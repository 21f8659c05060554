#include "model/notebook/notebook_model.h"

#include "model/library/ocr_controller.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/error.h"

#include <QDir>
#include <QThreadPool>

#include <utility>

namespace glimmerpad {

NotebookModel::NotebookModel(NotebookServices services, QObject* parent)
    : ShellModel(parent)
    , services_(std::move(services))
    , launch_(LaunchOptions::parse(services_.arguments))
{
    for (ShortcutCommand command : allShortcutCommands)
        globalShortcutKeys_[command] = shortcutCommandDefaultKey(command);
    statusExpiry_ = new QTimer(this);
    statusExpiry_->setSingleShot(true);
    statusExpiry_->setInterval(kStatusLifetimeMs);
    connect(statusExpiry_, &QTimer::timeout, this, &NotebookModel::endStatusMoment);
    open();
}

NotebookModel::~NotebookModel()
{
    // Nothing observes a model that is going away.
    blockSignals(true);
    // The panel and the hot keys hold the model weakly; the controllers refer
    // to the library, which may only go once they (and their workers) are gone.
    quickPanel_.reset();
    if (shortcuts_)
        shortcuts_->invalidate();
    shortcuts_.reset();
    releaseControllers();
    // A running preview job stops and is joined while the library is still held.
    previewMaintenanceTask_.reset();
    // A note write under way is committed before the writer goes, and the
    // changes that waited for it are written after it.
    writeNotesBeforeClosing();
    library_.reset();
}

quillstone::NotebookStore* NotebookModel::store() const { return library_ ? &library_->store() : nullptr; }

quillstone::CaptureStorage* NotebookModel::storage() const { return library_ ? library_->storage() : nullptr; }

std::optional<QString> NotebookModel::savingUnavailableReason() const
{
    if (!store() || !storage())
        return QStringLiteral("보관함을 열지 못해 캡처와 메모를 저장할 수 없습니다.");
    if (isReadOnly())
        return QStringLiteral("읽기 전용 보관함이라 캡처와 메모를 저장할 수 없습니다.");
    if (!libraryRead_)
        return QStringLiteral("보관함을 읽지 못해 캡처와 메모를 저장할 수 없습니다.");
    return std::nullopt;
}

QString NotebookModel::statusLine() const
{
    if (const std::optional<QString> message = copyFeedback_.message())
        return *message;
    if (statusMessage_)
        return *statusMessage_;
    // Text typed for an item gone from the library is kept only in its editor.
    if (hasUnsavedNotes())
        return QStringLiteral("입력한 내용을 아직 저장하지 못했습니다.");
    if (std::optional<QString> unsaved = savingUnavailableReason())
        return *unsaved;
    // Said only while nothing has failed: under a failed write (a full disk)
    // it would not be true.
    return errorMessage_ ? QString() : QStringLiteral("캡처와 메모는 자동으로 저장됩니다.");
}

bool NotebookModel::isReadOnly() const { return library_ && library_->isReadOnly(); }

void NotebookModel::setSelectedItemID(const std::optional<QString>& itemID) { publish(selectedItemID_, itemID); }

void NotebookModel::setWorkSort(WorkSort sort) { publish(workSort_, sort); }

void NotebookModel::setShowingTrash(bool showing)
{
    publish(showingTrash_, showing);
    if (showing) {
        leaveTrashWhenRead_ = false;
        refreshTrash();
    }
}

void NotebookModel::setSearchQuery(const QString& query)
{
    publish(searchQuery_, query);
    refreshSearch();
}

void NotebookModel::setSearchScope(SearchScope scope)
{
    publish(searchScope_, scope);
    refreshSearch();
}

void NotebookModel::setSearchSource(SearchSource source)
{
    publish(searchSource_, source);
    refreshSearch();
}

void NotebookModel::setSearchCompletion(SearchCompletion completion)
{
    publish(searchCompletion_, completion);
    refreshSearch();
}

void NotebookModel::setErrorMessage(const std::optional<QString>& message)
{
    if (errorFromCapture_ && message == errorMessage_) {
        // The same text from elsewhere is no longer the capture's alone.
        errorFromCapture_ = false;
        emit changed();
        return;
    }
    errorFromCapture_ = false;
    if (message != outputRefusal_)
        outputRefusal_.reset();
    errorRoom_ = StatusRoom::work;
    // The title goes with the message it titled: one change for the views.
    errorTitle_.reset();
    publish(errorMessage_, message);
}

void NotebookModel::setErrorMessage(const std::optional<QString>& message, StatusRoom room)
{
    ChangeBatch batch(*this);
    setErrorMessage(message);
    publish(errorRoom_, room);
}

void NotebookModel::setErrorMessage(const QString& message, const QString& title)
{
    ChangeBatch batch(*this);
    setErrorMessage(message);
    publish(errorTitle_, title);
}

void NotebookModel::setCaptureErrorMessage(const QString& message)
{
    const bool wasFromCapture = errorFromCapture_;
    errorFromCapture_ = true;
    if (errorMessage_ == message && !wasFromCapture)
        emit changed();
    else
        publish(errorMessage_, std::optional<QString>(message));
}

std::optional<QString> NotebookModel::settingsErrorMessage() const
{
    return errorFromCapture_ ? std::nullopt : errorMessage_;
}

void NotebookModel::setStatusMessage(const std::optional<QString>& message, StatusRoom room)
{
    statusRoom_ = room;
    // Each status gets its whole lifetime from when it is set.
    if (message && message != standingStatus_)
        statusExpiry_->start();
    else
        statusExpiry_->stop();
    publish(statusMessage_, message);
}

void NotebookModel::setStandingStatus(const std::optional<QString>& message)
{
    const bool shown = statusMessage_ && statusMessage_ == standingStatus_;
    standingStatus_ = message;
    if (message)
        setStatusMessage(message);
    else if (shown)
        setStatusMessage(std::nullopt);
}

std::optional<QString> NotebookModel::statusMessage(StatusRoom room) const
{
    return statusRoom_ == room ? statusMessage_ : std::nullopt;
}

bool NotebookModel::reportsProgress() const
{
    return isCapturing_ || isImporting_ || isBackingUp_ || isExporting_ || canCancelDocument_ ||
           isCancellingDocument_ || isPreparingDelivery_;
}

void NotebookModel::endStatusMoment()
{
    if (reportsProgress()) {
        // The run ends by setting its outcome, which starts a lifetime of its own.
        if (statusMessage_ && statusMessage_ != standingStatus_)
            statusExpiry_->start();
        return;
    }
    statusExpiry_->stop();
    const ChangeBatch batch(*this);
    // "복사됨" says what the status said; a failure stays until the next copy.
    if ((copyFeedback_.kind() == CopyFeedback::Kind::copied || copyFeedback_.kind() == CopyFeedback::Kind::cancelled) &&
        (!copyFeedback_.message() || copyFeedback_.message() == statusMessage_))
        publish(copyFeedback_, CopyFeedback::idle());
    if (statusMessage_ != standingStatus_ || statusRoom_ != StatusRoom::work)
        setStatusMessage(standingStatus_);
}

void NotebookModel::setShowingCaptureRecovery(bool showing) { publish(showingCaptureRecovery_, showing); }

void NotebookModel::setContinuousCapture(bool on) { publish(continuousCapture_, on); }

void NotebookModel::setCaptureDelay(int seconds) { publish(captureDelay_, seconds); }

void NotebookModel::setShowingScreenPermissionHelp(bool showing) { publish(showingScreenPermissionHelp_, showing); }

void NotebookModel::setSharedNoteReviewItem(const std::optional<quillstone::CaptureItem>& item, SheetHost host)
{
    if (item)
        sharedNoteReviewHost_ = host;
    // Whatever review opens or closes here, the output that waited for the
    // previous one does not go on.
    afterSharedNoteReview_ = nullptr;
    publish(sharedNoteReviewItem_, item);
}

void NotebookModel::setShowingDeliveryQueue(bool showing) { publish(showingDeliveryQueue_, showing); }

void NotebookModel::presentDeliveryQueue(DeliveryPresentation presentation)
{
    if (showingDeliveryQueue_)
        return;
    publish(deliveryPresentation_, presentation);
    publish(showingDeliveryQueue_, true);
}

std::optional<quillstone::AgentFolderReference> NotebookModel::currentAgentReference() const
{
    if (agentReference_ && selectedWorkID_ && agentReference_->snapshot.workID == *selectedWorkID_)
        return agentReference_;
    return std::nullopt;
}

std::optional<QString> NotebookModel::previewCacheDirectory() const
{
    if (const quillstone::CaptureStorage* images = storage())
        return QDir(images->root()).filePath(QStringLiteral("thumbnails"));
    return std::nullopt;
}

void NotebookModel::setItems(std::vector<quillstone::CaptureItem> items)
{
    // A text that could not be written goes with its item's row (told once
    // to the views of this reading). A view that goes on showing it keeps it
    // (keepUnsavedNote) until it lets it go or the person quits without it;
    // one no view shows any more is not held here, where nothing could ever
    // write it and every quit would be refused for it.
    unwritableNotesOfItemsGone_.clear();
    for (auto kept = unwritableNotes_.begin(); kept != unwritableNotes_.end();) {
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [&](const quillstone::CaptureItem& item) { return item.id == kept.key(); });
        if (listed) {
            ++kept;
        } else {
            unwritableNotesOfItemsGone_.insert(kept.key(), kept.value());
            kept = unwritableNotes_.erase(kept);
        }
    }
    publish(items_, std::move(items));
    invalidateCopyFeedback();
}

void NotebookModel::setSelectedWorkID(const std::optional<QString>& workID)
{
    const bool differs = workID != selectedWorkID_;
    publish(selectedWorkID_, workID);
    if (differs)
        invalidateCopyFeedback();
}

void NotebookModel::announceChange()
{
    if (changeBatchDepth_ > 0)
        changedInBatch_ = true;
    else
        emit changed();
}

NotebookModel::ChangeBatch::~ChangeBatch()
{
    if (--model_.changeBatchDepth_ == 0 && std::exchange(model_.changedInBatch_, false))
        emit model_.changed();
}

void NotebookModel::invalidateCopyFeedback()
{
    // Idle has nothing to take back (and no message of its own in the status).
    if (copyFeedback_.kind() == CopyFeedback::Kind::preparing || copyFeedback_.kind() == CopyFeedback::Kind::idle)
        return;
    if (statusMessage_ == copyFeedback_.message())
        setStatusMessage(std::nullopt);
    publish(copyFeedback_, CopyFeedback::idle());
}

void NotebookModel::invalidateCopiedFeedback()
{
    if (copyFeedback_.kind() != CopyFeedback::Kind::failed)
        invalidateCopyFeedback();
}

void NotebookModel::setOutputRefusal(const QString& message)
{
    setErrorMessage(message);
    outputRefusal_ = message;
}

QString NotebookModel::currentProjectName() const
{
    if (selectedProjectID_) {
        for (const quillstone::Project& project : projects_) {
            if (project.id == *selectedProjectID_)
                return project.name;
        }
    }
    return QStringLiteral("프로젝트 선택");
}

QString NotebookModel::currentWorkName() const
{
    if (selectedWorkID_) {
        for (const quillstone::Work& work : works_) {
            if (work.id == *selectedWorkID_)
                return work.title;
        }
    }
    return QStringLiteral("작업 선택");
}

bool NotebookModel::canManageBackup() const
{
    if (isMaintainingPreviews_ || workflows_.storageRepair || workflows_.captureRecovery)
        return false;
    if (delivery_ && (delivery_->hasChangeReview() || delivery_->hasResolution()))
        return false;
    if (workflows_.scrollCapture || isBackingUp_ || isExporting_ || isCapturing_ || isImporting_ ||
        isPreparingDelivery_ || workflows_.deliveryDraft || workflows_.annotationEditor)
        return false;
    return !(linearSettings_ && linearSettings_->isBusy());
}

bool NotebookModel::canOutput() const { return !isExporting_ && !isBackingUp_ && !workflows_.storageRepair; }

NotebookModel::TestAccess NotebookModel::testAccess() { return TestAccess{*this}; }

}  // namespace glimmerpad
