/*
 * Holds the fixed texts for each paste destination and maps a destination to its raw value and
 * back. The way back walks allCases and compares through rawValue, so a destination left out of
 * that list could not be found from its text.
 */
#include "views/sharing/document_destination.h"

namespace glimmerpad::document_destination {

QList<DocumentDestination> allCases() { return {DocumentDestination::pages, DocumentDestination::codex}; }

QString rawValue(DocumentDestination destination) {
    switch (destination) {
    case DocumentDestination::pages: return QStringLiteral("LibreOffice Writer");
    case DocumentDestination::codex: return QStringLiteral("Codex");
    }
    // Reached when the value is none of the enumerators; the result is then a null string.
    return {};
}

std::optional<DocumentDestination> fromRawValue(const QString& raw) {
    // The comparison is exact and case-sensitive: "Codex" gives codex, "codex" gives nullopt.
    for (DocumentDestination destination : allCases()) {
        if (rawValue(destination) == raw) return destination;
    }
    return std::nullopt;
}

QString supportStatus(DocumentDestination) { return QStringLiteral("한 번 붙여넣기 확인 전"); }

QString detail(DocumentDestination destination) {
    switch (destination) {
    case DocumentDestination::pages:
        return QStringLiteral(
            "문서 복사는 이미지와 설명을 함께 제공합니다. 붙여넣은 뒤 이미지 개수와 설명 순서를 확인해 주세요. "
            "이미지가 빠지면 이미지 포함 문서나 파일 묶음으로 저장할 수 있습니다.");
    case DocumentDestination::codex:
        return QStringLiteral(
            "문서 복사만으로 여러 이미지가 첨부되는지는 확인되지 않았습니다. 파일을 읽을 수 있는 에이전트에는 "
            "폴더를 저장한 뒤 참조 프롬프트를 전달할 수 있습니다.");
    }
    return {};
}

}  // namespace glimmerpad::document_destination
