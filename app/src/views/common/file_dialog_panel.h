#pragma once

#include "model/file_panel.h"

class QWidget;

namespace glimmerpad {

// The FilePanel of the application: a QFileDialog opened with open() (window
// modal over `parent` when one is given), never replacing-confirmation on save.
FilePanel fileDialogPanel(QWidget* parent = nullptr);

}  // namespace glimmerpad
