// Outputs of one capture: its shared image (annotations and redactions
// applied) copied, saved through the save dialog or dragged out, and its
// shareable description copied as text.
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/common/user_folders.h"
#include "model/notebook/notebook_model.h"
#include "model/notebook/open_library.h"
#include "model/sharing/shared_image_promise.h"
#include "sharing/document_bundle.h"
#include "sharing/document_clipboard.h"
#include "sharing/file_names.h"
#include "sharing/sharing_source.h"
#include "sharing/work_sharing_snapshot.h"
#include "storage/capture_storage.h"
#include "store/store_error.h"
#include "util/document_error.h"
#include "util/error.h"
#include "util/fs.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <sys/stat.h>

namespace glimmerpad {

namespace {

// A single-image output asked for while another output runs, or after the
// library it was read from was closed.
class OutputRefused final : public quillstone::Error {
public:
    QString description() const override {
        return QStringLiteral("다른 출력 작업을 마치고 현재 보관함에서 다시 시도해 주세요.");
    }
};

const QString savedText = QStringLiteral("편집한 PNG 사본을 저장했습니다.");

// Saves the drafts (unless the caller just did) and reads the item for output
// (refusing one without an image when `needsImage`); a failure becomes the
// error line and gives none.
std::optional<quillstone::SharingSource> readForOutput(NotebookModel& model, const QString& itemID, bool needsImage,
                                                       bool flush = true) {
    // The model's store must be open, which callers check before coming here. copyImage and
    // chooseImageExport pass false for the flush, having written the drafts before they offer a
    // review.
    try {
        if (flush) model.flushDrafts();
        quillstone::SharingSource source = quillstone::sharingSource(*model.store(), itemID);
        if (needsImage && !source.asset) throw quillstone::StoreError(quillstone::StoreError::Code::missingImage);
        return source;
    } catch (...) {
        model.setErrorMessage(currentErrorText());
        return std::nullopt;
    }
}

// Removes the drag folders last changed more than a day ago.
void sweepDragOut(const QString& root) {
    // In UTC on both sides, so a daylight saving change does not move the limit: a folder changed
    // 25 hours ago goes, one changed 23 hours ago stays.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-1);
    // Hidden folders are included and symbolic links left out, so the recursive removal does not
    // start from a link into some other place.
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& folder : folders) {
        if (folder.lastModified().toUTC() < limit) QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

}  // namespace

bool NotebookModel::imageOutputAllowed(const std::shared_ptr<OpenLibrary>& library) const {
    // The very store the item was read from must still be the open one.
    return canOutput() && library && store() == &library->store();
}

// ---- Copying ------------------------------------------------------------------------

void NotebookModel::copyImage(const QString& itemID, SheetHost host) {
    if (!canOutput() || !store() || !storage() || !services_.pasteboard) return;
    invalidateCopyFeedback();
    // The order counts: drafts are flushed before the review is offered, and when flushing fails
    // or a review is offered the call ends here. The closure starts the copy over afterwards,
    // provided the model still exists.
    if (!flushDraftsOrReport() || offerReviewOf(itemID, host, [model = QPointer<NotebookModel>(this), itemID, host] {
            if (model) model->copyImage(itemID, host);
        })) return;
    const std::optional<quillstone::SharingSource> source = readForOutput(*this, itemID, false, false);
    if (!source) return;
    publishPreparing(QStringLiteral("이미지 준비 중"));
    const std::shared_ptr<OpenLibrary> library = library_;
    const std::shared_ptr<quillstone::Pasteboard> pasteboard = services_.pasteboard;
    // The image as the item read when it was asked for; a note typed on
    // meanwhile does not change it (imageCheck).
    runInBackground(
        this, [library, source = *source] { return quillstone::renderSharingSource(*library->storage(), source); },
        [this, library, pasteboard, source = *source](TaskOutcome<std::optional<QByteArray>> prepared) {
            std::optional<QString> error = prepared.error;
            // No stop token is given to this rendering, so a cancelled outcome is not something
            // the user asked for and is shown as an unexpected error.
            if (prepared.cancelled) error = quillstone::unexpectedErrorText();
            if (prepared.value) {
                try {
                    // Two layers: the outer optional says that the rendering ended without an
                    // exception, the inner one is empty when there is no image to copy. The item
                    // was read without insisting on an image, so this is where a missing one is
                    // reported.
                    if (!*prepared.value) throw quillstone::StoreError(quillstone::StoreError::Code::missingImage);
                    writeTypedDrafts();
                    quillstone::DocumentClipboard::writeImage(**prepared.value, source, library->store(), *pasteboard);
                    // "편집한" only for an image with marks or a crop on it.
                    const bool edited = source.scene && (!source.scene->objects.empty() || source.scene->crop);
                    setStatusMessage(edited ? QStringLiteral("편집한 이미지를 복사했습니다.")
                                            : QStringLiteral("이미지를 복사했습니다."));
                } catch (...) {
                    error = currentErrorText();
                }
            }
            if (error) {
                setStatusMessage(std::nullopt);
                setOutputRefusal(outputRefusalText(*error, QStringLiteral("이미지를 복사하지 않았습니다.")));
            }
            // Reached after success and failure alike; archiveDeliveredChecklist, for one, does
            // nothing while the flag is set.
            publish(isExporting_, false);
        });
}

// Runs from start to finish in this call, with no background step, so the exporting flag is not
// set here. An item awaiting review is offered that first, as in copyImage.
void NotebookModel::copyNote(const QString& itemID, SheetHost host) {
    invalidateCopyFeedback();
    if (!canOutput() || !store() || !services_.pasteboard) return;
    if (!flushDraftsOrReport() || offerReviewOf(itemID, host, [model = QPointer<NotebookModel>(this), itemID, host] {
            if (model) model->copyNote(itemID, host);
        })) return;
    try {
        quillstone::DocumentClipboard::writeNote(itemID, *store(), *services_.pasteboard);
    } catch (...) {
        setStatusMessage(std::nullopt);
        setErrorMessage(currentErrorText());
        return;
    }
    setErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("공유용 설명을 복사했습니다."));
}

// ---- Saving through the dialog ---------------------------------------------------------

void NotebookModel::chooseImageExport(const QString& itemID, SheetHost host) {
    if (!canOutput() || !store() || !storage() || !services_.fileChooser) return;
    // An item awaiting its review is offered the review, not a dialog whose
    // name would be refused.
    if (!flushDraftsOrReport() || offerReviewOf(itemID, host, [model = QPointer<NotebookModel>(this), itemID, host] {
            if (model) model->chooseImageExport(itemID, host);
        })) return;
    // Read before the dialog opens, so a missing image is reported without asking for a file name,
    // and the export works from the item as it stood here.
    const std::optional<quillstone::SharingSource> source = readForOutput(*this, itemID, true, false);
    if (!source) return;
    FileChooser::SaveRequest request;
    request.title = QStringLiteral("공유 이미지 PNG 저장");
    request.message = QStringLiteral("가림·주석이 반영된 사본을 저장합니다. 기존 파일을 덮어쓰지 않습니다.");
    request.nameFilters = {QStringLiteral("PNG (*.png)")};
    request.suggestedName = quillstone::imageFileName(static_cast<int>(source->item.position));
    // The answer may come after the model is gone or its library has changed, so the callback
    // holds a QPointer and the library the item was read from. A dismissed dialog gives no path
    // and ends quietly.
    services_.fileChooser->chooseToSave(
        request, [model = QPointer<NotebookModel>(this), library = library_, source = *source](const std::optional<QString>& path) {
            if (model && path) model->writeSharedImage(source, library, *path);
        });
}

void NotebookModel::writeSharedImage(const quillstone::SharingSource& source, const std::shared_ptr<OpenLibrary>& library,
                                     const QString& path) {
    // Tested again, since another output may have begun or another library been opened while the
    // dialog was up.
    if (!imageOutputAllowed(library)) {
        setErrorMessage(OutputRefused().description());
        return;
    }
    if (!flushDraftsOrReport()) return;
    publishPreparing(QStringLiteral("공유 이미지 저장 중"));
    runInBackground(
        this,
        [library, source, path] {
            quillstone::exportSharedPNG(*library->storage(), source, QUrl::fromLocalFile(path));
        },
        [this, itemID = source.item.id, path](TaskOutcome<std::monostate> written) {
            if (written.value) {
                QHash<QString, QString> files = savedImageFiles_;
                // One path is kept for an item: saving it again under another name replaces the
                // entry, and revealSavedImage then shows the newer file.
                files.insert(itemID, path);
                publish(savedImageFiles_, files);
                setStatusMessage(withSavedAt(savedText, path));
            } else {
                setStatusMessage(std::nullopt);
                setOutputRefusal(outputRefusalText(written.error.value_or(quillstone::unexpectedErrorText()),
                                             QStringLiteral("PNG를 저장하지 않았습니다.")));
            }
            publish(isExporting_, false);
        });
}

std::optional<QString> NotebookModel::savedImageURL(const QString& itemID) const {
    const auto found = savedImageFiles_.constFind(itemID);
    if (found == savedImageFiles_.constEnd()) return std::nullopt;
    return *found;
}

void NotebookModel::revealSavedImage(const QString& itemID, const RevealAction& reveal) {
    const std::optional<QString> path = savedImageURL(itemID);
    if (!path) return;
    if (quillstone::entryKind(*path) != quillstone::EntryKind::file) {
        // The entry is dropped, so savedImageURL gives nothing for this item until it is saved
        // again.
        QHash<QString, QString> files = savedImageFiles_;
        files.remove(itemID);
        publish(savedImageFiles_, files);
        setErrorMessage(QStringLiteral("저장했던 PNG를 찾지 못했습니다. 다시 저장해 주세요."));
        return;
    }
    if (reveal) reveal({QUrl::fromLocalFile(*path)});
}

// ---- Dragging out ------------------------------------------------------------------------

QString NotebookModel::dragOutDirectory() const {
    if (services_.dragOutDirectory) return *services_.dragOutDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Glimmerpad/drag-out");
}

// Returns a promise without waiting for the image, which is still rendering on another thread.
// Null means that there is nothing to drag; if reading the item was what failed, readForOutput has
// set the error line. The hooks tie the promise back to the model and the store for the moment the
// file is handed out.
std::shared_ptr<SharedImagePromise> NotebookModel::makeImagePromise(const QString& itemID) {
    if (!canOutput() || !store() || !storage()) return nullptr;
    const std::optional<quillstone::SharingSource> read = readForOutput(*this, itemID, true);
    if (!read) return nullptr;
    const quillstone::SharingSource source = *read;
    const QString fileName = quillstone::imageFileName(static_cast<int>(source.item.position));
    const std::shared_ptr<OpenLibrary> library = library_;
    const QString root = dragOutDirectory();

    // Rendered behind the drag, into a folder of its own (0700, parents too).
    QFuture<SharedImagePromise::Rendered> rendering = runOnBackgroundThread([library, source, fileName, root] {
        SharedImagePromise::Rendered rendered;
        try {
            sweepDragOut(root);
            // A fresh folder for each drag keeps the plain file name free: two drags of the same
            // item have the same fileName and would otherwise meet at one path.
            const QString folder = root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
            quillstone::makeDirectories(folder);
            const QString path = folder + QLatin1Char('/') + fileName;
            try {
                quillstone::exportSharedPNG(*library->storage(), source, QUrl::fromLocalFile(path));
            } catch (...) {
                // rmdir removes an empty folder and nothing else; a folder with something left in
                // it waits for sweepDragOut to clear it in a later drag.
                QDir().rmdir(folder);
                throw;
            }
            rendered.path = path;
        } catch (...) {
            // The failure travels as text in the result, so the future itself finishes normally
            // and its reader finds either a path or an error in it.
            rendered.error = currentErrorText();
        }
        return rendered;
    });

    SharedImagePromise::Hooks hooks;
    const QPointer<NotebookModel> model(this);
    // Refuses by throwing, before handOut is passed on to imageCheck, so whoever calls this must
    // be ready to catch. With the model gone the state of the output can no longer be asked for,
    // and the drop ends as a write failure.
    hooks.check = [model, library, source](const std::function<void()>& handOut) {
        if (!model) throw quillstone::DocumentError(quillstone::DocumentError::Code::writingFailed);
        if (!model->imageOutputAllowed(library)) throw OutputRefused();
        // A note typed since the render is in the library before the check.
        model->writeNotesBeforeReading();
        quillstone::imageCheck(library->store(), source)(handOut);
    };
    hooks.failed = [model](const QString& error) {
        if (model) model->setOutputRefusal(error);
    };
    // The place where the file was dropped is not passed in, so the text comes without a path,
    // unlike in writeSharedImage.
    hooks.delivered = [model] {
        if (model) model->setStatusMessage(savedText);
    };
    setErrorMessage(std::nullopt);
    return std::make_shared<SharedImagePromise>(fileName, std::move(rendering), std::move(hooks));
}

}  // namespace glimmerpad
