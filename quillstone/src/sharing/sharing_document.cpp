/*
 * Builds a shareable document in memory from one work. The work is read as a snapshot, its items
 * are rendered on background threads, and the results are collected in item order while their
 * total size is checked. A second read at the end must equal the first, so a document is returned
 * only if the library still held what was rendered.
 */
#include "sharing/sharing_document.h"

#include "storage/capture_storage.h"
#include "util/document_error.h"
#include "util/fs.h"

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

namespace quillstone {

int SharingDocument::imageCount() const { return body().imageCount(); }

SharingDocument SharingDocument::formattedNotes(const QString& pattern) const {
    // Only the entries take the formatted notes; the snapshot keeps the stored ones, so it can
    // still be compared with the library.
    return SharingDocument{snapshot, body().formattedNotes(pattern).entries};
}

SharingDocument prepareDocument(const CaptureStorage& storage, const QString& workID,
                                const std::function<void(const DocumentPreparationProgress&)>& progress,
                                std::stop_token stop) {
    if (stop.stop_requested()) throw Cancelled();
    WorkSharingSnapshot snapshot = sharingSnapshot(storage.store(), workID);
    const auto& sources = snapshot.sources;
    if (sources.size() > static_cast<std::size_t>(kMaxDocumentEntries))
        throw DocumentError(DocumentError::Code::tooLarge);

    const int total = static_cast<int>(sources.size());
    std::int64_t estimate = snapshot.title.toUtf8().size();
    for (const SharingSource& source : sources)
        estimate += (source.asset ? source.asset->byteCount : 0) + source.note().toUtf8().size();
    const auto report = [&](int completed) {
        if (progress) progress(DocumentPreparationProgress{completed, total, estimate});
    };
    report(0);

    // Renders run ahead of the entry being added, on a few threads; a stop
    // request keeps new ones from starting.
    const std::size_t ahead = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    // A future from std::async waits for its render when destroyed. The snapshot is declared
    // earlier and so destroyed later, which means an exception cannot free a source that a thread
    // is still reading.
    std::deque<std::future<std::optional<QByteArray>>> renders;
    std::size_t next = 0;
    std::int64_t running = snapshot.title.toUtf8().size();
    std::vector<DocumentEntry> entries;
    entries.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (stop.stop_requested()) throw Cancelled();
        while (next < sources.size() && renders.size() < ahead) {
            renders.push_back(std::async(std::launch::async, [&storage, &source = sources[next]] {
                return renderSharingSource(storage, source);
            }));
            ++next;
        }
        // Waits for the oldest render and rethrows its error here, which keeps entry i paired with
        // source i.
        std::optional<QByteArray> png = renders.front().get();
        renders.pop_front();
        const QString note = sources[i].note();
        running += (png ? png->size() : 0) + note.toUtf8().size();
        // The estimate counts stored originals, so the limit is tested on this sum of rendered
        // sizes instead. A sum exactly at the limit passes.
        if (running > kMaxDocumentBytes) throw DocumentError(DocumentError::Code::tooLarge);
        entries.push_back(DocumentEntry{static_cast<int>(i) + 1, note, std::move(png)});
        report(static_cast<int>(i) + 1);
    }
    // Catches a stop request that came in during the last render.
    if (stop.stop_requested()) throw Cancelled();
    validateSharingSnapshot(storage.store(), snapshot);
    return SharingDocument{std::move(snapshot), std::move(entries)};
}

}  // namespace quillstone
