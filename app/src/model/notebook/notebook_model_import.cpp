// Image import: choosing files, staging them for the import sheet, and
// importing them one at a time on a worker thread with progress, per-file
// failures and a stop between files.
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/notebook/import_draft.h"
#include "model/notebook/notebook_model.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QPointer>

namespace glimmerpad {

// What one import run holds between its files.
struct NotebookModel::ImportRun {
    QList<QUrl> urls;
    QString workID;
    // The note item the next image is to join. It is cleared once a file is stored or its source
    // is recorded in the journal, so one run fills the note at most once.
    std::optional<QString> noteID;
    quillstone::CaptureStorage storage;
    // Index of the next file to start. importNext raises it before the work begins, so during a
    // file it is also that file's one-based number in the progress text.
    int next = 0;
    int stored = 0;
    // One line per problem, not per file: a file that was stored but whose lists failed to refresh
    // is counted in `stored` and named here too.
    QStringList failures;
};

const ImportDraft* NotebookModel::importDraft() const
{
    // Null when nothing is staged or the staged object is of another type. The pointer is borrowed
    // from workflows_, so it must not be kept across a dismissal, a new staging or the start of an
    // import.
    return dynamic_cast<const ImportDraft*>(workflows_.importDraft.get());
}

void NotebookModel::dismissImportDraft()
{
    workflows_.importDraft.reset();
    emit changed();
}

void NotebookModel::chooseImages(const std::optional<QString>& attachingToItemID)
{
    chooseImages(attachingToItemID, SheetHost::library);
}

void NotebookModel::chooseImages(const std::optional<QString>& attachingToItemID, SheetHost host)
{
    if (workflows_.storageRepair || workflows_.scrollCapture || isImporting_ || isBackingUp_ ||
        !services_.fileChooser)
        return;
    if (const std::optional<QString> reason = savingUnavailableReason()) {
        setErrorMessage(reason);
        return;
    }
    FileChooser::OpenRequest request;
    request.nameFilters = {QStringLiteral("이미지 (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)")};
    request.multipleFiles = true;
    request.acceptLabel = QStringLiteral("선택");
    // The chooser answers through a callback that may come after the model is gone; the guarded
    // pointer turns such a late answer into a no-op.
    QPointer<NotebookModel> self(this);
    services_.fileChooser->chooseToOpen(request, [self, attachingToItemID, host](const QStringList& paths) {
        if (self)
            self->finishChoosingImages(paths, attachingToItemID, host);
    });
}

void NotebookModel::stageImports(const QList<QUrl>& urls, const std::optional<QString>& attachingToItemID,
                                 SheetHost host)
{
    if (workflows_.storageRepair || workflows_.scrollCapture || isImporting_ || isBackingUp_ || !selectedWorkID_ ||
        urls.isEmpty())
        return;
    if (const std::optional<QString> reason = savingUnavailableReason()) {
        setErrorMessage(reason);
        return;
    }
    // When the drafts cannot be flushed, staging ends here and a draft staged earlier stays in
    // place.
    if (!flushDraftsOrReport())
        return;
    auto draft = std::make_shared<ImportDraft>();
    draft->id = quillstone::newIdentifier();
    draft->urls = urls;
    draft->workID = *selectedWorkID_;
    draft->noteID = attachingToItemID;
    // Without an item named by the caller, the selected one becomes the target, but only if it is
    // a note that has no image yet. With a captured image selected, noteID stays empty.
    if (!draft->noteID && selectedItemID_) {
        for (const quillstone::CaptureItem& item : items_) {
            if (item.id == *selectedItemID_ && item.source == quillstone::SourceKind::note && !item.assetID)
                draft->noteID = item.id;
        }
    }
    workflows_.importDraft = std::move(draft);
    importDraftHost_ = host;
    emit changed();
}

void NotebookModel::importImages(const QList<QUrl>& urls, const ImportDraft& draft)
{
    if (workflows_.storageRepair || workflows_.scrollCapture || isImporting_ || isBackingUp_ || !store() ||
        !storage())
        return;
    if (const std::optional<QString> reason = savingUnavailableReason()) {
        workflows_.importDraft.reset();
        setErrorMessage(reason);
        return;
    }
    // The run takes its own copies of the list and the draft's fields before the staged draft is
    // reset below: `urls` and `draft` may refer to that very object.
    auto run = std::make_shared<ImportRun>(ImportRun{urls, draft.workID, draft.noteID, *storage(), 0, 0, {}});
    // A stop asked for in the previous run leaves this flag set, and would end the new run before
    // its first file.
    stopImport_ = false;
    publish(isImporting_, true);
    workflows_.importDraft.reset();
    setErrorMessage(std::nullopt);
    importNext(run);
}

void NotebookModel::cancelImport()
{
    if (!isImporting_)
        return;
    // Only importNext and finishImport look at this flag, so the file now in work runs to its end,
    // whether stored or failed, and the stop takes effect before the next one.
    stopImport_ = true;
    setStatusMessage(QStringLiteral("현재 파일을 저장한 뒤 추가를 멈춥니다."));
}

void NotebookModel::importNext(const std::shared_ptr<ImportRun>& run)
{
    quillstone::NotebookStore* const open = store();
    // Every end of a run passes through finishImport, which is what clears isImporting_. An empty
    // list also ends here, with a count of zero.
    if (stopImport_ || run->next >= run->urls.size() || !open)
        return finishImport(*run);
    const QUrl url = run->urls.at(run->next);
    const QString name = url.fileName();
    ++run->next;
    setStatusMessage(QStringLiteral("이미지 추가 중 · %1/%2").arg(run->next).arg(run->urls.size()));

    // The ticket's durable write, the file's reading, decoding and hashing and
    // the stored copies all happen off the GUI thread; only the lists are
    // re-read here once the item is saved.
    struct Imported {
        std::optional<quillstone::CaptureTicket> ticket;
        std::optional<quillstone::CaptureItem> item;
        std::optional<QString> failure;
    };
    // The worker gets copies of the values it needs and never the run itself, which the completion
    // changes. The shared pointer held by the completion keeps the run alive from file to file.
    runInBackground(
        this,
        [url, storage = run->storage, workID = run->workID, noteID = run->noteID] {
            Imported imported;
            try {
                // The ticket is kept in the result before the file is touched, so a failure in
                // reading or saving still hands it to the completion, which needs it to close the
                // journal entry.
                imported.ticket = quillstone::CaptureJournal(storage.store()).beginImport(workID, noteID);
                // Only a local file is read, and never past the size limit.
                if (!url.isLocalFile())
                    throw quillstone::ImageStorageError(quillstone::ImageStorageError::Code::invalidImage);
                imported.item = storage.saveImported(quillstone::ImageImport::readFile(url.toLocalFile()), *imported.ticket);
            } catch (...) {
                // Caught here rather than left to the task runner, because an exception leaving
                // this function would take the ticket with it.
                imported.failure = currentErrorText();
            }
            return imported;
        },
        [this, run, name](TaskOutcome<Imported> outcome) {
            // The lists are re-read here, so not while a note write holds the
            // library: the next file waits for that write instead.
            afterNoteWrite([this, run, name, outcome = std::move(outcome)] {
                // Asked for again, since the library may have been closed or replaced while the
                // worker ran.
                quillstone::NotebookStore* const open = store();
                if (outcome.value && outcome.value->item) {
                    ++run->stored;
                    // The note now has its image. With files A and B and a note N, a stored A
                    // takes N and B is imported without a note; if A fails before its source is
                    // recorded, B is offered N.
                    run->noteID.reset();
                    try {
                        refreshWorkDetails();
                        // The person may have moved to another work meanwhile; its list must not
                        // be overwritten with the items of the run's work.
                        if (open && selectedWorkID_ == run->workID) {
                            setItems(open->items(run->workID));
                            setSelectedItemID(outcome.value->item->id);
                        }
                    } catch (const std::exception& error) {
                        // The image is already saved, so this reports only the failed refresh and
                        // the run goes on.
                        run->failures << quillstone::isolatedName(name) + QStringLiteral(": ") + errorText(error);
                    }
                    return importNext(run);
                }
                const QString failure = outcome.value && outcome.value->failure
                                            ? *outcome.value->failure
                                            : outcome.error.value_or(quillstone::unexpectedErrorText());
                run->failures << quillstone::isolatedName(name) + QStringLiteral(": ") + failure;
                const std::optional<quillstone::CaptureTicket> ticket =
                    outcome.value ? outcome.value->ticket : std::nullopt;
                // There is no ticket when beginImport itself failed, and then nothing in the
                // journal to stop.
                if (open && ticket) {
                    try {
                        quillstone::CaptureJournal journal(*open);
                        if (journal.importedSource(ticket->id)) {
                            // The untouched bytes are recorded: the next opening of
                            // the library finishes this ticket, which keeps the note.
                            run->noteID.reset();
                        } else {
                            journal.stopCapture(ticket->id, failure);
                        }
                    } catch (const std::exception& error) {
                        run->failures << errorText(error);
                    }
                }
                importNext(run);
            });
        });
}

void NotebookModel::finishImport(const ImportRun& run)
{
    QString status = QStringLiteral("이미지 %1개를 추가했습니다.").arg(run.stored);
    // Also added when the stop came during the last file, even though no file was left out.
    if (stopImport_)
        status += QStringLiteral(" 추가를 중단했습니다.");
    setStatusMessage(status);
    if (!run.failures.isEmpty())
        setErrorMessage(run.failures.join(QLatin1Char('\n')));
    // Cleared last, so that the guards on isImporting_ hold off another import until this run has
    // reported its result.
    publish(isImporting_, false);
}

}  // namespace glimmerpad
