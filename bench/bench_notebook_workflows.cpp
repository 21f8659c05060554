// The notebook model's workflows as the GUI thread feels them: an import of
// large JPEGs (against the same files stored directly) with a note autosave
// every 200 ms and a 5 ms probe of the GUI thread's gaps, and the list work of
// a finished capture in a 500-item work.
#include "model/import_draft.h"
#include "model/notebook_model.h"
#include "notebook_fakes.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include "support/gap_probe.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace glimmerpad;

namespace {

using bench::GapProbe;

// A 3840 × 2160 photo-like JPEG, different for each seed.
QByteArray largeJpeg(int seed) {
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 220));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 160, 90));
    p.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        p.fillRect((i * 97 + seed * 13) % 3800, (i * 53) % 2100, 40, 40, QColor::fromHsv((i * 7) % 360, 200, 200));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct Library {
    QTemporaryDir temp;
    std::unique_ptr<NotebookModel> model;
    Library() {
        NotebookServices s;
        s.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        s.arguments = {QStringLiteral("glimmerpad")};
        s.controllers = std::make_shared<fakes::FakeControllerFactory>();
        model = std::make_unique<NotebookModel>(std::move(s));
    }
    QString work() const { return *model->selectedWorkID(); }
};

struct Files {
    QTemporaryDir dir;
    QList<QUrl> urls;
    explicit Files(int count) {
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(largeJpeg(i));
            urls << QUrl::fromLocalFile(path);
        }
    }
};

void BM_ImportThroughModel(benchmark::State& state) {
    Files files(static_cast<int>(state.range(0)));
    double maxGap = 0, p99Gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Library library;
        state.ResumeTiming();
        GapProbe probe;
        QTimer autosave;
        int edits = 0;
        QObject::connect(&autosave, &QTimer::timeout, [&] {
            if (!library.model->items().empty())
                library.model->updateNote(library.model->items().front().id, QStringLiteral("메모 %1").arg(++edits));
        });
        autosave.start(200);
        library.model->stageImports(files.urls, std::nullopt);
        const ImportDraft draft = *library.model->importDraft();
        library.model->importImages(draft.urls, draft);
        while (library.model->isImporting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        maxGap = std::max(maxGap, probe.maximum());
        p99Gap = std::max(p99Gap, probe.p99());
    }
    state.counters["gap_max_ms"] = maxGap;
    state.counters["gap_p99_ms"] = p99Gap;
}
BENCHMARK(BM_ImportThroughModel)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveImportedDirect(benchmark::State& state) {
    Files files(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Library library;
        state.ResumeTiming();
        quillstone::CaptureJournal journal(*library.model->store());
        for (const QUrl& url : files.urls) {
            const quillstone::CaptureTicket ticket = journal.beginImport(library.work());
            library.model->storage()->saveImported(quillstone::ImageImport::readFile(url.toLocalFile()), ticket);
        }
    }
}
BENCHMARK(BM_SaveImportedDirect)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list work a saved capture does on the GUI thread: re-reading the work's
// details and its 500 items and selecting the new one.
void BM_CaptureListWorkIn500ItemWork(benchmark::State& state) {
    Library library;
    quillstone::NotebookStore& store = *library.model->store();
    store.database().write([&](quillstone::db::Transaction& tx) {
        for (int i = 0; i < 500; ++i) {
            quillstone::CaptureItem item;
            item.id = quillstone::newIdentifier();
            item.workID = library.work();
            item.position = i;
            item.source = quillstone::SourceKind::note;
            item.note = QStringLiteral("메모 %1").arg(i);
            item.searchText = quillstone::NotebookStore::searchable(item.note);
            quillstone::insertRecord(item, tx);
        }
    });
    for (auto _ : state) {
        library.model->reloadItems();
        library.model->setSelectedItemID(library.model->items().back().id);
    }
}
BENCHMARK(BM_CaptureListWorkIn500ItemWork)->Unit(benchmark::kMillisecond);

}  // namespace
