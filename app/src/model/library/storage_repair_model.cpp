/*
 * Drives the inspect, repair and export operations of one storage sheet. Each operation sets
 * `busy_`, runs the service through `runInBackground` and ends in `finishOperation()`, which frees
 * the model for the next one. A successful repair stays busy through the owner's callback and a
 * second inspection, so the list of problems is refreshed before another action can start. Tasks
 * capture the shared `Library` rather than the model's members, and file dialogs hold the model
 * only weakly.
 */
#include "model/library/storage_repair_model.h"

#include "model/common/background_task.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace glimmerpad {

using namespace quillstone;

namespace {
const QString kScanned = QStringLiteral("파일 점검을 마쳤습니다.");
const QString kScanStopped = QStringLiteral("점검을 중단했습니다. 파일은 변경하지 않았습니다.");
const QString kRepairing = QStringLiteral("원본을 확인하고 복구하는 중입니다.");
const QString kRepairFailed = QStringLiteral("복구를 마치지 못했습니다. 기존 메모와 파일은 보존됩니다.");
const QString kRepaired =
    QStringLiteral("복구했습니다. 메모·주석을 유지했으며 전송을 자동으로 다시 시작하지 않았습니다.");
const QString kRescanFailedPrefix = QStringLiteral("복구는 끝났지만 목록을 다시 점검하지 못했습니다. ");
const QString kExported = QStringLiteral("가리기 전 원본 사본을 별도 PNG로 보관했습니다.");
}  // namespace

// The image store copy and the service that refers to it, kept alive by every
// task that uses them.
struct StorageRepairModel::Library {
    // The parameter hides the member of the same name, so `this->storage` is needed to bind the
    // service to the copy owned here instead of the caller's object. The member order matters too:
    // `storage` has to be constructed before `service`.
    explicit Library(const CaptureStorage& storage) : storage(storage), service(this->storage) {}
    CaptureStorage storage;
    StorageRepairService service;
};

StorageRepairModel::StorageRepairModel(const CaptureStorage& storage, std::function<void()> didRepair,
                                       std::shared_ptr<FileChooser> chooser, OpenFolder openFolder,
                                       QObject* parent)
    : QObject(parent),
      id_(QUuid::createUuid()),
      library_(std::make_shared<Library>(storage)),
      quarantine_(storage.quarantineFolder()),
      didRepair_(std::move(didRepair)),
      chooser_(std::move(chooser)),
      openFolder_(openFolder ? std::move(openFolder)
                             : OpenFolder([](const QString& path) {
                                   QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                               })) {}

// Only a scan has a stop source. A repair, an export or the inspection after a repair runs to its
// end on its own share of `library_`.
StorageRepairModel::~StorageRepairModel() {
    if (scanStop_) scanStop_->request_stop();
}

// Emits last, when the state is already idle, so a listener may start the next operation directly
// from `changed()`. Dropping the stop source turns a late `cancelScan()` into a no-op.
void StorageRepairModel::finishOperation() {
    busy_ = false;
    scanning_ = false;
    scanStop_.reset();
    emit changed();
}

void StorageRepairModel::scan() {
    if (busy_) return;
    busy_ = true;
    scanning_ = true;
    error_.reset();
    scanStop_.emplace();
    emit changed();
    runInBackground(
        this, [library = library_, stop = scanStop_->get_token()] { return library->service.inspect(stop); },
        [this](TaskOutcome<StorageInspection> outcome) {
            // Only a completed scan replaces `inspection_`; after a stop or an error the previous
            // list stays on show.
            if (outcome.value) {
                inspection_ = std::move(*outcome.value);
                message_ = kScanned;
            } else if (outcome.cancelled) {
                message_ = kScanStopped;
            } else {
                error_ = outcome.error;
            }
            finishOperation();
        });
}

void StorageRepairModel::cancelScan() {
    if (scanStop_) scanStop_->request_stop();
}

