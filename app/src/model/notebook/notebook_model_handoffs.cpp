// Handing a work to an agent as a folder ("notes.md", the images, the HTML
// page and the manifest) with a prompt on the clipboard, copying that prompt
// again later, and the archive that sets a handed-off work aside.
#include "model/common/background_task.h"
#include "model/settings/capture_preferences.h"
#include "model/common/error_text.h"
#include "model/common/user_folders.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "sharing/agent_reference_error.h"
#include "sharing/document_bundle.h"
#include "sharing/document_clipboard.h"
#include "sharing/handoff_archive.h"
#include "storage/capture_storage.h"
#include "util/fs.h"
#include "util/sha256.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace glimmerpad {

namespace {

const QString handedOnText = QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다.");
// Said first when a hand-off or its prompt was refused because the work
// changed.
const QString notHandedOnText = QStringLiteral("문서를 전달하지 않았습니다.");
const QString promptNotCopiedText = QStringLiteral("프롬프트를 복사하지 않았습니다.");

// What the footer says once the folder is written and its prompt copied:
// what was saved first (the footer's first line has room for little more),
// then the clipboard, the part that is acted on, then where the files are.
QString handoffWrittenText(int imageCount, const QString& folder) {
    return withSavedAt(
        QStringLiteral("MD와 이미지 %1개를 저장하고 프롬프트를 클립보드에 복사했습니다. 에이전트에 붙여넣으세요.")
            .arg(imageCount),
        folder);
}

// Where the checklist folder of a work goes and what it is called.
struct ChecklistPlace {
    QString parent;
    bool inLibrary = false;  // the library's "handoffs": the digest names the folder
    QString stem;
};

// The folder for `document` in `place`: reused when a candidate already holds
// exactly this bundle, otherwise written (beside a foreign folder of the same
// name under a new one).
quillstone::AgentFolderReference writeChecklistFolder(const quillstone::SharingDocument& document,
                                                      const ChecklistPlace& place,
                                                      const std::optional<QString>& previous,
                                                      quillstone::NotebookStore& store, std::stop_token stop) {
    quillstone::checkStop(stop);
    // The digest is taken from the manifest, so an unchanged manifest leads to the same digest on
    // the next hand-off and its folder can be found again.
    const QString digest = quillstone::Sha256::hex(document.manifest());
    // Inside the library the name is the full 64 hex digits. Elsewhere it is the stem, a hyphen
    // and the first 12 digits: a stem of "Login" with a digest starting 0a1b2c3d4e5f67 gives
    // "Login-0a1b2c3d4e5f".
    const QString name = place.inLibrary
                             ? digest
                             : (place.stem.isEmpty() ? QStringLiteral("캡처") : place.stem) + QLatin1Char('-') +
                                   digest.left(12);
    quillstone::makeDirectories(place.parent);
    QString target = QDir(place.parent).filePath(name);

    // The previous folder comes first because its name can differ from the present target. With
    // {date} in the name pattern the stem changes from one second to the next, so looking at the
    // target alone would miss the earlier folder and write the same bundle twice.
    QStringList candidates;
    if (previous) candidates.append(*previous);
    candidates.append(target);
    for (const QString& candidate : candidates) {
        if (quillstone::entryKind(candidate) == quillstone::EntryKind::none) continue;
        quillstone::AgentFolderReference reference =
            quillstone::AgentFolderReference::make(document, QUrl::fromLocalFile(candidate), stop);
        try {
            reference.validateFiles(stop);
            return reference;
        } catch (const quillstone::Cancelled&) {
            // A stop must leave the function here. Swallowed by the catch below, it would read as
            // "not this bundle" and the run would go on towards writing a folder.
            throw;
        } catch (...) {
            // Not this bundle: try the next candidate.
        }
    }
    // Whatever still stands at the target failed the check above, so it is left alone and the new
    // folder gets a random suffix, as in "Login-0a1b2c3d4e5f-" followed by an uppercase UUID.
    if (quillstone::entryKind(target) != quillstone::EntryKind::none)
        target += QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    quillstone::AgentFolderReference reference =
        quillstone::AgentFolderReference::make(document, QUrl::fromLocalFile(target), stop);
    // Inside the library the folder is the library's own; elsewhere it is
    // handed on to the agent like any export.
    quillstone::writeDocumentBundle(document, QUrl::fromLocalFile(target), store, stop,
                                    place.inLibrary ? quillstone::FileAccess::ownerOnly
                                                    : quillstone::FileAccess::handedOn);
    // The written files pass the same check that a reused folder has to pass. A failure here
    // throws, so no reference is returned and no prompt is copied.
    reference.validateFiles(stop);
    return reference;
}

}  // namespace

