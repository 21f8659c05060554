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
// The title of what is said when a library opened with images missing or
// damaged: the library did open.
inline const QString kOpenedWithLostImagesTitle = QStringLiteral("보관함을 열었습니다");

// Whether a journal replay left images it could not restore.
bool lostImages(const quillstone::CaptureRecovery& recovery);
// What is said of those images once the library is open: which capture (the
// first; how many in all when more), that notes and files are kept, and
// where to repair them (the library window's "전달 ▾" menu, "보관함 파일
// 점검·복구…", which opens whatever is selected).
QString lostImagesText(quillstone::NotebookStore& store, const quillstone::CaptureRecovery& recovery);
// Creates "개인" when the library has no project.
void ensureProject(quillstone::NotebookStore& store);
// The stored selection; else the first project selected (which stores the
// row); none when there is no project.
std::optional<quillstone::Selection> storedOrFirstSelection(quillstone::NotebookStore& store);

}  // namespace library_opening
}  // namespace glimmerpad
