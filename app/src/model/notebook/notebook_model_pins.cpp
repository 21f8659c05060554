// Pinning an item's image, opening the annotation editor, and item previews.
#include "annotation/preview_source.h"
#include "model/annotation/annotation_editor_model.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "model/notebook/pinned_image_controlling.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <QPointer>

namespace glimmerpad {

// Handles actions on a single item's image: pinning it, editing it and rendering a preview of it.
// Opening an editor writes pending drafts first, then gives the editor a freshly read item and a
// callback that leads through annotationSaved to finishAnnotationSave. The editor stays in
// workflows_.annotationEditor until it is closed or replaced. A failure to pin or to open an
// editor becomes an error message, while previewPNG throws to its caller when no storage is open.
void NotebookModel::pinImage(const QString& itemID)
{
    if (isMaintainingPreviews_) {
        setErrorMessage(QStringLiteral("미리보기 정리를 마친 뒤 고정해 주세요."));
        return;
    }
    if (!pins_)
        return;
    try {
        pins_->pinItem(itemID, true);
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
    }
}

AnnotationEditorModel* NotebookModel::annotationEditor() const
{
    return dynamic_cast<AnnotationEditorModel*>(workflows_.annotationEditor.get());
}

void NotebookModel::closeAnnotationEditor()
{
    workflows_.annotationEditor.reset();
    emit changed();
}

void NotebookModel::editImage(const QString& itemID, SheetHost host)
{
    quillstone::NotebookStore* const open = store();
    if (workflows_.storageRepair || isBackingUp_ || !open || !storage())
        return;
    try {
        // Drafts are written before the item is read back, so the editor does not start from an
        // outdated item. A failed write throws and leaves the current editor in place.
        flushDrafts();
        const quillstone::CaptureItem item = open->item(itemID);
        // The save callback may outlive the model, so it holds a guarded pointer and does nothing
        // once the model is gone.
        QPointer<NotebookModel> self(this);
        workflows_.annotationEditor = std::make_shared<AnnotationEditorModel>(
            item, *open, *storage(), [self](const quillstone::CaptureItem& saved) {
                if (self)
                    self->annotationSaved(saved);
            });
        annotationEditorHost_ = host;
        emit changed();
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
    }
}

void NotebookModel::annotationSaved(const quillstone::CaptureItem& item) { finishAnnotationSave(item); }

QFuture<QByteArray> NotebookModel::previewPNG(const QString& itemID) const
{
    if (!storage())
        throw quillstone::StoreError(quillstone::StoreError::Code::missingImage);
    // The render keeps the library open: a switch while it runs must not take
    // the store from under it.
    return runOnBackgroundThread(
        [library = library_, itemID] { return quillstone::previewPNG(*library->storage(), itemID, 1200); });
}

}  // namespace glimmerpad
