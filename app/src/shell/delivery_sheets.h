#pragma once

#include "views/common/sheet_factories.h"

namespace glimmerpad {

class ShellModel;

// Fills the delivery sheets of `sheets` over the open library of `model`
// (which must outlive them): the queue over the library's delivery controller.
void fillDeliverySheets(SheetFactories& sheets, ShellModel& model);

}  // namespace glimmerpad
