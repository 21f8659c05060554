#pragma once

// Helpers of the tests that read painted rows through Qt's accessibility
// interfaces: a work whose stored positions have gaps, and one line per element.

#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include <QAccessible>
#include <QStringList>

namespace glimmerpad::testing {

// A note item at `position` of `workID`, written as the store writes items.
inline quillstone::CaptureItem addNoteAt(quillstone::NotebookStore& store, const QString& workID,
                                         std::int64_t position, const QString& note, bool finalized = false) {
    quillstone::CaptureItem item;
    item.id = quillstone::newIdentifier();
    item.workID = workID;
    item.position = position;
    item.source = quillstone::SourceKind::note;
    item.note = note;
    item.isFinalized = finalized;
    item.searchText = quillstone::NotebookStore::searchable(note);
    store.database().write([&](quillstone::db::Transaction& tx) { quillstone::insertRecord(item, tx); });
    return item;
}

// "name | role", then " | 꺼짐" when disabled and " | 선택됨" when checked.
inline QString describeElement(QAccessibleInterface* element) {
    if (element == nullptr) return QStringLiteral("(none)");
    QString role;
    switch (element->role()) {
    case QAccessible::Button: role = QStringLiteral("button"); break;
    case QAccessible::CheckBox: role = QStringLiteral("check box"); break;
    case QAccessible::EditableText: role = QStringLiteral("text"); break;
    case QAccessible::ListItem: role = QStringLiteral("list item"); break;
    case QAccessible::List: role = QStringLiteral("list"); break;
    default: role = QString::number(element->role(), 16); break;
    }
    QString line = element->text(QAccessible::Name) + QStringLiteral(" | ") + role;
    if (element->state().disabled) line += QStringLiteral(" | 꺼짐");
    if (element->state().checked) line += QStringLiteral(" | 선택됨");
    return line;
}

// The children of `element`, described.
inline QStringList describeChildren(QAccessibleInterface* element) {
    QStringList lines;
    for (int i = 0; element && i < element->childCount(); ++i) lines << describeElement(element->child(i));
    return lines;
}

// The child of `element` named `name`, or null.
inline QAccessibleInterface* childNamed(QAccessibleInterface* element, const QString& name) {
    for (int i = 0; element && i < element->childCount(); ++i)
        if (QAccessibleInterface* child = element->child(i); child && child->text(QAccessible::Name) == name)
            return child;
    return nullptr;
}

}  // namespace glimmerpad::testing
