#pragma once

#include "sharing/document_body.h"
#include "sharing/work_sharing_snapshot.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

namespace quillstone {

class CaptureStorage;

// A work rendered for output: the snapshot it was built from and one entry
// per source, in the same order, numbered from 1.
struct SharingDocument {
    WorkSharingSnapshot snapshot;
    std::vector<DocumentEntry> entries;

    const QString& title() const { return snapshot.title; }
    int imageCount() const;
    // The title and entries every rendering reads.
    DocumentBody body() const { return DocumentBody{snapshot.title, entries}; }

    QString plainText() const { return body().plainText(); }
    QString markdown() const { return body().markdown(); }
    QString html() const { return body().html(); }
    QByteArray manifest() const { return body().manifest(); }
    SharingDocument formattedNotes(const QString& pattern) const;

    friend bool operator==(const SharingDocument&, const SharingDocument&) = default;
};

// Reported while a document is prepared: entries rendered so far, their
// total, and the up-front size estimate (the same in every report).
struct DocumentPreparationProgress {
    int completed = 0;
    int total = 0;
    std::int64_t sourceBytes = 0;

    friend bool operator==(const DocumentPreparationProgress&, const DocumentPreparationProgress&) = default;
};

// At most 500 items and 536,870,912 bytes of title, rendered PNGs and notes.
inline constexpr int kMaxDocumentEntries = 500;
inline constexpr std::int64_t kMaxDocumentBytes = 536'870'912;

// Reads the work's snapshot, renders every item (a few at a time, on other
// threads, entries kept in order), checks the limits (DocumentError::tooLarge)
// and validates the snapshot again before returning. `progress` is called from
// the calling thread once before the first entry and once per entry. A stop
// request ends it with Cancelled before the next entry; renders already running
// finish first. Writes nothing.
SharingDocument prepareDocument(const CaptureStorage& storage, const QString& workID,
                                const std::function<void(const DocumentPreparationProgress&)>& progress = {},
                                std::stop_token stop = {});

}  // namespace quillstone
