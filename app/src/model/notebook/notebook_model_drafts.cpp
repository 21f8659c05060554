// The common mutation frame and the note drafts it writes first.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <QScopedValueRollback>

namespace glimmerpad {

bool NotebookModel::perform(const std::function<void(quillstone::NotebookStore&)>& body)
{
    if (workflows_.storageRepair) {
        setErrorMessage(QStringLiteral("보관함 점검 창을 닫은 뒤 변경해 주세요."));
        return false;
    }
    if (!store()) {
        setErrorMessage(QStringLiteral("저장소를 열지 못했습니다."));
        return false;
    }
    // Keep the library this change started on, whatever the body does.
    const std::shared_ptr<OpenLibrary> library = library_;
    bool completed = false;
    try {
        flushDrafts();
        setErrorMessage(std::nullopt);
        body(*store());
        completed = true;
        refreshWorkDetails();
    } catch (const std::exception& error) {
        setErrorMessage(QStringLiteral("저장하지 못했습니다. ") + errorText(error));
    }
    return completed;
}

void NotebookModel::flushDrafts()
{
    if (services_.inputCommit && !writingEditorNote_)
        services_.inputCommit->commitComposition();
    if (editorDrafts_.isEmpty())
        return;
    quillstone::NotebookStore* const open = store();
    if (!open)
        throw quillstone::StoreError::notFound(QStringLiteral("저장소"));
    for (auto draft = editorDrafts_.cbegin(); draft != editorDrafts_.cend(); ++draft)
        open->updateNote(draft.key(), draft.value());
    publish(editorDrafts_, {});
}

QString NotebookModel::note(const QString& itemID) const
{
    if (const auto draft = editorDrafts_.constFind(itemID); draft != editorDrafts_.constEnd())
        return draft.value();
    for (const quillstone::CaptureItem& item : items_) {
        if (item.id == itemID)
            return item.note;
    }
    return QString();
}

void NotebookModel::updateNote(const QString& itemID, const QString& note)
{
    invalidateCopyFeedback();
    setSelectedItemID(itemID);
    QMap<QString, QString> drafts = editorDrafts_;
    drafts.insert(itemID, note);
    publish(editorDrafts_, std::move(drafts));
    const QScopedValueRollback writing(writingEditorNote_, true);
    perform([&](quillstone::NotebookStore& open) {
        open.updateNote(itemID, note);
        const auto listed = std::find_if(items_.begin(), items_.end(),
                                         [&](const quillstone::CaptureItem& item) { return item.id == itemID; });
        if (listed != items_.end()) {
            std::vector<quillstone::CaptureItem> items = items_;
            items[static_cast<std::size_t>(listed - items_.begin())] = open.item(itemID);
            setItems(std::move(items));
        }
        if (editorDrafts_.contains(itemID)) {
            QMap<QString, QString> remaining = editorDrafts_;
            remaining.remove(itemID);
            publish(editorDrafts_, std::move(remaining));
        }
        if (hasSearch())
            refreshSearchAfterNoteChange(itemID);
        setStatusMessage(QStringLiteral("자동 저장됨"));
    });
}

bool NotebookModel::commitNoteEditor()
{
    try {
        flushDrafts();
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(QStringLiteral("메모를 저장하지 못했습니다. ") + errorText(error));
        return false;
    }
}

}  // namespace glimmerpad
