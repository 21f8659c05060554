#pragma once

#include "views/common/sheet_factories.h"

namespace glimmerpad {

class NotebookModel;

// Fills what is still null in `sheets` of the sharing views over `model`: the
// shared-note review, the hand-off sheet, the send-to-Linear draft, the image drag-out of a capture
// row and the file manager's view of a saved PNG.
void fillSharingSheets(SheetFactories& sheets, NotebookModel& model);

}  // namespace glimmerpad
