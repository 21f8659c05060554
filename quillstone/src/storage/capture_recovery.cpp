// Start-up recovery of the capture journal.
#include "storage/capture_storage.h"

#include "storage/capture_journal.h"
#include "storage/image_files.h"
#include "storage/image_storage_error.h"
#include "util/error.h"
#include "util/fs.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>

namespace quillstone {

namespace {

// The failure text stored on a ticket: the user-facing description of our
// errors, the fixed text of anything else.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
    }
    return unexpectedErrorText();
}

// What checking one stored asset found.
struct AssetCheck {
    bool intact = false;
    bool sourceIntact = true;
};

// Runs `check(i)` for i in [0, count) on `workers` threads; results land in
// their own slots, so the caller reads them in order.
template <class F>
void forEachParallel(std::size_t count, int workers, F&& check) {
    int threads = workers > 0 ? workers : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) check(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) check(i);
        });
}

}  // namespace

CaptureRecovery CaptureStorage::recover(int workers) const {
    CaptureJournal journal(*store_);
    CaptureRecovery result;

    // Phase 1: finish or close every open ticket, oldest first.
    const std::vector<CaptureTicket> tickets = journal.captureTickets();
    for (const CaptureTicket& ticket : tickets) {
        if (!ticket.isOpen()) continue;
        try {
            if (ticket.source == SourceKind::importedImage) {
                const std::optional<ImportedSource> source = journal.importedSource(ticket.id);
                if (!source) {
                    journal.stopCapture(ticket.id, std::nullopt);
                    continue;
                }
                saveImported(readImportedSource(*source), ticket);
                result.recovered.push_back(ticket.itemID);
                continue;
            }
            const QString original = originalPath(ticket.id);
            const QString staged = pendingPath(ticket.id);
            const QString candidate = entryKind(original) != EntryKind::none ? original : staged;
            if (entryKind(candidate) == EntryKind::none) {
                if (ticket.status == CaptureStatus::prepared) throw ImageStorageError(ImageStorageError::Code::missingFile);
                journal.stopCapture(ticket.id, std::nullopt);
                continue;
            }
            const ImageAsset asset = inspect(imagefiles::readBounded(candidate), ticket.id);
            journal.prepareCapture(ticket.id, asset);
            promote(asset);
            journal.commitCapture(ticket.id);
            result.recovered.push_back(ticket.itemID);
        } catch (...) {
            journal.stopCapture(ticket.id, failureText(std::current_exception()));
            result.failed.push_back(ticket.id);
        }
    }

    // Phase 2: check every ready or missing asset against its file. The checks
    // only read files, so they run in parallel; the store is then updated in
    // table order.
    std::vector<ImageAsset> stored = journal.assets();
    std::erase_if(stored, [](const ImageAsset& a) { return a.status == AssetStatus::pending; });
    std::map<QString, ImportedSource> sources;
    for (ImportedSource& source : journal.importedSources()) sources.emplace(source.id, std::move(source));
    std::vector<AssetCheck> checks(stored.size());
    forEachParallel(stored.size(), workers, [&](std::size_t i) {
        try {
            verify(originalPath(stored[i].id), stored[i]);
            checks[i].intact = true;
        } catch (...) {
            return;
        }
        const auto source = sources.find(stored[i].id);
        if (source == sources.end()) return;
        try {
            readImportedSource(source->second);
        } catch (...) {
            checks[i].sourceIntact = false;
        }
    });
    for (std::size_t i = 0; i < stored.size(); ++i) {
        bool intact = checks[i].intact;
        if (intact) {
            try {
                // Marking a ready asset available changes nothing; only a
                // missing one that was found again needs the write.
                if (stored[i].status == AssetStatus::missing) journal.setAssetAvailability(stored[i].id, true);
                if (!checks[i].sourceIntact) result.missingImportedSources.push_back(stored[i].id);
            } catch (...) {
                intact = false;
            }
        }
        if (!intact) {
            journal.setAssetAvailability(stored[i].id, false);
            result.missing.push_back(stored[i].id);
        }
    }

    // Phase 3: move every file whose stem names no ticket into "quarantine".
    QSet<QByteArray> known;
    for (const CaptureTicket& ticket : tickets) known.insert(ticket.id.toUtf8());
    const QString quarantine = quarantineFolder();
    const QByteArray quarantineRaw = QFile::encodeName(quarantine);
    for (const char* name : {"pending", "originals", "imports"}) {
        const QString folder = root_ + QLatin1Char('/') + QLatin1String(name);
        bool moved = false;
        for (const QByteArray& entry : imagefiles::listRaw(folder)) {
            if (known.contains(imagefiles::stemOf(entry))) continue;
            imagefiles::moveRawNoReplace(folder, entry, quarantineRaw + '/' + imagefiles::quarantineName(entry));
            ++result.quarantined;
            moved = true;
        }
        if (moved) {
            syncDirectory(quarantine);
            syncDirectory(folder);
        }
    }
    return result;
}

}  // namespace quillstone
