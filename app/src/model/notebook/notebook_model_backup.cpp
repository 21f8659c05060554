// Backing up the open library (or one project) and restoring a backup as a
// new library, on worker threads.
#include "backup/library_locations.h"
#include "backup/notebook_backup.h"
#include "model/common/background_task.h"
#include "model/common/error_text.h"
#include "model/common/user_folders.h"
#include "model/notebook/library_ownership.h"
#include "model/notebook/notebook_model.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace glimmerpad {

namespace {

// The status after a restore; files the backup held but its library records
// nowhere were not taken over.
QString restoredStatus(int leftOutFiles)
{
    QString status = QStringLiteral("백업을 복원했습니다.");
    if (leftOutFiles > 0)
        status += QStringLiteral(" 보관함 기록에 없는 파일 %1개는 가져오지 않았습니다.").arg(leftOutFiles);
    return status + QStringLiteral(" 복원된 전송은 확인 전까지 멈춰 있습니다.");
}

}  // namespace

void NotebookModel::chooseBackup(bool projectOnly)
{
    if (!canManageBackup() || !services_.fileChooser)
        return;
    const std::optional<QString> projectID = projectOnly ? selectedProjectID_ : std::nullopt;
    FileChooser::SaveRequest request;
    request.title = projectOnly ? QStringLiteral("프로젝트 백업") : QStringLiteral("전체 보관함 백업");
    request.message = QStringLiteral("가리기 전 이미지 원본과 개인 메모·주석이 모두 포함됩니다.");
    request.suggestedName = QStringLiteral("글리머패드 백업.capturebackup");
    QPointer<NotebookModel> self(this);
    services_.fileChooser->chooseToSave(request, [self, projectID](const std::optional<QString>& path) {
        if (self && path)
            self->createBackup(*path, projectID);
    });
}

void NotebookModel::createBackup(const QString& target, const std::optional<QString>& projectID)
{
    if (!canManageBackup() || !store() || !storage())
        return;
    if (!flushDraftsOrReport())
        return;
    publish(isBackingUp_, true);
    setErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("원본과 메모 백업 중"), StatusRoom::libraries);
    backupStop_ = std::stop_source();
    // The library stays open while the backup runs: switching libraries waits
    // for isBackingUp.
    runInBackground(
        this,
        [library = library_, store = store(), root = storage()->root(), target, projectID,
         stop = backupStop_.get_token()] { quillstone::NotebookBackup::create(*store, root, target, projectID, stop); },
        [this, target](TaskOutcome<std::monostate> outcome) {
            if (outcome.value) {
                setStatusMessage(withSavedAt(QStringLiteral("원본·메모·주석 백업을 저장했습니다."), target),
                                 StatusRoom::libraries);
            } else if (outcome.cancelled) {
                // Stopped by a quit: nothing was made and nothing is damaged.
                setStatusMessage(std::nullopt);
            } else {
                setStatusMessage(std::nullopt);
                setErrorMessage(outcome.error.value_or(quillstone::unexpectedErrorText()), StatusRoom::libraries);
            }
            publish(isBackingUp_, false);
        });
}

void NotebookModel::chooseRestore()
{
    if (!canManageBackup() || !services_.fileChooser)
        return;
    FileChooser::OpenRequest request;
    request.title = QStringLiteral("백업에서 새 보관함 열기");
    request.message =
        QStringLiteral("현재 보관함을 유지하고 별도 보관함으로 복원합니다. 복원된 전송은 확인 전까지 멈춥니다.");
    request.folders = true;
    QPointer<NotebookModel> self(this);
    services_.fileChooser->chooseToOpen(request, [self](const QStringList& paths) {
        if (self && !paths.isEmpty())
            self->restoreBackup(paths.first());
    });
}

void NotebookModel::restoreBackup(const QString& source)
{
    if (!canManageBackup() || !locations_)
        return;
    QString target;
    QString libraryID;
    if (!flushDraftsOrReport())
        return;
    // A restored library is made in the data root: never in one that another
    // user controls.
    if (const auto cause = foreignControlOfDataRoot()) {
        setErrorMessage(QStringLiteral("데이터 폴더(%1)에 복원할 수 없습니다. %2")
                            .arg(quillstone::isolatedName(locations_->root()), *cause),
                        StatusRoom::libraries);
        return;
    }
    try {
        quillstone::makeDirectories(locations_->restoredRoot());
        libraryID = quillstone::newIdentifier();
        target = QDir(locations_->restoredRoot()).filePath(libraryID);
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error), StatusRoom::libraries);
        return;
    }
    publish(isBackingUp_, true);
    setErrorMessage(std::nullopt);
    setStatusMessage(QStringLiteral("새 보관함으로 복원 중"), StatusRoom::libraries);
    backupStop_ = std::stop_source();
    struct Restored {
        QString libraryID;
        bool earlier = false;  // restored before: that library, no new copy
        int leftOutFiles = 0;
    };
    runInBackground(
        this,
        [source, target, libraryID, root = locations_->root(), stop = backupStop_.get_token()] {
            if (const std::optional<QString> earlier =
                    quillstone::NotebookBackup::restoredLibrary(source, quillstone::LibraryLocations(root, false))) {
                // This copy of the backup is judged as a restore would judge
                // it: a damaged one is refused, not trusted for the earlier one.
                quillstone::NotebookBackup::verify(source, target, stop);
                return Restored{*earlier, true, 0};
            }
            const int leftOut = quillstone::NotebookBackup::restore(source, target, stop).leftOutFiles;
            // The list names the backup beside the time; a library whose
            // name could not be written is listed by its time alone.
            try {
                quillstone::LibraryLocations(root, false)
                    .recordRestoredSource(libraryID, QFileInfo(QDir::cleanPath(source)).completeBaseName());
            } catch (...) {
            }
            return Restored{libraryID, false, leftOut};
        },
        [this](TaskOutcome<Restored> outcome) {
            if (outcome.value) {
                try {
                    const bool shown = currentLibraryID_ == outcome.value->libraryID;
                    openLibrary(outcome.value->libraryID);
                    setStatusMessage(!outcome.value->earlier ? restoredStatus(outcome.value->leftOutFiles)
                                     : shown ? QStringLiteral("이 백업은 이미 복원했습니다. 지금 열린 보관함이 그 복원본입니다.")
                                             : QStringLiteral("이 백업은 이미 복원했습니다. 새로 만들지 않고 복원해 둔 보관함을 열었습니다."),
                                     StatusRoom::libraries);
                } catch (const std::exception& error) {
                    setStatusMessage(std::nullopt);
                    setErrorMessage(errorText(error), StatusRoom::libraries);
                }
            } else {
                setStatusMessage(std::nullopt);
                if (!outcome.cancelled)
                    setErrorMessage(outcome.error.value_or(quillstone::unexpectedErrorText()), StatusRoom::libraries);
            }
            publish(isBackingUp_, false);
            // The switch's own cleanup was refused while the restore ran.
            if (outcome.value && currentLibraryID_ == outcome.value->libraryID)
                runAutomaticPreviewCleanup();
        });
}

}  // namespace glimmerpad
