#pragma once

#include "storage/capture_ticket.h"
#include "store/records.h"

#include <QString>

#include <optional>

namespace quillstone {
class NotebookStore;
}

namespace glimmerpad {

// Steps shared by start-up and the library switch.
namespace library_opening {

inline const QString kPersonalProjectName = QStringLiteral("개인");
inline const QString kLostImagesMessage =
    QStringLiteral("일부 이미지를 복구하지 못했습니다. 메모와 기존 파일은 보존되어 있습니다.");

// Whether a journal replay left images it could not restore.
bool lostImages(const quillstone::CaptureRecovery& recovery);
// Creates "개인" when the library has no project.
void ensureProject(quillstone::NotebookStore& store);
// The stored selection; else the first project selected (which stores the
// row); none when there is no project.
std::optional<quillstone::Selection> storedOrFirstSelection(quillstone::NotebookStore& store);

}  // namespace library_opening
}  // namespace glimmerpad
