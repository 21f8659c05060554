#pragma once

#include "store/records.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillstone {

// State of a capture ticket, stored by case name.
enum class CaptureStatus { capturing, prepared, ready, cancelled, failed };

QString rawValue(CaptureStatus status);
std::optional<CaptureStatus> captureStatusFromRaw(const QString& text);

// One journal entry of a capture or an import (row of "capture_tickets").
struct CaptureTicket {
    QString id;        // also the identifier of its image asset and the stem of its files
    QString itemID;    // the item the commit creates, or the note item it attaches to
    QString workID;
    std::optional<QString> destinationJSON;
    bool attachesToNote = false;
    CaptureStatus status = CaptureStatus::capturing;
    QDateTime createdAt;
    std::optional<QString> failure;
    SourceKind source = SourceKind::capture;

    bool operator==(const CaptureTicket&) const = default;

    bool isOpen() const { return status == CaptureStatus::capturing || status == CaptureStatus::prepared; }
};

// The untouched bytes of an imported file, as recorded (row of "import_sources").
struct ImportedSource {
    QString id;      // the import ticket's identifier
    QString sha256;  // of the untouched bytes, 64 lower-case hexadecimal digits
    std::int64_t byteCount = 0;
    QString type;    // "public.png" or "public.jpeg"

    bool operator==(const ImportedSource&) const = default;
};

// What one start-up recovery did.
struct CaptureRecovery {
    std::vector<QString> recovered;               // item identifiers committed, in ticket order
    std::vector<QString> missing;                 // asset identifiers found missing or different, in table order
    std::vector<QString> failed;                  // ticket identifiers closed as failed, in ticket order
    std::vector<QString> missingImportedSources;  // ready imported assets whose kept original is damaged
    int quarantined = 0;                          // files moved into "quarantine"

    bool operator==(const CaptureRecovery&) const = default;
};

}  // namespace quillstone
