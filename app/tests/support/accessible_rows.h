#pragma once

// Helpers of the tests that read painted rows through Qt's accessibility
// interfaces: a work whose stored positions have gaps, one line per element,
// and the entries of the menu a row's button opens.

#include "model/notebook/notebook_model.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "test_images.h"
#include "util/identifiers.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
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

// The selected work of `model` with a capture noted "첫 캡처" at the stored
// position 0 and notes at 4 and 11, listed.
inline void fillGappedWork(glimmerpad::NotebookModel& model, const QString& fifthNote, const QString& twelfthNote,
                           bool twelfthFinalized = false) {
    quillstone::NotebookStore& store = *model.store();
    const QString work = *model.selectedWorkID();
    quillstone::CaptureJournal journal(store);
    const auto picture =
        model.storage()->save(quillstone::testing::solidPng(8, 8, 0xff336699), journal.beginCapture(work));
    store.updateNote(picture.id, QStringLiteral("첫 캡처"));
    addNoteAt(store, work, 4, fifthNote);
    addNoteAt(store, work, 11, twelfthNote, twelfthFinalized);
    model.reloadItems();
}

// The id of the listed item at the stored `position`, or "".
inline QString itemAtPosition(const std::vector<quillstone::CaptureItem>& items, std::int64_t position) {
    for (const quillstone::CaptureItem& item : items)
        if (item.position == position) return item.id;
    return {};
}

// The entries of an open menu, " (꺼짐)" after a disabled one, separators left out.
inline QStringList menuEntries(const QMenu& menu) {
    QStringList entries;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) entries << action->text() + (action->isEnabled() ? "" : " (꺼짐)");
    return entries;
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
