// Start-up: finding the data root, opening the selected library and making
// its controllers.
#include "model/notebook/library_opening.h"
#include <QPointer>
#include "model/notebook/library_ownership.h"
#include "model/common/error_text.h"
#include "model/notebook/notebook_model.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/open_library.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace glimmerpad {

namespace {

// A failure of opening described by its own sentence.
class OpeningFailure : public quillstone::Error {
public:
    explicit OpeningFailure(QString text) : text_(std::move(text)) {}
    QString description() const override { return text_; }

private:
    QString text_;
};

}  // namespace

QString NotebookModel::chooseDataRoot()
{
    QString root;
    if (services_.directoryOverride) {
        root = *services_.directoryOverride;
    } else if (launch_.dataDirectory) {
        root = *launch_.dataDirectory;
    } else {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            throw OpeningFailure(QStringLiteral("데이터 폴더를 찾을 수 없습니다."));
        root = QDir(base).filePath(QStringLiteral("Glimmerpad"));
    }
    // The person's path is walked once, here, folder by folder through
    // descriptors: the links met are judged as they are followed, and the
    // data root is the folder that walk reached. From now on the library is
    // reached by that path, whose folders are judged. A link that another
    // user owns or could swap is not the person's choice.
    const QString written = QDir::current().absoluteFilePath(root);
    std::optional<DataRootWalk> walk;
    try {
        walk.emplace(written);
    } catch (const std::exception&) {
        throw OpeningFailure(QStringLiteral("보관함 폴더를 열지 못했습니다. (%1)").arg(quillstone::isolatedName(written)));
    }
    rootLinkControl_ = walk->linkCause();
    root = walk->path();
    // No folder is made where another user controls a folder above it: the
    // opening is refused and leaves nothing behind.
    if (!walk->reached() && (rootLinkControl_ || foreignControlOfRoot(root)))
        return root;
    try {
        // The missing folders are made below the folder the walk opened,
        // never by a path walked again.
        walk->createMissing();
    } catch (const std::exception&) {
        throw OpeningFailure(QStringLiteral("보관함 폴더를 열지 못했습니다. (%1)").arg(quillstone::isolatedName(root)));
    }
    // An entry on the way swapped since the walk would send the library
    // elsewhere: the path must still name the folder that was opened.
    if (!walk->pathNamesTheFolder())
        throw OpeningFailure(QStringLiteral("보관함 폴더가 여는 사이에 다른 곳으로 바뀌었습니다. (%1)")
                                 .arg(quillstone::isolatedName(root)));
    return root;
}

void NotebookModel::open()
{
    try {
        const QString root = chooseDataRoot();
        // Leftovers in a data root another user controls are theirs to remove.
        locations_.emplace(root, !rootLinkControl_ && !foreignControlOfRoot(root));
        QString libraryID;
        try {
            libraryID = locations_->selectedID();
        } catch (...) {
            setErrorMessage(QStringLiteral("선택한 보관함을 열 수 없어 기본 보관함을 열었습니다."));
            libraryID = quillstone::LibraryLocations::defaultID;
        }
        const QString directory = locations_->directory(libraryID);
        dataDirectory_ = directory;
        publish(currentLibraryID_, libraryID);
        publish(libraries_, locations_->all());

        // An existing library in a folder that takes no writes is shown for
        // reading; opening it must not write to it (no journal replay, no
        // repairs, no project or selection stored, no background loops).
        const std::optional<QString> readOnlyText = readOnlyReason(directory);
        const bool readOnly = readOnlyText.has_value();
        libraryRead_ = false;
        library_ = std::make_shared<OpenLibrary>(directory, readOnly);
        library_->openStorage();
        quillstone::NotebookStore& store = library_->store();
        if (!readOnly) {
            const quillstone::CaptureRecovery recovery = library_->storage()->recover();
            if (library_opening::lostImages(recovery))
                setErrorMessage(library_opening::lostImagesText(store, recovery),
                                library_opening::kOpenedWithLostImagesTitle);
            store.recoverInterruptedTransfers();
            library_opening::ensureProject(store);
        }
        if (const auto selection = library_opening::storedOrFirstSelection(store))
            load(*selection);
        if (readOnly) {
            setStandingStatus(readOnlyText);
            bindReadingControllers();
        } else {
            bindControllers();
        }
    } catch (...) {
        setErrorMessage(currentErrorText());
        waitForLibraryLock(std::current_exception());
    }
}

