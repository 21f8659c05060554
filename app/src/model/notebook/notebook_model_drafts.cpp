// The common mutation frame and the note drafts it writes first.
#include "model/common/error_text.h"
#include "model/common/background_task.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "store/notebook_store.h"
#include "store/store_error.h"

#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

namespace glimmerpad {

namespace {

std::vector<quillstone::DraftUpdate> draftUpdates(const QMap<QString, QString>& notes)
{
    std::vector<quillstone::DraftUpdate> updates;
    for (auto note = notes.cbegin(); note != notes.cend(); ++note)
        updates.push_back({note.key(), note.value()});
    return updates;
}

// A note whose item is no longer active (trashed, in a trashed work or
// project, gone with a restore) and why it was left out.
struct DroppedNote {
    QString itemID;
    quillstone::StoreError reason;
};

// Writes the notes in one transaction, each standing alone: the store refuses
// the whole write for one item that is no longer active, so that note is left
// out (listed in `dropped`) and the others are written again. Any other
// failure throws, and nothing is written.
quillstone::NotebookStore::WrittenNotes writeEachNote(quillstone::NotebookStore& store, QMap<QString, QString> notes,
                                                      std::vector<DroppedNote>& dropped)
{
    for (;;) {
        if (notes.isEmpty())
            return {};
        try {
            return store.updateNotes(draftUpdates(notes));
        } catch (const quillstone::StoreError& error) {
            if (error.code() != quillstone::StoreError::Code::notFound || !notes.contains(error.identifier()))
                throw;
            notes.remove(error.identifier());
            dropped.push_back({error.identifier(), error});
        }
    }
}

}  // namespace

// One write of the drafts on the note writer's thread. The writer fills in
// `written` (and `dropped`) or `error`; the GUI thread reads them once `done`
// has finished.
struct NotebookModel::NoteWrite {
    std::shared_ptr<OpenLibrary> library;
    QMap<QString, QString> notes;
    std::optional<quillstone::NotebookStore::WrittenNotes> written;
    std::vector<DroppedNote> dropped;
    std::optional<QString> error;
    QFuture<void> done;
};

std::optional<QString> NotebookModel::changeRefusal() const
{
    if (workflows_.storageRepair)
        return QStringLiteral("보관함 점검 창을 닫은 뒤 변경해 주세요.");
    if (!store())
        return QStringLiteral("저장소를 열지 못했습니다.");
    return std::nullopt;
}

bool NotebookModel::perform(const std::function<void(quillstone::NotebookStore&)>& body)
{
    if (const std::optional<QString> refusal = changeRefusal()) {
        setErrorMessage(refusal);
        return false;
    }
    // Keep the library this change started on, whatever the body does.
    const std::shared_ptr<OpenLibrary> library = library_;
    // What an earlier operation reported is not this change's outcome.
    endStatusMoment();
    bool completed = false;
    try {
        // Cleared first: a note the flush had to drop keeps its reason shown.
        setErrorMessage(std::nullopt);
        flushDrafts();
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
    if (services_.inputCommit)
        services_.inputCommit->commitComposition();
    writeTypedDrafts();
}

void NotebookModel::writeTypedDrafts()
{
    if (services_.inputCommit)
        services_.inputCommit->draftsDue();
    settleNoteWrite();
    if (editorDrafts_.isEmpty())
        return;
    quillstone::NotebookStore* const open = store();
    if (!open)
        throw quillstone::StoreError::notFound(QStringLiteral("저장소"));
    NoteWrite write;
    write.notes = editorDrafts_;
    write.written = writeEachNote(*open, write.notes, write.dropped);
    showWrittenNotes(write);
    publish(editorDrafts_, {});
}

QString NotebookModel::note(const QString& itemID) const
{
    if (const auto draft = editorDrafts_.constFind(itemID); draft != editorDrafts_.constEnd())
        return draft.value();
    if (const auto kept = unwritableNotes_.constFind(itemID); kept != unwritableNotes_.constEnd())
        return kept.value();
    for (const quillstone::CaptureItem& item : items_) {
        if (item.id == itemID)
            return item.note;
    }
    return QString();
}

void NotebookModel::updateNote(QString itemID, QString note)
{
    {
        // A keystroke changes the note; the rest only when it differs.
        const ChangeBatch batch(*this);
        invalidateCopiedFeedback();
        if (selectedItemID_ != itemID)
            setSelectedItemID(itemID);
        const bool shownDiffers = this->note(itemID) != note;
        unwritableNotes_.remove(itemID);
        keptUnsavedNotes_.remove(itemID);
        editorDrafts_.insert(itemID, note);
        if (shownDiffers)
            emit noteChanged(itemID);
        if (const std::optional<QString> refusal = changeRefusal()) {
            if (errorMessage_ != refusal)
                setErrorMessage(refusal);
            return;
        }
        // A failed note write's text stays until a write succeeds (no flicker
        // while the person types on), and a refused output's until the person
        // answers it: typing on after asking for a file does not make its
        // refusal untrue. Any other message goes, as with every change.
        if (errorMessage_ && errorMessage_ != noteWriteFailure_ && errorMessage_ != outputRefusal_)
            setErrorMessage(std::nullopt);
    }
    // Typing never waits for the disk: the text is committed on the note
    // writer's thread, after the write under way (if any), together with
    // whatever else is typed meanwhile.
    if (!noteWrite_)
        startNoteWrite();
}

void NotebookModel::writeNotesBeforeReading()
{
    if (!noteWrite_ && editorDrafts_.isEmpty())
        return;
    try {
        settleNoteWrite();
        if (editorDrafts_.isEmpty() || changeRefusal())
            return;
        NoteWrite write;
        write.notes = editorDrafts_;
        write.written = writeEachNote(*store(), write.notes, write.dropped);
        showWrittenNotes(write);
    } catch (const std::exception& error) {
        // The drafts stay; the read shows the library without them.
        noteWriteFailure_ = QStringLiteral("저장하지 못했습니다. ") + errorText(error);
        setErrorMessage(noteWriteFailure_);
    }
}

void NotebookModel::startNoteWrite()
{
    auto write = std::make_shared<NoteWrite>();
    write->library = library_;
    write->notes = editorDrafts_;
    if (!noteWriter_) {
        noteWriter_ = std::make_unique<QThreadPool>();
        noteWriter_->setMaxThreadCount(1);
    }
    // The answer goes through a relay that lives until it arrives: the model
    // may be gone by then (see runInBackground). It is asked for before the
    // write is queued (see deliverOnRelay).
    auto* relay = new QObject;
    QPointer<NotebookModel> self(this);
    auto written = std::make_shared<QPromise<std::monostate>>();
    written->start();
    deliverOnRelay(relay, written->future(), [self, write](std::monostate) {
        if (!self || self->noteWrite_ != write)
            return;  // taken already by settleNoteWrite()
        self->noteWrite_.reset();
        self->acknowledgeNoteWrite(*write, true);
    });
    // Handed a note at every keystroke: waking the writer must not take the
    // processor from the keystroke still being handled.
    write->done = runOnBackgroundThread(noteWriter_.get(), [write, written] {
        try {
            write->written = writeEachNote(write->library->store(), write->notes, write->dropped);
        } catch (...) {
            write->error = currentErrorText();
        }
        written->addResult(std::monostate{});
        written->finish();
    });
    noteWrite_ = write;
}

void NotebookModel::settleNoteWrite()
{
    if (!noteWrite_)
        return;
    const std::shared_ptr<NoteWrite> write = std::move(noteWrite_);
    noteWrite_.reset();
    write->done.waitForFinished();
    acknowledgeNoteWrite(*write, false);
}

void NotebookModel::acknowledgeNoteWrite(const NoteWrite& write, bool fromEventLoop)
{
    if (write.library != library_)
        return;
    if (write.error) {
        // The drafts stay. A flush writes them again at once and reports its
        // own failure; otherwise the next change tries again.
        if (fromEventLoop) {
            noteWriteFailure_ = QStringLiteral("저장하지 못했습니다. ") + *write.error;
            setErrorMessage(noteWriteFailure_);
        }
    } else if (write.written) {
        const ChangeBatch batch(*this);
        if (noteWriteFailure_ && errorMessage_ == noteWriteFailure_)
            setErrorMessage(std::nullopt);
        noteWriteFailure_.reset();
        showWrittenNotes(write);
        // A note left out was not saved: the line does not say it was.
        if (write.dropped.empty() && statusMessage_ != QStringLiteral("자동 저장됨"))
            setStatusMessage(QStringLiteral("자동 저장됨"));
    }
    if (!fromEventLoop) {
        // Inside a flush: what waited runs on a later turn, not in the middle
        // of the caller's change.
        if (!afterNoteWrite_.empty())
            QTimer::singleShot(0, this, &NotebookModel::runAfterNoteWrite);
        return;
    }
    runAfterNoteWrite();
    if (!write.error && !noteWrite_ && !editorDrafts_.isEmpty() && !changeRefusal())
        startNoteWrite();
}

void NotebookModel::showWrittenNotes(const NoteWrite& write)
{
    // The lists take the written text before the drafts that held it go, so
    // that note() never shows the text from before the write in between (an
    // editor would take it, and its caret with it).
    // What the write changed, unless a later read already shows more: the
    // written rows and works in place, all announced once.
    const ChangeBatch batch(*this);
    bool itemsChanged = false;
    for (const quillstone::CaptureItem& written : write.written->items) {
        const auto listed = std::find_if(items_.begin(), items_.end(),
                                         [&](const quillstone::CaptureItem& item) { return item.id == written.id; });
        if (listed == items_.end() || listed->revision > written.revision)
            continue;
        listed->note = written.note;
        listed->searchText = written.searchText;
        listed->revision = written.revision;
        listed->isFinalized = written.isFinalized;
        listed->reviewedRevision = written.reviewedRevision;
        itemsChanged = true;
    }
    if (itemsChanged) {
        announceChange();
        invalidateCopiedFeedback();
    }
    for (const quillstone::WorkDetails& written : write.written->workDetails) {
        const auto shown = workDetails_.find(written.workID);
        if (shown == workDetails_.end() || shown->modifiedAt > written.modifiedAt)
            continue;
        *shown = written;
        announceChange();
    }
    for (auto note = write.notes.cbegin(); note != write.notes.cend(); ++note) {
        if (const auto draft = editorDrafts_.find(note.key()); draft != editorDrafts_.end() && *draft == note.value()) {
            editorDrafts_.erase(draft);
            announceChange();
        }
    }
    // A note whose item is gone leaves the drafts (kept, it would be sent
    // again with every later write); the person is told why. The text stays
    // what note() shows while the item is listed, so that an editor open on
    // it keeps what was typed.
    for (const DroppedNote& dropped : write.dropped) {
        // The newest text: a draft typed since the write, else the written one.
        QString typed = write.notes.value(dropped.itemID);
        if (const auto draft = editorDrafts_.find(dropped.itemID); draft != editorDrafts_.end()) {
            typed = draft.value();
            editorDrafts_.erase(draft);
        }
        if (std::any_of(items_.begin(), items_.end(),
                        [&](const quillstone::CaptureItem& item) { return item.id == dropped.itemID; })) {
            unwritableNotes_.insert(dropped.itemID, typed);
            rereadAfterDroppedNote();
        }
        announceChange();
        setErrorMessage(QStringLiteral("메모를 저장하지 못했습니다. ") + dropped.reason.description());
        // What an earlier write reported ("자동 저장됨") is no longer true.
        if (statusMessage_ == QStringLiteral("자동 저장됨"))
            setStatusMessage(standingStatus_);
    }
    if (hasSearch()) {
        for (auto note = write.notes.cbegin(); note != write.notes.cend(); ++note)
            refreshSearchAfterNoteChange(note.key());
    }
}

void NotebookModel::rereadAfterDroppedNote()
{
    // The list still shows an item another writer of the library removed: it
    // is read again on a later turn (not inside the write's caller), and the
    // editor open on it shows that it is gone.
    if (rereadAfterDroppedNote_)
        return;
    rereadAfterDroppedNote_ = true;
    QTimer::singleShot(0, this, [this, library = std::weak_ptr<OpenLibrary>(library_)] {
        rereadAfterDroppedNote_ = false;
        if (library.lock() != library_)
            return;
        try {
            reloadItems();
        } catch (const std::exception&) {
            // The note's failure is shown already; the list stays as it was.
        }
    });
}

void NotebookModel::keepUnsavedNote(const QString& itemID, const QString& text, const void* holder)
{
    const bool had = hasUnsavedNotes();
    KeptNote& kept = keptUnsavedNotes_[itemID];
    kept.holders.insert(holder);
    const bool changedText = kept.text != text || kept.text.isNull() != text.isNull();
    kept.text = text;
    if (hasUnsavedNotes() != had)
        announceChange();
    if (changedText)
        emit unsavedNoteChanged(itemID);
}

void NotebookModel::releaseUnsavedNote(const QString& itemID, const void* holder)
{
    const auto kept = keptUnsavedNotes_.find(itemID);
    if (kept == keptUnsavedNotes_.end())
        return;
    kept->holders.remove(holder);
    if (!kept->holders.isEmpty())
        return;
    const bool had = hasUnsavedNotes();
    keptUnsavedNotes_.erase(kept);
    if (hasUnsavedNotes() != had)
        announceChange();
}

QString NotebookModel::unsavedNote(const QString& itemID) const
{
    const auto kept = keptUnsavedNotes_.constFind(itemID);
    return kept == keptUnsavedNotes_.constEnd() ? QString() : kept->text;
}

bool NotebookModel::hasUnsavedNotes() const
{
    return std::any_of(unwritableNotes_.cbegin(), unwritableNotes_.cend(),
                       [](const QString& note) { return !note.isEmpty(); }) ||
           std::any_of(keptUnsavedNotes_.cbegin(), keptUnsavedNotes_.cend(),
                       [](const KeptNote& note) { return !note.text.isEmpty(); });
}

void NotebookModel::discardUnsavedNotes()
{
    const bool had = hasUnsavedNotes();
    unwritableNotes_.clear();
    keptUnsavedNotes_.clear();
    quitWaitsForUnsavedNotes_ = false;
    if (had)
        announceChange();
}

void NotebookModel::afterNoteWrite(std::function<void()> then)
{
    if (noteWrite_)
        afterNoteWrite_.push_back(std::move(then));
    else
        then();
}

void NotebookModel::runAfterNoteWrite()
{
    while (!noteWrite_ && !afterNoteWrite_.empty()) {
        std::function<void()> next = std::move(afterNoteWrite_.front());
        afterNoteWrite_.erase(afterNoteWrite_.begin());
        next();
    }
}

void NotebookModel::writeNotesBeforeClosing()
{
    noteWriter_.reset();
    QMap<QString, QString> drafts = editorDrafts_;
    if (noteWrite_ && !noteWrite_->error) {
        for (auto note = noteWrite_->notes.cbegin(); note != noteWrite_->notes.cend(); ++note) {
            if (drafts.value(note.key()) == note.value())
                drafts.remove(note.key());
        }
    }
    // A quit has written every draft already, or was refused with the
    // failure shown (prepareToQuit): what is left here was typed after it.
    // Each note stands alone (one whose item is gone is left out), but a
    // failure of the library itself has nothing left to be shown in.
    if (!drafts.isEmpty() && !changeRefusal()) {
        try {
            std::vector<DroppedNote> dropped;
            writeEachNote(*store(), drafts, dropped);
        } catch (...) {
        }
    }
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
