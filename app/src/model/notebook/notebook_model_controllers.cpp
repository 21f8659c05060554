// The loops, pinned windows, sidebar panel and global hot keys of the open
// library.
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"

namespace glimmerpad {

// Forwards calls to helpers of the model that may not exist, so each use checks its pointer first.
// A start asked for while the helper is missing and the library lock is still awaited is
// remembered in a flag, which the matching stop clears. The panel is built on first use, while the
// shortcuts are made by an explicit enable, which then publishes their state.
void NotebookModel::startDelivery()
{
    deliveryAwaitsLibrary_ = !delivery_ && waitingForLock_;
    if (delivery_)
        delivery_->start();
}

void NotebookModel::stopDelivery()
{
    deliveryAwaitsLibrary_ = false;
    if (delivery_)
        delivery_->stop();
}

void NotebookModel::startOCR()
{
    ocrAwaitsLibrary_ = !ocr_ && waitingForLock_;
    if (ocr_)
        ocr_->start();
}

void NotebookModel::stopOCR()
{
    ocrAwaitsLibrary_ = false;
    if (ocr_)
        ocr_->stop();
}

void NotebookModel::closePins()
{
    if (pins_)
        pins_->closeAll();
}

// Null when no panel factory is supplied, so callers test the result; a factory that returned null
// is asked again next time.
QuickNotePanelControlling* NotebookModel::quickPanel()
{
    if (!quickPanel_ && services_.makeQuickNotePanel)
        quickPanel_ = services_.makeQuickNotePanel(*this);
    return quickPanel_.get();
}

void NotebookModel::showQuickNote()
{
    if (workflows_.storageRepair)
        return;
    if (QuickNotePanelControlling* panel = quickPanel())
        panel->show(false);
}

void NotebookModel::hideQuickNoteForUpdate()
{
    if (QuickNotePanelControlling* panel = quickPanel())
        panel->hide();
}

void NotebookModel::requestNoteFocus(bool focusEditor)
{
    // Set before the counter is published, so whoever reacts to the new number reads this
    // request's choice; the counter moves even when the same choice is repeated.
    noteFocusRequested_ = focusEditor;
    publish(noteFocusSequence_, noteFocusSequence_ + 1);
}

void NotebookModel::enableShortcuts()
{
    // A library open for reading takes no captures, and its hot-key
    // settings file is left as it is.
    if (shortcuts_ || !dataDirectory_ || launch_.qa || !services_.controllers || isReadOnly())
        return;
    // Stays false if creation throws; only refreshShortcutState() turns it on.
    publish(canEditShortcuts_, false);
    try {
        shortcuts_ = services_.controllers->makeShortcuts(*this, *dataDirectory_);
    } catch (const std::exception& error) {
        publish(shortcutMessage_, errorText(error));
        return;
    }
    refreshShortcutState();
}

void NotebookModel::disableShortcuts()
{
    if (shortcuts_)
        shortcuts_->invalidate();
    shortcuts_.reset();
    publish(canEditShortcuts_, false);
}

void NotebookModel::refreshShortcutState()
{
    if (!shortcuts_)
        return;
    publish(canEditShortcuts_, true);
    QHash<QString, int> projectSlots;
    // Trashed projects are looked up too, so their slots stay in the published map.
    for (const auto* list : {&projects_, &trashedProjects_}) {
        for (const quillstone::Project& project : *list)
            projectSlots.insert(project.id, shortcuts_->slot(project.id));
    }
    publish(shortcutSlots_, std::move(projectSlots));
    std::map<ShortcutCommand, QString> keys;
    for (ShortcutCommand command : allShortcutCommands)
        keys[command] = shortcuts_->key(command);
    publish(globalShortcutKeys_, std::move(keys));
    // Replaces the text an earlier failed enable left.
    publish(shortcutMessage_, shortcuts_->failureMessage());
}

}  // namespace glimmerpad