void StorageRepairModel::repair(const StorageProblem& problem, const std::optional<QString>& replacement) {
    if (busy_) return;
    busy_ = true;
    error_.reset();
    message_ = kRepairing;
    emit changed();
    // `problem` is captured by value because the caller's reference may point into `inspection_`,
    // which the following inspection replaces.
    runInBackground(
        this, [library = library_, problem, replacement] { library->service.repair(problem, replacement); },
        [this](TaskOutcome<std::monostate> outcome) {
            // A failed repair ends here without a new inspection, so the list stays as it was.
            if (!outcome.value) {
                error_ = outcome.error;
                message_ = kRepairFailed;
                return finishOperation();
            }
            // The callback may destroy this model, hence the weak pointer checked before any
            // member is touched again. `busy_` is still set during the callback, so operations it
            // requests on this model are ignored.
            QPointer<StorageRepairModel> self(this);
            if (didRepair_) didRepair_();
            if (!self) return;
            message_ = kRepaired;
            emit changed();
            inspectAfterRepair();
        });
}

// Called with `busy_` already set and `scanning_` false. It passes no stop token, so
// `cancelScan()` has no effect on it.
void StorageRepairModel::inspectAfterRepair() {
    runInBackground(
        this, [library = library_] { return library->service.inspect(); },
        [this](TaskOutcome<StorageInspection> outcome) {
            // If this inspection fails, the repair still counts: the success message and the old
            // list remain, and the error text carries a prefix saying that only the re-check
            // failed.
            if (outcome.value) inspection_ = std::move(*outcome.value);
            else error_ = kRescanFailedPrefix + outcome.error.value_or(QString());
            finishOperation();
        });
}

void StorageRepairModel::chooseFile(const StorageProblem& problem) {
    if (busy_ || !problem.canChooseFile || !chooser_) return;
    // An imported source may have been a JPEG or a PNG, while every other kind is offered PNG
    // files only.
    const bool imported = problem.kind == StorageProblem::Kind::importedSource;
    FileChooser::OpenRequest request;
    request.title = imported ? QStringLiteral("처음 가져온 원본 파일 선택") : QStringLiteral("저장 당시와 같은 PNG 선택");
    request.message = QStringLiteral(
        "파일 내용이 저장 기록과 정확히 일치할 때만 복구합니다. 다른 이미지는 보관함의 이미지 추가를 이용하세요.");
    request.nameFilters = {imported ? QStringLiteral("PNG·JPEG 이미지 (*.png *.jpg *.jpeg)")
                                    : QStringLiteral("PNG 이미지 (*.png)")};
    // The model may be gone by the time the dialog answers. `repair()` also checks `busy_` again,
    // since another operation may have started meanwhile.
    QPointer<StorageRepairModel> self(this);
    chooser_->chooseToOpen(request, [self, problem](const QStringList& paths) {
        // An empty list means nothing was picked; of several paths only the first is used.
        if (self && !paths.isEmpty()) self->repair(problem, paths.first());
    });
}

void StorageRepairModel::chooseExport(const StorageProblem& problem) {
    if (busy_ || !problem.canUseStoredCopy || !chooser_) return;
    FileChooser::SaveRequest request;
    request.title = QStringLiteral("복구 사본 PNG 보관");
    request.message = QStringLiteral("가리기 전 원본을 별도 PNG로 보관합니다. 기존 파일을 덮어쓰지 않습니다.");
    request.suggestedName = QStringLiteral("복구 사본.png");
    request.nameFilters = {QStringLiteral("PNG 이미지 (*.png)")};
    QPointer<StorageRepairModel> self(this);
    chooser_->chooseToSave(request, [self, problem](const std::optional<QString>& path) {
        if (self && path) self->exportCopy(problem, *path);
    });
}

void StorageRepairModel::exportCopy(const StorageProblem& problem, const QString& path) {
    if (busy_) return;
    busy_ = true;
    error_.reset();
    emit changed();
    runInBackground(
        this, [library = library_, problem, path] { library->service.exportStoredCopy(problem, path); },
        [this](TaskOutcome<std::monostate> outcome) {
            // A failure leaves the earlier `message_` in place next to the new error. No
            // inspection follows an export.
            if (outcome.value) message_ = kExported;
            else error_ = outcome.error;
            finishOperation();
        });
}

// `openFolder_` is always callable, because the constructor replaces an empty one with the desktop
// handler.
void StorageRepairModel::openPreservedFiles() { openFolder_(quarantine_); }

}  // namespace glimmerpad