void NotebookModel::bindControllers()
{
    bindLinearSettings();
    if (services_.controllers)
        publish(delivery_, services_.controllers->makeDelivery(library_));
    if (delivery_) {
        QPointer<NotebookModel> self(this);
        delivery_->setBeforeAction([self] {
            if (self) self->writeNotesBeforeReading();
        });
    }
    bindOCR();
    if (services_.controllers) {
        publish(pins_, services_.controllers->makePins(library_));
        connections_ = services_.controllers->makeConnectionSource(library_);
    }
    fullyOpen_ = true;
}

std::optional<QString> NotebookModel::readOnlyReason(const QString& directory) const
{
    const bool exists = QFileInfo::exists(QDir(directory).filePath(QStringLiteral("notebook.sqlite")));
    if (const auto cause = foreignControlOfOpenedLibrary(directory)) {
        if (!exists)
            throw LibraryOpeningError(directory, *cause + QStringLiteral(" 다른 사용자가 다룰 수 있는 곳에는 보관함을 "
                                                                         "만들지 않습니다."));
        return QStringLiteral("보관함 폴더(%1)를 읽기 전용으로 열었습니다. %2 보기와 복사, 내보내기만 할 수 있습니다.")
            .arg(quillstone::isolatedName(directory), *cause);
    }
    const bool writable =
        services_.folderWritable ? services_.folderWritable(directory) : OpenLibrary::takesWrites(directory);
    if (writable || !exists)
        return std::nullopt;
    return QStringLiteral("보관함 폴더(%1)에 쓸 수 없어 읽기 전용으로 열었습니다. 보기와 복사, 내보내기만 할 수 있습니다.")
        .arg(quillstone::isolatedName(directory));
}

std::optional<QString> NotebookModel::foreignControlOfDataRoot() const
{
    if (rootLinkControl_)
        return rootLinkControl_;
    return locations_ ? foreignControlOfRoot(locations_->root()) : std::nullopt;
}

std::optional<QString> NotebookModel::foreignControlOfOpenedLibrary(const QString& directory) const
{
    if (rootLinkControl_)
        return rootLinkControl_;
    return foreignControlOfLibrary(locations_ ? locations_->root() : directory, directory);
}

void NotebookModel::bindReadingControllers()
{
    // Only what reads: pinned windows. Recognition, delivery and the tracker's
    // settings would write to the library.
    if (services_.controllers)
        publish(pins_, services_.controllers->makePins(library_));
    fullyOpen_ = true;
}

void NotebookModel::bindLinearSettings()
{
    if (!services_.controllers)
        return;
    // Replacing the settings model ends the forwarding from the previous one.
    publish(linearSettings_, services_.controllers->makeLinearSettings(library_));
    if (linearSettings_) {
        connect(linearSettings_.get(), &LinearSettingsControlling::changed, this, &NotebookModel::changed);
        connect(linearSettings_.get(), &LinearSettingsControlling::didChange, this,
                &NotebookModel::onLinearSettingsChanged);
    }
}

void NotebookModel::bindOCR()
{
    if (!services_.textRecognizer || !library_ || !library_->storage())
        return;
    publish(ocr_, std::make_unique<OCRController>(library_->ocrStore(), *library_->storage(),
                                                  *services_.textRecognizer));
    connect(ocr_.get(), &OCRController::didChange, this, &NotebookModel::onRecognitionChanged);
    ocr_->setHeld(workflows_.scrollCapture != nullptr);
}

void NotebookModel::releaseControllers()
{
    // Destroying the recognition controller joins its worker; every
    // controller goes before the library it refers to.
    fullyOpen_ = false;
    connections_.reset();
    publish(pins_, std::unique_ptr<PinnedImageControlling>());
    publish(ocr_, std::unique_ptr<OCRController>());
    publish(delivery_, std::unique_ptr<DeliveryControlling>());
    publish(linearSettings_, std::unique_ptr<LinearSettingsControlling>());
}

void NotebookModel::onLinearSettingsChanged()
{
    QStringList connectionIDs;
    try {
        publish(projects_, store() ? store()->projects() : std::vector<quillstone::Project>());
        if (connections_)
            connectionIDs = connections_->enabledConnectionIDs();
    } catch (const std::exception& error) {
        setErrorMessage(errorText(error));
        return;
    }
    for (const QString& connectionID : connectionIDs) {
        if (delivery_)
            delivery_->connectionRestored(connectionID);
    }
}

void NotebookModel::onRecognitionChanged()
{
    // New recognised text re-runs an active search, unless the user has paged
    // beyond the first page: those results stay until the next change of
    // query, filter, note or trash. The search is read again in the
    // background, as after a note's change: recognition ends while the person
    // types, and a read on the GUI thread would first wait for the note's
    // write.
    if (!hasSearch() || searchResults_.size() > static_cast<std::size_t>(kSearchPageSize))
        return;
    refreshSearchAfterItemChange();
}

}  // namespace glimmerpad
