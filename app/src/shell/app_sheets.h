#pragma once

#include "views/common/sheet_factories.h"

namespace glimmerpad {

class ShellModel;

// Fills the sheets that both windows present the same way (the delivery
// queue, the image-import sheet, the annotation editor) into `sheets`, over
// the notebook model behind `model`; nothing over another shell model.
void addCommonSheets(SheetFactories& sheets, ShellModel& model);

}  // namespace glimmerpad
