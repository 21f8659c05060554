#pragma once

#include "store/records.h"

#include <functional>

class QMenu;
class QWidget;

namespace glimmerpad {

class NotebookModel;

// The item menu of a capture row, built from the model's current state.
// "저장한 PNG를 파일 관리자에서 보기" calls `revealSavedImage` with the item's
// id; without it the entry is shown disabled.
QMenu* makeCaptureRowMenu(NotebookModel& model, const quillstone::CaptureItem& item, QWidget* parent,
                          const std::function<void(const QString& itemID)>& revealSavedImage = {});

}  // namespace glimmerpad
