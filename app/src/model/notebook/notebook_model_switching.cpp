// Switching to another library of the data root.
#include "model/notebook/library_opening.h"
#include "model/notebook/library_ownership.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

namespace glimmerpad {

void NotebookModel::selectLibrary(const QString& libraryID)
{
    if (!canManageBackup())
        return;
    try {
        openLibrary(libraryID);
    } catch (...) {
        setErrorMessage(currentErrorText(), StatusRoom::libraries);
    }
}

void NotebookModel::openLibrary(const QString& libraryID)
{
    if (!locations_)
        return;
    if (fullyOpen_ && libraryID == currentLibraryID_) {
        reopenCurrentLibrary(libraryID);
        return;
    }

    // Open and check the target while the open library keeps running; a
    // failure here leaves it as it was.
    flushDrafts();
    const QString directory = locations_->directory(libraryID);
    const std::optional<QString> readOnlyText = readOnlyReason(directory);
    const bool readOnly = readOnlyText.has_value();
    auto target = std::make_shared<OpenLibrary>(directory, readOnly);
    target->openStorage();
    const std::optional<quillstone::CaptureRecovery> recovery =
        readOnly ? std::nullopt : std::optional(target->storage()->recover());
    quillstone::NotebookStore& targetStore = target->store();
    if (!readOnly) {
        targetStore.recoverInterruptedTransfers();
        library_opening::ensureProject(targetStore);
    }
    const auto selection = library_opening::storedOrFirstSelection(targetStore);
    if (!selection)
        throw quillstone::StoreError(quillstone::StoreError::Code::notFound);
    targetStore.items(selection->workID);
    targetStore.activeWorks();
    const QList<quillstone::LibraryLocation> libraries = locations_->all();
    selectIfOwnRoot(libraryID);

    // Shut the open library down and put the target in its place; nothing
    // here waits for an event.
    const bool hadShortcuts = shortcuts_ != nullptr;
    const bool deliveryRan = delivery_ && delivery_->isStarted();
    const bool recognitionRan = ocr_ && ocr_->isStarted();
    if (delivery_)
        delivery_->stop();
    if (ocr_)
        ocr_->stop();
    if (pins_)
        pins_->closeAll();
    if (shortcuts_) {
        shortcuts_->invalidate();
        shortcuts_.reset();
    }
    releaseControllers();
    const std::shared_ptr<OpenLibrary> previous = std::exchange(library_, target);
    libraryRead_ = false;
    ++imageGeneration_;
    dataDirectory_ = directory;
    publish(savedImageFiles_, {});
    clearSearch();
    setShowingTrash(false);
    afterSharedNoteReview_ = nullptr;
    publish(sharedNoteReviewItem_, std::nullopt);
    workflows_.importDraft.reset();
    publish(agentReference_, std::nullopt);
    publish(previewRetentionReport_, std::nullopt);
    publish(retentionMessage_, std::nullopt);
    publish(retentionError_, std::nullopt);
    publish(lastDocumentExportParent_, std::nullopt);
    publish(currentLibraryID_, libraryID);
    publish(libraries_, libraries);

    try {
        load(*selection);
    } catch (...) {
        // The new library is in place: give it its own controllers (nothing
        // may keep running over the library that was closed), but leave the
        // loops and hot keys off.
        readOnly ? bindReadingControllers() : bindControllers();
        throw;
    }
    // The switch is done: images it found missing are told as such, naming
    // the capture and where to repair it.
    if (recovery && library_opening::lostImages(*recovery))
        setErrorMessage(library_opening::lostImagesText(library_->store(), *recovery),
                        library_opening::kOpenedWithLostImagesTitle);
    else
        setErrorMessage(std::nullopt);
    setStandingStatus(readOnlyText);
    readOnly ? bindReadingControllers() : bindControllers();
    if (deliveryRan)
        startDelivery();
    if (recognitionRan)
        startOCR();
    if (hadShortcuts)
        enableShortcuts();
    runAutomaticPreviewCleanup();
}

void NotebookModel::reopenCurrentLibrary(const QString& libraryID)
{
    // The library is open and its loops may be sending: replaying its journal
    // or putting interrupted sends back now would disturb jobs in flight.
    // Re-read what the views show instead.
    flushDrafts();
    publish(libraries_, locations_->all());
    selectIfOwnRoot(libraryID);
    if (const auto selection = library_opening::storedOrFirstSelection(library_->store()))
        load(*selection);
}

void NotebookModel::selectIfOwnRoot(const QString& libraryID)
{
    // The choice is remembered in the data root, which is written only when
    // it is this user's alone.
    if (!foreignControlOfDataRoot())
        locations_->select(libraryID);
}

}  // namespace glimmerpad
