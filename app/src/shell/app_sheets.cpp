/*
 * Registers functions that make sheets on demand; no dialog is built here. The delivery sheets are
 * filled for any shell model, the rest only when it is a NotebookModel.
 */
#include "shell/app_sheets.h"

#include "model/notebook/notebook_model.h"
#include "shell/delivery_sheets.h"
#include "shell/workflow_sheets.h"
#include "shell/sharing_sheets.h"
#include "views/common/image_import_view.h"

#include <QPointer>

namespace glimmerpad {

void addCommonSheets(SheetFactories& sheets, ShellModel& model)
{
    fillDeliverySheets(sheets, model);
    QPointer<NotebookModel> notebook = qobject_cast<NotebookModel*>(&model);
    if (!notebook)
        return;
    // The import sheet closes itself: its buttons and any dismissal act on the model.
    sheets.imageImport = [notebook](QWidget* parent, SheetFactories::Close) -> QDialog* {
        // Checked at each opening, because the model or its draft may have gone since
        // registration.
        if (!notebook || !notebook->importDraft())
            return nullptr;
        return new ImageImportView(*notebook, parent);
    };
    addAnnotationEditorSheet(sheets, *notebook);
    fillSharingSheets(sheets, *notebook);
}

}  // namespace glimmerpad
