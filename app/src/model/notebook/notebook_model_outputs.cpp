// Outputs of a whole work: the run every one of them goes through (one at a
// time, cancellable, progress in the status line, always ending idle), the
// clipboard copy of a work, its export as files and the reveal of the folders
// that outputs and the library live in.
#include "model/common/background_task.h"
#include "model/settings/capture_preferences.h"
#include "model/common/error_text.h"
#include "model/common/user_folders.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "sharing/document_clipboard.h"
#include "sharing/file_names.h"
#include "sharing/document_image_renderer.h"
#include "sharing/work_sharing_snapshot.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "store/store_error.h"
#include "util/fs.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <sys/stat.h>

namespace glimmerpad {

namespace {

// Status while a cancelled run winds down. It stays until the run reports its end, because
// progress reports are dropped once cancelling has begun.
const QString cancellingText = QStringLiteral("문서 출력을 중단하고 임시 파일을 정리하는 중입니다.");
// Said first when a copy of a work was refused because the work changed.
const QString notCopiedText = QStringLiteral("클립보드에 복사하지 않았습니다.");

// A noun with its object particle, which follows the last word before a
// bracketed name: "PDF 문서를", "이미지·메모 묶음 (ZIP)을".
QString withObjectParticle(const QString& noun)
{
    // The particle depends on the last syllable of the word before the final " (". For "이미지·메모 묶음
    // (ZIP)" that word is "이미지·메모 묶음", and without a bracket it is the whole noun. A bracket at
    // position 0 is not cut off, as nothing would be left to judge.
    QStringView word(noun);
    if (const qsizetype bracket = noun.lastIndexOf(QStringLiteral(" (")); bracket > 0)
        word = word.left(bracket);
    // An empty noun gives 0, which fails the range test below and so takes "를".
    const char16_t last = word.isEmpty() ? 0 : word.back().unicode();
    // Precomposed Hangul syllables run from U+AC00 to U+D7A3 in groups of 28, one place per final
    // consonant, the first having none. "서" is U+C11C: 5404 from the start, remainder 0, so open
    // and "를". "음" is U+C74C: 6988, remainder 16, so closed and "을". A last character outside the
    // range, such as a Latin letter, counts as open.
    const bool closed = last >= 0xAC00 && last <= 0xD7A3 && (last - 0xAC00) % 28 != 0;
    return noun + (closed ? QStringLiteral("을") : QStringLiteral("를"));
}

// A refusal of an output that was not made: what was not done, then why
// (outputRefusalText); none for none.
std::optional<QString> notDoneError(const std::optional<QString>& error, const QString& notDone)
{
    // A cancelled run may carry no error text. The finish methods look at the cancelled flag
    // first, so none can be passed through.
    if (!error)
        return std::nullopt;
    return outputRefusalText(*error, notDone);
}

QString progressLine(const quillstone::DocumentPreparationProgress& progress) {
    return QStringLiteral("문서 준비 %1/%2 · 원본 기준 약 %3 (출력 형식에 따라 달라짐)")
        .arg(progress.completed)
        .arg(progress.total)
        .arg(QLocale().formattedDataSize(progress.sourceBytes, 1, QLocale::DataSizeSIFormat));
}

// Builds the work's document off the GUI thread and hands it to `done` there.
template <class Done>
void prepareInBackground(QObject* context, std::shared_ptr<OpenLibrary> library, QString workID, std::stop_token stop,
                         std::function<void(const quillstone::DocumentPreparationProgress&)> progress, Done done) {
    // The work closure owns its share of the library, so the storage it reads outlives a change of
    // the model's library during the run. It dereferences storage(), so callers check that there
    // is one before they start.
    runInBackground(
        context,
        [library = std::move(library), workID = std::move(workID), stop, progress = std::move(progress)] {
            return quillstone::prepareDocument(*library->storage(), workID, progress, stop);
        },
        std::move(done));
}

}  // namespace

// Opens a run and returns its number, which documentProgress() needs to tell this run's reports
// from those of earlier ones. Finish with finishDocumentOutput() on every path, or the model stays
// in its cancellable state.
std::uint64_t NotebookModel::beginDocumentOutput() {
    invalidateCopyFeedback();
    // A fresh source, because a stop once requested cannot be withdrawn: reusing the old one would
    // cancel the new run at its first check. Callers must therefore take their token after this
    // call, not before.
    documentStop_ = std::stop_source();
    documentRunID_ = ++lastDocumentRunID_;
    publish(canCancelDocument_, true);
    publish(isCancellingDocument_, false);
    return *documentRunID_;
}

// The common end of copies and exports, whether done, cancelled or failed. Clearing the run number
// makes progress events still in the queue fail their check, so they cannot overwrite the final
// message. isExporting_ was set by publishPreparing(), not by beginDocumentOutput(), but is
// cleared here too.
void NotebookModel::finishDocumentOutput() {
    documentRunID_.reset();
    publish(canCancelDocument_, false);
    publish(isCancellingDocument_, false);
    publish(isExporting_, false);
}

// Asks the run to stop and returns at once. The run number is kept: the background work notices
// the request at its next check, and its completion handler then ends the run through finishCopy()
// or finishExport(). A second call does nothing, since the first one cleared canCancelDocument_.
void NotebookModel::cancelDocumentOutput() {
    if (!canCancelDocument_ || !documentRunID_) return;
    publish(canCancelDocument_, false);
    publish(isCancellingDocument_, true);
    setStatusMessage(cancellingText);
    documentStop_.request_stop();
}

// Makes the callback that the background preparation reports through. It holds a guarded pointer
// and the run number instead of relying on the model still being there or still being on the same
// run.
std::function<void(const quillstone::DocumentPreparationProgress&)> NotebookModel::documentProgress(std::uint64_t runID) {
    return [model = QPointer<NotebookModel>(this), runID](const quillstone::DocumentPreparationProgress& progress) {
        // Each report becomes its own event on the GUI thread, checked there
        // against the run that is current at that moment.
        QMetaObject::invokeMethod(
            model.data(),
            [model, runID, progress] {
                // Three reasons to drop a report: the model is gone, another run is current (a
                // late report of run 3 arriving during run 4), or cancelling has begun, where a
                // progress line would replace the cancelling text.
                if (!model || model->documentRunID_ != runID || !model->canCancelDocument_) return;
                model->setStatusMessage(progressLine(progress));
            },
            Qt::QueuedConnection);
    };
}

// Called once the checks have passed, just before beginDocumentOutput(). It removes the error of
// an earlier attempt, which would otherwise stand beside the new progress.
void NotebookModel::publishPreparing(const QString& text) {
    publish(isExporting_, true);
    setErrorMessage(std::nullopt);
    setStatusMessage(text);
}

// ---- Copying a work -----------------------------------------------------------

// A copy built off the GUI thread, down to the clipboard item.
struct NotebookModel::DocumentCopy {
    // The state of the work that the copy was built from. It is compared with the store just
    // before the clipboard is written, and handed on when the work is archived.
    quillstone::WorkSharingSnapshot snapshot;
    quillstone::PasteboardItem item;
    // Chosen together with the clipboard forms, but shown after the write has succeeded.
    QString doneText;
};

// Runs in three stages: a background task prepares the document, a second one formats and encodes
// it, and the GUI thread then checks it against the store and writes the clipboard. Each stage
// starts from the completion handler of the one before, and each failure or cancellation leaves
// through finishCopy(), so the run is closed whichever stage it stops in.
void NotebookModel::copyWork(bool asDocument, bool archiveAfterDelivery, SheetHost host) {
    if (!canOutput() || !selectedWorkID_ || !store() || !storage() || !services_.pasteboard) return;
    const QString workID = *selectedWorkID_;
    // A library open for reading only is copied from, never archived.
    archiveAfterDelivery = archiveAfterDelivery && !isReadOnly();
    // Asked before anything runs: a copy that would be refused at its end
    // offers the review now, or fails at once with its reason.
    invalidateCopyFeedback();
    // Starts the copy over once a required review is done. It gives up if another work has been
    // selected meanwhile, since copyWork() takes whatever is selected and would copy the wrong
    // one.
    const auto again = [model = QPointer<NotebookModel>(this), workID, asDocument, archiveAfterDelivery, host] {
        if (model && model->selectedWorkID_ == workID) model->copyWork(asDocument, archiveAfterDelivery, host);
    };
    // False has two meanings here: a review was offered, and `again` will resume the copy, or the
    // refusal was reported through the callback. Either way no run has begun, so there is nothing
    // to finish.
    if (!readyForWorkOutput(workID, host, again, [this](const QString& text) {
            setStatusMessage(text);
            publish(copyFeedback_, CopyFeedback::failed(text));
        }))
        return;
    publish(copyFeedback_, CopyFeedback::preparing());
    publishPreparing(QStringLiteral("문서 준비 중"));

    // The order matters: beginDocumentOutput() replaces documentStop_, so a token taken earlier
    // would not react to cancelDocumentOutput().
    const std::uint64_t runID = beginDocumentOutput();
    const std::stop_token stop = documentStop_.get_token();
    // The run keeps the library it started on, whatever happens meanwhile.
    const std::shared_ptr<OpenLibrary> library = library_;
    // Held by the closures like the library, so the copy ends on the clipboard it started with.
    const std::shared_ptr<quillstone::Pasteboard> pasteboard = services_.pasteboard;

    prepareInBackground(
        this, library, workID, stop, documentProgress(runID),
        [this, library, pasteboard, workID, stop, asDocument,
         archiveAfterDelivery](TaskOutcome<quillstone::SharingDocument> prepared) {
            // No value means cancelled or failed; finishCopy() tells them apart by the flag.
            if (!prepared.value) {
                finishCopy(workID, std::nullopt, prepared.cancelled, notDoneError(prepared.error, notCopiedText));
                return;
            }
            // Read here on the GUI thread after preparation, so a template changed in the meantime
            // applies. The worker gets its own copy of the pattern and does not touch the
            // preferences.
            const CapturePreferences& preferences = capturePreferences();
            const QString pattern = asDocument ? preferences.documentTextTemplate() : preferences.imageTextTemplate();
            // Everything heavy, down to the finished clipboard item, stays off
            // the GUI thread; only the snapshot check and the write run here.
            runInBackground(
                this,
                [document = std::move(*prepared.value), pattern, stop, asDocument] {
                    const quillstone::SharingDocument formatted = document.formattedNotes(pattern);
                    DocumentCopy copy{formatted.snapshot, {}, {}};
                    // A copy as an image needs at least one image. With asDocument false and no
                    // images, the notes go out as text forms instead, with the shorter "메모를
                    // 복사했습니다" message.
                    if (!asDocument && formatted.imageCount() > 0) {
                        // Rendering the single picture is heavy, so a stop already requested ends
                        // the task before it begins.
                        quillstone::checkStop(stop);
                        copy.item.set(quillstone::DocumentClipboard::pngType,
                                      quillstone::DocumentImageRenderer::png(formatted.body(), stop));
                        // Counts entries, not images: 3 entries of which 2 have an image are
                        // reported as 3.
                        copy.doneText = QString::number(formatted.entries.size()) +
                                        QStringLiteral("개 항목을 한 장으로 복사했습니다. 대화창에 붙여넣으세요.");
                    } else {
                        // The same content in three forms, so that the receiving program can take
                        // the richest one it understands.
                        const auto forms = quillstone::DocumentClipboard::representations(formatted.body(), stop);
                        copy.item.set(quillstone::DocumentClipboard::rtfType, forms.rtf);
                        copy.item.set(quillstone::DocumentClipboard::htmlType, forms.html);
                        copy.item.set(quillstone::DocumentClipboard::textType, forms.text.toUtf8());
                        copy.doneText = asDocument ? QStringLiteral("이미지와 메모를 문서 형식으로 복사했습니다.")
                                                   : QStringLiteral("메모를 복사했습니다. 붙여넣으세요.");
                    }
                    return copy;
                },
                [this, library, pasteboard, workID, stop, archiveAfterDelivery](TaskOutcome<DocumentCopy> built) {
                    if (!built.value) {
                        finishCopy(workID, std::nullopt, built.cancelled, notDoneError(built.error, notCopiedText));
                        return;
                    }
                    // The last point at which the copy can be refused. Typed edits are written to
                    // the store first, so that the snapshot check sees them; in the other order,
                    // an edit made during preparation could be missing from the copy without being
                    // noticed. The check uses the library held by the run, not the model's current
                    // one.
                    try {
                        quillstone::checkStop(stop);
                        writeTypedDrafts();  // edits typed while it was prepared
                        quillstone::DocumentClipboard::publish(
                            built.value->item, *pasteboard, quillstone::snapshotCheck(library->store(), built.value->snapshot),
                            stop);
                    } catch (const quillstone::Cancelled&) {
                        // A stop is reported as a cancellation, not as an error, hence its own
                        // handler ahead of the general one.
                        finishCopy(workID, std::nullopt, true, std::nullopt);
                        return;
                    } catch (...) {
                        finishCopy(workID, std::nullopt, false, outputRefusalText(currentErrorText(), notCopiedText));
                        return;
                    }
                    if (archiveAfterDelivery) {
                        // The copy stays on the clipboard whatever happens here.
                        try {
                            // Receives the done text along with the snapshot, so the success path
                            // below skips finishCopy().
                            finishHandoff(built.value->snapshot, library, built.value->doneText);
                        } catch (...) {
                            finishCopy(workID, std::nullopt, false, currentErrorText());
                            return;
                        }
                        // With finishCopy() skipped, the run has to be closed here.
                        finishDocumentOutput();
                        return;
                    }
                    finishCopy(workID, built.value->doneText, false, std::nullopt);
                });
        });
}

// Reports the end of a copy and closes the run. The outcomes are tried in order: a done text means
// success, then the cancelled flag, and what remains is a failure.
void NotebookModel::finishCopy(const QString& workID, const std::optional<QString>& doneText, bool cancelled,
                               const std::optional<QString>& error) {
    if (doneText) {
        // The user may have moved to another work during the run. The copied feedback would then
        // appear on a work that was not copied, so it goes back to idle and the status speaks of
        // the previous work.
        if (selectedWorkID_ == workID) {
            setStatusMessage(*doneText);
            publish(copyFeedback_, CopyFeedback::copied(*doneText));
        } else {
            publish(copyFeedback_, CopyFeedback::idle());
            setStatusMessage(QStringLiteral("이전 작업을 복사했습니다."));
        }
    } else if (cancelled) {
        setStatusMessage(QStringLiteral("문서 복사를 중단했습니다. 원본과 메모는 그대로입니다."));
        publish(copyFeedback_, CopyFeedback::cancelled());
    } else {
        const QString text = error.value_or(QString());
        setStatusMessage(text);
        publish(copyFeedback_, CopyFeedback::failed(text));
    }
    finishDocumentOutput();
}

// ---- Exporting a work as files -------------------------------------------------

bool NotebookModel::offerPendingReview(SheetHost host, std::function<void()> resume) {
    // An item needs a review when it has a redaction and its reviewed revision is not the current
    // one: reviewed at 4 and now at 5 is pending. The first such item is offered and the search
    // ends. Further ones come up in turn, because the resumed output runs the same check again.
    for (const quillstone::CaptureItem& item : items_) {
        if (!item.isTrashed && item.hasRedaction && item.reviewedRevision != item.revision) {
            offerReview(item, host, std::move(resume));
            return true;
        }
    }
    return false;
}

// The same test for one given item. Unlike offerPendingReview(), it does not pass over a trashed
// item. False means that the item is not among the loaded ones or needs no review; `resume` is
// then dropped without being called.
bool NotebookModel::offerReviewOf(const QString& itemID, SheetHost host, std::function<void()> resume) {
    for (const quillstone::CaptureItem& item : items_) {
        if (item.id == itemID && item.hasRedaction && item.reviewedRevision != item.revision) {
            offerReview(item, host, std::move(resume));
            return true;
        }
    }
    return false;
}

void NotebookModel::offerReview(const quillstone::CaptureItem& item, SheetHost host, std::function<void()> resume) {
    // A copy, because the callers pass a reference into items_, which would dangle if the list
    // were replaced while the review is being set up.
    const quillstone::CaptureItem reviewing = item;
    setStatusMessage(quillstone::StoreError(quillstone::StoreError::Code::reviewRequired).description());
    setSharedNoteReviewItem(reviewing, host);
    afterSharedNoteReview_ = std::move(resume);
}

// A rehearsal of the output: it saves pending edits, builds a sharing snapshot and throws it away,
// so that a refusal shows before any work is done. True means go ahead. On false the caller must
// stop; `resume` is kept when a review was offered and not called otherwise.
bool NotebookModel::readyForWorkOutput(const QString& workID, SheetHost host, std::function<void()> resume,
                                       const std::function<void(const QString&)>& refuse) {
    if (!store()) return false;
    QString refusal;
    try {
        flushDrafts();
        quillstone::sharingSnapshot(*store(), workID);
        return true;
    } catch (const quillstone::StoreError& error) {
        // The review is looked for in items_, so it is offered only while this work is the
        // selected one. If no pending item is found there, the error falls through to an ordinary
        // refusal.
        if (error.code() == quillstone::StoreError::Code::reviewRequired && selectedWorkID_ == workID &&
            offerPendingReview(host, std::move(resume)))
            return false;
        refusal = error.description();
    } catch (...) {
        refusal = currentErrorText();
    }
    // A caller with its own place for the reason, such as the copy feedback, passes `refuse`;
    // otherwise the reason becomes the error message.
    if (refuse)
        refuse(refusal);
    else
        setErrorMessage(refusal);
    return false;
}

// Checks the work, asks for a destination and passes it to exportWork(). An unset
// archiveAfterDelivery means that the preference decides, and it is read after the dialog has
// closed.
void NotebookModel::chooseDocumentExport(quillstone::DocumentFileExport::Format format,
                                         std::optional<bool> archiveAfterDelivery, SheetHost host) {
    using quillstone::DocumentFileExport;
    if (!canOutput() || !selectedWorkID_ || !services_.fileChooser) return;
    const QString workID = *selectedWorkID_;
    // Asked before the dialog: a name is never asked for an output that
    // would then be refused.
    const auto again = [model = QPointer<NotebookModel>(this), workID, format, archiveAfterDelivery, host] {
        if (model && model->selectedWorkID_ == workID) model->chooseDocumentExport(format, archiveAfterDelivery, host);
    };
    if (!readyForWorkOutput(workID, host, again)) return;
    // Suggested name for a work that is not in the displayed list.
    QString title = QStringLiteral("글리머패드");
    for (const quillstone::Work& work : works_) {
        if (work.id == workID) {
            title = work.title;
            break;
        }
    }
    const bool folder = format == DocumentFileExport::Format::folder;
    const QString raw = DocumentFileExport::rawValue(format);
    FileChooser::SaveRequest request;
    request.title = DocumentFileExport::title(format);
    // A folder gets no extension and no filter. For a file with the raw value "pdf" and the title
    // "PDF 문서", the extension passed is "pdf" and the filter reads "PDF 문서 (*.pdf)".
    request.suggestedName = quillstone::proposedFileName(title, folder ? QString() : raw);
    if (!folder) request.nameFilters = {request.title + QStringLiteral(" (*.") + raw + QLatin1Char(')')};
    services_.fileChooser->chooseToSave(request, [model = QPointer<NotebookModel>(this), workID, format,
                                                  archiveAfterDelivery](const std::optional<QString>& path) {
        // The dialog can outlive the model, and a missing path means that no destination was
        // chosen.
        if (!model || !path) return;
        const bool archive = archiveAfterDelivery.value_or(model->capturePreferences().archiveAfterDelivery());
        model->exportWork(workID, format, *path, archive);
    });
}

// Writes the given work to the path, even if another one has been selected since. Preparation and
// writing run in the background; between them the GUI thread formats the notes and saves typed
// edits.
void NotebookModel::exportWork(const QString& workID, quillstone::DocumentFileExport::Format format,
                               const QString& path, bool archiveAfterDelivery) {
    using quillstone::DocumentFileExport;
    // Tested again although chooseDocumentExport() did so, because the state may have changed
    // while the dialog was open.
    if (!canOutput() || !store() || !storage()) return;
    archiveAfterDelivery = archiveAfterDelivery && !isReadOnly();
    const QUrl target = QUrl::fromLocalFile(path);
    try {
        // Saves edits typed while the dialog was open. A failure returns before any run has begun,
        // so the error is set directly and finishExport() is not needed.
        flushDrafts();
    } catch (...) {
        setErrorMessage(currentErrorText());
        return;
    }
    // Remembered for revealDocumentExportDirectory() before the outcome is known, so it also
    // changes when the export fails later. /home/a/out.pdf gives /home/a; a relative path leaves
    // the previous folder in place.
    if (QFileInfo(path).isAbsolute()) publish(lastDocumentExportParent_, QFileInfo(path).absolutePath());
    publishPreparing(QStringLiteral("문서 저장 중"));

    const std::uint64_t runID = beginDocumentOutput();
    // Taken after beginDocumentOutput(), which replaces the stop source.
    const std::stop_token stop = documentStop_.get_token();
    const std::shared_ptr<OpenLibrary> library = library_;
    // What was saved and where.
    const QString doneText = withSavedAt(withObjectParticle(DocumentFileExport::title(format)) + QStringLiteral(" 저장했습니다."),
                                         QFileInfo(path).absoluteFilePath());
    // Said first when the file was not written because the work changed.
    const QString notDone = withObjectParticle(DocumentFileExport::title(format)) + QStringLiteral(" 저장하지 않았습니다.");

    prepareInBackground(
        this, library, workID, stop, documentProgress(runID),
        [this, library, stop, format, target, doneText, notDone,
         archiveAfterDelivery](TaskOutcome<quillstone::SharingDocument> prepared) {
            if (!prepared.value) {
                finishExport(std::nullopt, prepared.cancelled, notDoneError(prepared.error, notDone));
                return;
            }
            const QString pattern = capturePreferences().documentTextTemplate();
            quillstone::SharingDocument formatted = prepared.value->formattedNotes(pattern);
            try {
                quillstone::checkStop(stop);
                // Must come before the write below, which is given the store: the store then holds
                // the latest edits.
                writeTypedDrafts();  // edits typed while it was prepared
            } catch (const quillstone::Cancelled&) {
                finishExport(std::nullopt, true, std::nullopt);
                return;
            } catch (...) {
                finishExport(std::nullopt, false, outputRefusalText(currentErrorText(), notDone));
                return;
            }
            const bool folder = format == DocumentFileExport::Format::folder;
            // Copied out before `formatted` is moved into the worker; the completion handler needs
            // it for archiving.
            const quillstone::WorkSharingSnapshot snapshot = formatted.snapshot;
            runInBackground(
                this,
                [library, stop, format, target, folder, document = std::move(formatted)] {
                    std::optional<quillstone::AgentFolderReference> reference;
                    // Built from the document before the folder is written, but it reaches the
                    // model with the task's result, so a failed write publishes no reference.
                    if (folder) reference = quillstone::AgentFolderReference::make(document, target, stop);
                    DocumentFileExport::write(document, format, target, library->store(), stop);
                    return reference;
                },
                [this, doneText, notDone, library, snapshot,
                 archiveAfterDelivery](TaskOutcome<std::optional<quillstone::AgentFolderReference>> written) {
                    if (!written.value) {
                        finishExport(std::nullopt, written.cancelled, notDoneError(written.error, notDone));
                        return;
                    }
                    // Two optionals are nested: the outer one says that the task succeeded, the
                    // inner one that the output was a folder. Other formats leave an earlier
                    // reference untouched.
                    if (*written.value) publish(agentReference_, *written.value);
                    if (archiveAfterDelivery) {
                        // The written output stays whatever happens here.
                        try {
                            // Edits typed during the write are stored before the handoff, which is
                            // given the snapshot of what was written.
                            writeTypedDrafts();
                            finishHandoff(snapshot, library, doneText);
                        } catch (...) {
                            finishExport(std::nullopt, false, currentErrorText());
                            return;
                        }
                        // The handoff was given the done text, so finishExport() is skipped and
                        // the run is closed here.
                        finishDocumentOutput();
                        return;
                    }
                    finishExport(doneText, false, std::nullopt);
                });
        });
}

void NotebookModel::finishExport(const std::optional<QString>& doneText, bool cancelled,
                                 const std::optional<QString>& error) {
    if (doneText) {
        setStatusMessage(*doneText);
    } else if (cancelled) {
        setStatusMessage(QStringLiteral("문서 저장을 중단했습니다. 원본과 메모는 그대로입니다."));
    } else {
        // Removes the last progress line, so that a failed export does not still look as if it
        // were running beside its refusal.
        setStatusMessage(std::nullopt);
        setOutputRefusal(error.value_or(QString()));
    }
    finishDocumentOutput();
}

// ---- Revealing the output and library folders ------------------------------------

void NotebookModel::revealDocumentExportDirectory(const RevealAction& reveal) {
    // Does nothing until an export to an absolute path has set the folder, as revealFolder()
    // returns on an empty path.
    revealFolder(lastDocumentExportParent_, QStringLiteral("문서 저장 위치를 열 수 없습니다. "), reveal);
}

void NotebookModel::revealLibraryDirectory(const RevealAction& reveal) {
    revealFolder(dataDirectory_, QStringLiteral("보관함 폴더를 열 수 없습니다. "), reveal);
}

void NotebookModel::revealFolder(const std::optional<QString>& path, const QString& failurePrefix,
                                 const RevealAction& reveal) {
    if (!path) return;
    // The entry itself is judged: a link, even to a folder, is not revealed.
    struct stat attributes {};
    // lstat() describes a link itself instead of following it, so a link to a folder fails the
    // directory test below.
    if (::lstat(QFile::encodeName(*path).constData(), &attributes) != 0) {
        // Saved at once, because building the message may make calls that overwrite errno.
        const int error = errno;
        publish(retentionError_, failurePrefix + quillstone::FileError(quillstone::FileError::Code::io, error).description());
        return;
    }
    // Reached when something exists at the path but is not a directory, such as a file or a link.
    // There is no errno to report, so a fixed error supplies the text.
    if (!S_ISDIR(attributes.st_mode)) {
        publish(retentionError_,
                failurePrefix + quillstone::ImageStorageError(quillstone::ImageStorageError::Code::invalidID).description());
        return;
    }
    if (reveal) reveal({QUrl::fromLocalFile(*path)});
}

}  // namespace glimmerpad
