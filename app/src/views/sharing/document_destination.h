#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace glimmerpad {

// The two paste destinations the hand-off sheet offers, with their fixed
// explanations. The raw value is also the identifier and the label.
enum class DocumentDestination { pages, codex };

namespace document_destination {

// In the order the picker lists them.
QList<DocumentDestination> allCases();
QString rawValue(DocumentDestination destination);
// None for any text but the two raw values.
std::optional<DocumentDestination> fromRawValue(const QString& raw);
QString supportStatus(DocumentDestination destination);
QString detail(DocumentDestination destination);

}  // namespace document_destination

}  // namespace glimmerpad
