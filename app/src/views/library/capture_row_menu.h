#pragma once

#include "store/records.h"

class QMenu;
class QWidget;

namespace glimmerpad {

class NotebookModel;

// The item menu of a capture row, built from the model's current state.
// Entries whose model operation does not exist yet are shown disabled.
QMenu* makeCaptureRowMenu(NotebookModel& model, const quillstone::CaptureItem& item, QWidget* parent);

}  // namespace glimmerpad
