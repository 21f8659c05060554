/*
 * Supplies default factories for the sharing sheets and actions, leaving alone those the caller
 * has already set. Each closure holds the notebook through a QPointer, so one that outlives the
 * model returns null or does nothing instead of using a dead object. The sheet factories hand
 * their `close` callback on to the sheet they build.
 */
#include "shell/sharing_sheets.h"

#include "model/settings/capture_preferences.h"
#include "model/delivery/delivery_draft_model.h"
#include "model/notebook/notebook_model.h"
#include "platform/files/file_manager_reveal.h"
#include "views/common/preview_image_cache.h"
#include "views/delivery/delivery_draft_view.h"
#include "views/sharing/document_handoff_view.h"
#include "views/sharing/shared_image_drag_handle.h"
#include "views/sharing/shared_note_review_view.h"

#include <QCoreApplication>
#include <QPointer>

namespace glimmerpad {

namespace {

// The application's reveal: the file manager selects the files, else their
// folders open. One object for the process, as its calls may still be
// pending when a sheet closes.
FileManagerReveal& applicationReveal() {
    // Created on first use and owned by the application object, so the first call has to come
    // after that object exists.
    static FileManagerReveal* reveal = new FileManagerReveal(QCoreApplication::instance());
    return *reveal;
}

}  // namespace

void fillSharingSheets(SheetFactories& sheets, NotebookModel& model) {
    QPointer<NotebookModel> notebook(&model);
    if (!sheets.sharedNoteReview) {
        sheets.sharedNoteReview = [notebook](QWidget* parent, const quillstone::CaptureItem& item,
                                             SheetFactories::Close close) -> QDialog* {
            if (!notebook) return nullptr;
            return new SharedNoteReviewView(item, *notebook, PreviewImageCache::shared(), std::move(close), parent);
        };
    }
    if (!sheets.handoff) {
        sheets.handoff = [notebook](QWidget* parent, SheetFactories::Close close) -> QDialog* {
            if (!notebook) return nullptr;
            auto* sheet = new DocumentHandoffView(*notebook, CapturePreferences::shared(), std::move(close),
                                                  applicationReveal().action(), parent);
            // inherits() compares the class name at run time, so the string has to match the
            // view's full name, namespace included; after a rename the sheet would silently keep
            // its default host.
            if (parent && parent->inherits("glimmerpad::QuickNoteView")) sheet->setHost(SheetHost::sidebar);
            return sheet;
        };
    }
    if (!sheets.deliveryDraft) {
        sheets.deliveryDraft = [notebook](QWidget* parent, SheetFactories::Close close) -> QDialog* {
            // The draft is dereferenced below, so without one there is no sheet to build.
            if (!notebook || !notebook->deliveryDraft()) return nullptr;
            // The sheet keeps its draft for as long as it exists, also after
            // the model has let it go.
            std::shared_ptr<WorkflowHandle> keep = notebook->workflows().deliveryDraft;
            auto* sheet = new DeliveryDraftView(
                *notebook->deliveryDraft(), [notebook] { if (notebook) notebook->submitDeliveryDraft(); },
                [notebook, close = std::move(close)] {
                    // The sheet is told to close while the model still has the draft. The notebook
                    // is tested after that call, as the pointer may have turned null during it.
                    if (close) close();
                    if (notebook) notebook->closeDeliveryDraft();  // closing discards the draft
                },
                PreviewImageCache::shared(), parent);
            // The empty lambda exists for its captured copy of the handle. QObject emits destroyed
            // from its own destructor, after the sheet's members are gone, so the draft outlives
            // them all.
            QObject::connect(sheet, &QObject::destroyed, [keep] {});
            return sheet;
        };
    }
    if (!sheets.dragImageOut) {
        sheets.dragImageOut = [notebook](QWidget* source, const QString& itemID) {
            if (notebook && source) runSharedImageDrag(*source, notebook->makeImagePromise(itemID));
        };
    }
    if (!sheets.revealSavedImage) {
        sheets.revealSavedImage = [notebook](const QString& itemID) {
            if (notebook) notebook->revealSavedImage(itemID, applicationReveal().action());
        };
    }
}

}  // namespace glimmerpad
