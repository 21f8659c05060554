// A library another program holds locked: the model waits for the lock to go
// and opens the library then, without a restart.
#include "db/database_error.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "db/database.h"
#include "store/notebook_store.h"

#include <QPointer>
#include <QTimer>

namespace glimmerpad {

namespace {

// Whether `failure` was a lock held by another connection.
bool lockedOut(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const LibraryOpeningError& error) {
        return error.isBusy();
    } catch (const quillstone::db::DatabaseError& error) {
        return heldByAnother(error);
    } catch (...) {
        return false;
    }
}

}  // namespace

void NotebookModel::waitForLibraryLock(const std::exception_ptr& failure)
{
    waitingForLock_ = lockedOut(failure) && locations_.has_value() && !fullyOpen_;
    if (waitingForLock_)
        QTimer::singleShot(services_.lockRetryInterval, this, &NotebookModel::checkLibraryLock);
}

void NotebookModel::checkLibraryLock()
{
    if (fullyOpen_ || !locations_)
        return;
    const QString directory = locations_->directory(currentLibraryID_);
    bool readOnly = false;
    try {
        readOnly = readOnlyReason(directory).has_value();
    } catch (...) {
        // The folder is no longer one we open at all: say why, and stop.
        waitingForLock_ = false;
        setErrorMessage(currentErrorText());
        return;
    }
    // Opening waits a few seconds for a lock: the check does so off the GUI
    // thread, and only a library found free is opened here. It takes the
    // write lock an opening needs, and lets it go at once.
    runInBackground(
        this,
        [directory, readOnly] {
            try {
                OpenLibrary probe(directory, readOnly, true);
                if (!readOnly)
                    probe.store().database().write([](quillstone::db::Transaction&) {});
            } catch (...) {
                return lockedOut(std::current_exception());
            }
            return false;
        },
        [this](TaskOutcome<bool> stillLocked) {
            if (fullyOpen_)
                return;
            if (stillLocked.value.value_or(false)) {
                QTimer::singleShot(services_.lockRetryInterval, this, &NotebookModel::checkLibraryLock);
                return;
            }
            openAfterLockReleased();
        });
}

void NotebookModel::openAfterLockReleased()
{
    try {
        openLibrary(currentLibraryID_);
    } catch (...) {
        setErrorMessage(currentErrorText());
        waitForLibraryLock(std::current_exception());
        return;
    }
    waitingForLock_ = false;
    if (std::exchange(deliveryAwaitsLibrary_, false))
        startDelivery();
    if (std::exchange(ocrAwaitsLibrary_, false))
        startOCR();
}

}  // namespace glimmerpad