CapturePreferences& NotebookModel::capturePreferences() const {
    return services_.capturePreferences ? *services_.capturePreferences : CapturePreferences::shared();
}

// ---- The checklist folder -------------------------------------------------------------

// What a checklist run fixed when it began.
struct NotebookModel::ChecklistRun {
    QString workID;
    std::optional<QString> projectID;
    // Shared ownership keeps the store and storage alive for the background steps, even when the
    // model moves to another library meanwhile.
    std::shared_ptr<OpenLibrary> library;
    std::shared_ptr<quillstone::Pasteboard> pasteboard;
    QString libraryDirectory;
    bool archive = false;
    std::stop_token stop;
};

// Four steps follow one another: the document is prepared in the background, its place is worked
// out in the completion, the folder is written or reused in the background, and the last
// completion puts the prompt on the clipboard. The output opened by beginDocumentOutput is closed
// by finishDocumentOutput, reached directly on success and through finishChecklist on a refusal or
// stop. A new exit has to keep that pairing.
void NotebookModel::prepareChecklist(bool archiveAfterDelivery, SheetHost host) {
    if (!canOutput() || !selectedWorkID_ || !store() || !storage() || !dataDirectory_ || !services_.pasteboard) return;
    // Asked before anything is written, as for a copy.
    invalidateCopyFeedback();
    // Handed to readyForWorkOutput to start the hand-off over later. It may run after the model is
    // gone, hence the QPointer, and it does nothing once another work is selected, so a late
    // answer cannot hand off the wrong work.
    const auto again = [model = QPointer<NotebookModel>(this), workID = *selectedWorkID_, archiveAfterDelivery, host] {
        if (model && model->selectedWorkID_ == workID) model->prepareChecklist(archiveAfterDelivery, host);
    };
    if (!readyForWorkOutput(*selectedWorkID_, host, again, [this](const QString& text) {
            setStatusMessage(text);
            publish(copyFeedback_, CopyFeedback::failed(text));
        }))
        return;
    auto run = std::make_shared<ChecklistRun>();
    run->workID = *selectedWorkID_;
    run->projectID = selectedProjectID_;
    run->library = library_;
    run->pasteboard = services_.pasteboard;
    run->libraryDirectory = *dataDirectory_;
    run->archive = archiveAfterDelivery && !isReadOnly();
    publish(copyFeedback_, CopyFeedback::preparing());
    publishPreparing(QStringLiteral("MD 체크리스트 준비 중"));
    const std::uint64_t runID = beginDocumentOutput();
    run->stop = documentStop_.get_token();

    runInBackground(
        this,
        [library = run->library, workID = run->workID, stop = run->stop, progress = documentProgress(runID)] {
            return quillstone::prepareDocument(*library->storage(), workID, progress, stop);
        },
        [this, run](TaskOutcome<quillstone::SharingDocument> prepared) {
            if (!prepared.value)
                return finishChecklist(prepared.error ? outputRefusalText(*prepared.error, notHandedOnText)
                                                      : prepared.error,
                                       prepared.cancelled);
            // Read after the preparation, so a template, folder or name pattern changed while it
            // ran applies to this hand-off. The project is still the one fixed in the run.
            const CapturePreferences& preferences = capturePreferences();
            // A checklist always takes the document template.
            quillstone::SharingDocument document = prepared.value->formattedNotes(preferences.documentTextTemplate());
            ChecklistPlace place;
            place.parent = preferences.folder(run->projectID);
            if (place.parent.isEmpty()) {
                place.parent = QDir(run->libraryDirectory).filePath(QStringLiteral("handoffs"));
                place.inLibrary = true;
            }
            // Needed for the comparison with absolutePath() below: "/a/b/" or "/a/c/../b" would
            // not equal "/a/b" as strings, and the previous folder would be passed over.
            place.parent = QDir::cleanPath(QDir(place.parent).absolutePath());
            QString stem = preferences.documentNamePattern();
            stem.replace(QStringLiteral("{date}"),
                         QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd-HHmmss")));
            // The title goes in after the date, so a title that itself contains "{date}" keeps
            // that text instead of having it replaced.
            stem.replace(QStringLiteral("{title}"), document.title());
            place.stem = CapturePreferences::fileStem(stem);
            // The last folder is a candidate just when it lies directly in the parent now in
            // force. After a change of save folder the bundle is written to the new place rather
            // than reused from the old one.
            std::optional<QString> previous;
            if (agentReference_ && QFileInfo(agentReference_->folder).absolutePath() == place.parent)
                previous = agentReference_->folder;

            const quillstone::WorkSharingSnapshot snapshot = document.snapshot;
            const int imageCount = document.imageCount();
            runInBackground(
                this,
                [run, place, previous, document = std::move(document)] {
                    return writeChecklistFolder(document, place, previous, run->library->store(), run->stop);
                },
                [this, run, snapshot, imageCount](TaskOutcome<quillstone::AgentFolderReference> written) {
                    if (!written.value)
                        return finishChecklist(written.error ? outputRefusalText(*written.error, notHandedOnText)
                                                             : written.error,
                                               written.cancelled);
                    // Once the prompt is on the clipboard the work is handed on,
                    // whatever its archive does.
                    bool handedOn = false;
                    try {
                        // Notes typed while the folder was being written have to reach the store
                        // first. Otherwise snapshotCheck would compare against old text and let
                        // out a prompt for a folder that no longer matches the work.
                        writeTypedDrafts();
                        quillstone::checkStop(run->stop);
                        // The prompt replaces the clipboard in one write, and
                        // only while the work still reads as written.
                        const QString prompt = capturePreferences().handoffPrompt(written.value->markdownPath());
                        quillstone::DocumentClipboard::writeText(prompt, *run->pasteboard,
                                                                 quillstone::snapshotCheck(run->library->store(), snapshot));
                        // Set once writeText has returned, meaning that the check passed and the
                        // clipboard was replaced. From here a failure, such as one in the archive,
                        // is reported without the words saying that nothing was handed on.
                        handedOn = true;
                        publish(agentReference_, *written.value);
                        const QString done = handoffWrittenText(imageCount, written.value->folder);
                        setStatusMessage(done);
                        // If the user has gone to another work meanwhile, the button on show is
                        // that work's and has copied nothing, so it returns to idle. The footer
                        // still tells of the hand-off.
                        publish(copyFeedback_, selectedWorkID_ == run->workID ? CopyFeedback::copied(done)
                                                                               : CopyFeedback::idle());
                        // Comes last because it may replace the shown work and can throw.
                        // finishHandoff then sets status and feedback anew, with the text above as
                        // its second sentence.
                        if (run->archive) finishHandoff(snapshot, run->library, done);
                    } catch (const quillstone::Cancelled&) {
                        return finishChecklist(std::nullopt, true);
                    } catch (...) {
                        return finishChecklist(outputRefusalText(currentErrorText(), handedOn ? QString() : notHandedOnText),
                                               false);
                    }
                    finishDocumentOutput();
                });
        });
}

// Ends a run that was stopped or that failed at one of its steps, with the same text on the copy
// button and in the footer. A stop wins over an error text, and a failure without a text is shown
// as an unexpected error.
void NotebookModel::finishChecklist(const std::optional<QString>& error, bool cancelled) {
    if (cancelled) {
        publish(copyFeedback_, CopyFeedback::cancelled());
        setStatusMessage(CopyFeedback::cancelled().message());
    } else {
        const QString text = error.value_or(quillstone::unexpectedErrorText());
        publish(copyFeedback_, CopyFeedback::failed(text));
        setStatusMessage(text);
    }
    finishDocumentOutput();
}

void NotebookModel::openChecklist() {
    openChecklist([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

// An empty opener and one that returns false end in the same message, which names the file so the
// user can open it by hand.
void NotebookModel::openChecklist(const std::function<bool(const QUrl&)>& open) {
    const std::optional<quillstone::AgentFolderReference> reference = currentAgentReference();
    if (!reference) return;
    if (!open || !open(QUrl::fromLocalFile(reference->markdownPath())))
        setErrorMessage(QStringLiteral("MD 파일을 열지 못했습니다. 저장 폴더에서 notes.md를 열어 주세요."));
}

// ---- The saved folder's prompt ----------------------------------------------------------

void NotebookModel::copyAgentReference(bool archiveAfterDelivery) {
    // No file is written here. The saved snapshot is checked against the work three times: before
    // the output begins, after the background validation and inside the clipboard write, so a work
    // edited at one of these stages is refused.
    invalidateCopyFeedback();
    const std::optional<quillstone::AgentFolderReference> current = currentAgentReference();
    if (!canOutput() || !current || !store() || !services_.pasteboard) return;
    const quillstone::AgentFolderReference reference = *current;
    archiveAfterDelivery = archiveAfterDelivery && !isReadOnly();
    setErrorMessage(std::nullopt);
    setStatusMessage(std::nullopt);
    try {
        flushDrafts();
        quillstone::validateSharingSnapshot(*store(), reference.snapshot);
    } catch (...) {
        setErrorMessage(outputRefusalText(currentErrorText(), promptNotCopiedText));
        return;
    }
    publishPreparing(QStringLiteral("저장한 공유 파일 확인 중"));
    beginDocumentOutput();
    const std::stop_token stop = documentStop_.get_token();
    const std::shared_ptr<OpenLibrary> library = library_;
    const std::shared_ptr<quillstone::Pasteboard> pasteboard = services_.pasteboard;
    runInBackground(
        this, [reference, stop] { reference.validateFiles(stop); },
        [this, reference, stop, library, pasteboard, archiveAfterDelivery](TaskOutcome<std::monostate> checked) {
            std::optional<QString> error = checked.error;
            bool cancelled = checked.cancelled;
            // Tells a failure before the clipboard write from one after it. A failed archive must
            // not be reported as a prompt that was not copied.
            bool copied = false;
            if (checked.value) {
                try {
                    writeTypedDrafts();
                    quillstone::validateSharingSnapshot(library->store(), reference.snapshot);
                    quillstone::checkStop(stop);
                    const QString prompt = capturePreferences().handoffPrompt(reference.markdownPath());
                    quillstone::DocumentClipboard::writeText(prompt, *pasteboard,
                                                             quillstone::snapshotCheck(library->store(), reference.snapshot));
                    copied = true;
                    const QString done = withSavedAt(
                        QStringLiteral("폴더 참조 프롬프트를 클립보드에 복사했습니다. 이미지 첨부는 포함되지 않습니다."),
                        reference.folder);
                    setStatusMessage(done);
                    if (archiveAfterDelivery) finishHandoff(reference.snapshot, library, done);
                } catch (const quillstone::Cancelled&) {
                    cancelled = true;
                } catch (...) {
                    error = currentErrorText();
                }
            }
            if (cancelled) {
                setStatusMessage(QStringLiteral("참조 프롬프트 복사를 중단했습니다."));
            } else if (error) {
                setStatusMessage(std::nullopt);
                setOutputRefusal(outputRefusalText(*error, copied ? QString() : promptNotCopiedText));
            }
            finishDocumentOutput();
        });
}

void NotebookModel::revealAgentReference(const RevealAction& reveal) {
    const std::optional<quillstone::AgentFolderReference> reference = currentAgentReference();
    if (!reference) return;
    // Whatever stands there instead of the folder, the user is told the same.
    if (quillstone::entryKind(reference->folder) != quillstone::EntryKind::directory) {
        setErrorMessage(quillstone::AgentReferenceError().description());
        return;
    }
    if (reveal) reveal({QUrl::fromLocalFile(reference->folder)});
}

// ---- The hand-off archive ------------------------------------------------------------------

void NotebookModel::finishHandoff(const quillstone::WorkSharingSnapshot& snapshot,
                                  const std::shared_ptr<OpenLibrary>& library, const QString& handedOn) {
    if (!library) return;
    // Works on the library passed in, which may no longer be the open one. An exception is left to
    // the caller, which has already copied the prompt and words the message accordingly.
    const quillstone::Selection next = quillstone::HandoffArchive::archiveHandedOffWork(library->store(), snapshot);
    // Decided before load(next) changes the selection; afterwards the test would fail for the very
    // work just archived.
    const bool shown = library == library_ && selectedWorkID_ == snapshot.workID;
    if (shown) load(next);
    const QString text = handedOn.isEmpty() ? handedOnText : handedOnText + QLatin1Char(' ') + handedOn;
    setStatusMessage(text);
    // The work now shown is the new, empty one: its copy button has copied
    // nothing yet, so it is not left reading "복사됨".
    publish(copyFeedback_, shown ? CopyFeedback::idle() : CopyFeedback::copied(text));
}

// The separate, later way to archive a handed-off work. Drafts are flushed and the folder's files
// validated first; if either throws, nothing has been archived.
void NotebookModel::archiveDeliveredChecklist() {
    const std::optional<quillstone::AgentFolderReference> reference = currentAgentReference();
    if (!reference || !store() || isExporting_) return;
    try {
        flushDrafts();
        reference->validateFiles();
        load(quillstone::HandoffArchive::archiveHandedOffWork(*store(), reference->snapshot));
    } catch (...) {
        setErrorMessage(QStringLiteral("보관하지 못했습니다. 기존 캡처와 메모는 유지됩니다. ") + currentErrorText());
        return;
    }
    setStatusMessage(QStringLiteral("전달한 캡처를 보관했습니다. 새 캡처를 추가하세요."));
}

// Needs no hand-off, folder or snapshot: the ID of the selected work is enough for
// archiveLocalWork, and the selection it returns is loaded at once.
void NotebookModel::archiveCurrentCollection() {
    if (!store() || !selectedWorkID_ || !canOutput() || isCapturing_ || isImporting_) return;
    try {
        flushDrafts();
        load(quillstone::HandoffArchive::archiveLocalWork(*store(), *selectedWorkID_));
    } catch (...) {
        setErrorMessage(currentErrorText());
        return;
    }
    setStatusMessage(QStringLiteral("캡처를 보관했습니다. 새 캡처를 추가하세요."));
}

// A store that cannot be read gives the same empty list as a project with nothing archived, and no
// message is shown.
std::vector<quillstone::Work> NotebookModel::archivedCaptureWorks() const {
    if (!store() || !selectedProjectID_) return {};
    try {
        return quillstone::HandoffArchive::archivedWorks(*store(), *selectedProjectID_);
    } catch (...) {
        return {};
    }
}

}  // namespace glimmerpad
