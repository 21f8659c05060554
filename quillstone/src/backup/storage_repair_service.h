#pragma once

#include "storage/capture_ticket.h"
#include "storage/image_asset.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace quillstone {

class CaptureStorage;
class CaptureJournal;
class NotebookStore;

// One thing wrong with the stored files behind a capture ticket.
struct StorageProblem {
    enum class Kind {
        image,           // a ready capture whose original is missing or damaged, or marked missing
        capture,         // a capture that never finished storing its image
        importedSource,  // the kept original of an imported image is missing or damaged
    };

    QString ticketID;
    Kind kind = Kind::image;
    QString workTitle;  // "원래 작업" when the work no longer exists
    QString note;       // the first 100 characters of the item's note
    QDateTime capturedAt;
    bool canUseStoredCopy = false;  // a usable copy of the image is still in the library
    bool canChooseFile = false;     // repair may take a file the user chooses

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& text);
    static QString title(Kind kind);

    // One ticket has at most one problem of each kind.
    QString id() const { return ticketID + QLatin1Char(':') + rawValue(kind); }
    QString title() const { return title(kind); }

    friend bool operator==(const StorageProblem&, const StorageProblem&) = default;
};

struct StorageInspection {
    QList<StorageProblem> problems;  // ticket by ticket in journal order
    int quarantineCount = 0;         // entries directly inside "quarantine"
};

// Inspection and repair of a library's stored images. Operations run one at a
// time (a second caller waits); long ones take a stop token. Repair only ever
// restores the exact image the library recorded, never deletes a library file
// (what it replaces goes to "quarantine"), writes through a verified staging
// copy, and completes an unfinished capture with manual delivery.
class StorageRepairService {
public:
    explicit StorageRepairService(CaptureStorage& storage);

    // Reads only. Fails with DocumentError::invalidTarget when a library
    // folder is not a real folder, ImageStorageError::invalidID for a ready
    // ticket whose identifier is not a UUID, Cancelled, or the file system's
    // and database's errors. Damaged files become problems, never failures.
    StorageInspection inspect(std::stop_token stop = {});

    // Fixes one problem from a stored copy, or from `replacement` (a file the
    // user chose, which must hold exactly the recorded image or original).
    // Running it again after an interruption finishes the job.
    void repair(const StorageProblem& problem, const std::optional<QString>& replacement = std::nullopt,
                std::stop_token stop = {});

    // Exports the best stored copy of a problem's image to the new file `target`.
    void exportStoredCopy(const StorageProblem& problem, const QString& target);

private:
    NotebookStore& store() const;
    QString directory(const QString& name) const;
    void checkDirectories() const;
    QString pendingPath(const QString& ticketID) const;
    QByteArray checkedImported(const ImportedSource& source) const;
    QByteArray candidatePNG(const CaptureTicket& ticket, const std::optional<ImageAsset>& expected) const;
    void install(const QByteArray& bytes, const QString& target, const std::function<bool()>& isValid) const;
    void quarantine(const QString& path) const;

    CaptureStorage& storage_;
    std::mutex serial_;
};

}  // namespace quillstone
