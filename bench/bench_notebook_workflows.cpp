// The notebook model's workflows as the GUI thread feels them: an import of
// large JPEGs (against the same files stored directly), a 512 MB backup and a
// cleaning of 10,000 previews, each with a note autosave every 200 ms and a
// 5 ms probe of the GUI thread's gaps; and the list work of a finished capture
// in a 500-item work.
#include "annotation/preview_cache.h"
#include "model/notebook/import_draft.h"
#include "model/notebook/notebook_model.h"
#include "model/settings/retention_preferences.h"
#include "notebook_fakes.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_import.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"

#include "support/gap_probe.h"
#include "support/repetitions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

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

// Range 1: the note autosave meanwhile: 0 none, 1 through the model, 2 the
// reference: the store's own write on the GUI thread, as every autosave was
// written before the note writer (the write, the item and the work details
// re-read). `saved_max_ms` is the longest time from a change to its
// acknowledgement (the draft gone: the note is on disk).
void BM_ImportThroughModel(benchmark::State& state) {
    Files files(static_cast<int>(state.range(0)));
    const bool autosaving = state.range(1) != 0;
    const bool reference = state.range(1) == 2;
    double maxGap = 0, ownGap = 0, p99Gap = 0, maxSave = 0, maxSaved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Library library;
        state.ResumeTiming();
        GapProbe probe;
        QTimer autosave;
        int edits = 0;
        QElapsedTimer pending;
        bool typing = false;
        QObject::connect(library.model.get(), &NotebookModel::changed, [&] {
            if (!typing && pending.isValid() && library.model->editorDrafts().isEmpty()) {
                maxSaved = std::max(maxSaved, double(pending.elapsed()));
                pending.invalidate();
            }
        });
        QObject::connect(&autosave, &QTimer::timeout, [&] {
            if (library.model->items().empty()) return;
            QElapsedTimer save;
            save.start();
            const QString id = library.model->items().front().id;
            const QString text = QStringLiteral("메모 %1").arg(++edits);
            if (reference) {
                quillstone::NotebookStore& store = *library.model->store();
                store.updateNote(id, text);
                store.item(id);
                store.workDetails(*library.model->selectedProjectID());
                maxSaved = std::max(maxSaved, double(save.elapsed()));
            } else {
                if (!pending.isValid()) pending.start();
                typing = true;
                library.model->updateNote(id, text);
                typing = false;
                if (library.model->editorDrafts().isEmpty()) {
                    maxSaved = std::max(maxSaved, double(pending.elapsed()));
                    pending.invalidate();
                }
            }
            maxSave = std::max(maxSave, double(save.elapsed()));
        });
        if (autosaving) autosave.start(200);
        library.model->stageImports(files.urls, std::nullopt);
        const ImportDraft draft = *library.model->importDraft();
        library.model->importImages(draft.urls, draft);
        // Waits for events (the probe wakes it every 5 ms); the overload with a
        // time limit never waits and would spin a core the import needs.
        while (library.model->isImporting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        maxGap = std::max(maxGap, probe.maximum());
        ownGap = std::max(ownGap, probe.ownMaximum());
        p99Gap = std::max(p99Gap, probe.p99());
    }
    state.counters["gap_max_ms"] = maxGap;
    state.counters["gap_own_max_ms"] = ownGap;
    state.counters["gap_p99_ms"] = p99Gap;
    if (autosaving) {
        state.counters["autosave_max_ms"] = maxSave;
        state.counters["saved_max_ms"] = maxSaved;
    }
}
BENCHMARK(BM_ImportThroughModel)
    ->Args({20, 1})
    ->Args({20, 2})
    ->Args({20, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

// A PNG of noise, which does not compress: about width × height × 3 bytes.
QByteArray noisePng(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width * 3 / 4; ++x) line[x] = random();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

// A note autosave every 200 ms on the GUI thread and the gap probe, while
// `busy` holds.
template <class Busy>
void runUnderLoad(NotebookModel& model, const QString& noteID, Busy busy, benchmark::State& state) {
    GapProbe probe;
    QTimer autosave;
    int edits = 0;
    double maxSave = 0;
    QObject::connect(&autosave, &QTimer::timeout, [&] {
        QElapsedTimer save;
        save.start();
        model.updateNote(noteID, QStringLiteral("메모 %1").arg(++edits));
        maxSave = std::max(maxSave, double(save.elapsed()));
    });
    autosave.start(200);
    while (busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.counters["gap_max_ms"] = probe.maximum();
    state.counters["gap_p99_ms"] = probe.p99();
    state.counters["autosave_max_ms"] = maxSave;
}

QString addNote(NotebookModel& model) {
    return model.store()->addItem(*model.selectedWorkID(), quillstone::SourceKind::note, QStringLiteral("메모"),
                                  std::nullopt).id;
}

// The autosave with nothing else running: the floor of the figures above
// (each save is one durable write transaction on the GUI thread).
void BM_AutosaveAlone(benchmark::State& state) {
    Library library;
    const QString note = addNote(*library.model);
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        runUnderLoad(*library.model, note, [&] { return elapsed.elapsed() < 3000; }, state);
    }
}
BENCHMARK(BM_AutosaveAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A backup of a library holding 512 MB of images.
void BM_BackupDuringAutosave(benchmark::State& state) {
    Library library;
    const QString note = addNote(*library.model);
    quillstone::CaptureJournal journal(*library.model->store());
    std::int64_t stored = 0;
    for (unsigned i = 0; stored < 512ll * 1000 * 1000; ++i) {
        const QByteArray png = noisePng(2048, 1365, i);  // about 8 MB
        library.model->storage()->save(png, journal.beginCapture(library.work()));
        stored += png.size();
    }
    QTemporaryDir target;
    for (auto _ : state) {
        const QString folder = target.filePath(QStringLiteral("backup-%1.capturebackup").arg(state.iterations()));
        library.model->createBackup(folder, std::nullopt);
        runUnderLoad(*library.model, note, [&] { return library.model->isBackingUp(); }, state);
        if (library.model->errorMessage()) state.SkipWithError(library.model->errorMessage()->toStdString().c_str());
    }
    state.counters["library_MB"] = double(stored) / 1e6;
}
BENCHMARK(BM_BackupDuringAutosave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cleaning of 10,000 previews unused for 40 days, 100 for each of 100 images.
void BM_PreviewCleanupDuringAutosave(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    QTemporaryDir settingsFolder;
    QSettings settings(settingsFolder.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);
    RetentionPreferences retention(settings);
    QTemporaryDir temp;
    NotebookServices services;
    services.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
    services.arguments = {QStringLiteral("glimmerpad")};
    services.controllers = std::make_shared<fakes::FakeControllerFactory>();
    services.retentionPreferences = &retention;
    NotebookModel model(std::move(services));
    const QString note = addNote(model);
    // The images belong to a finished work that is not selected.
    const quillstone::Work done = model.store()->createWork(*model.selectedProjectID(), QStringLiteral("끝난 작업"));
    quillstone::CaptureJournal journal(*model.store());
    const QByteArray png = noisePng(64, 64, 1);
    for (auto _ : state) {
        state.PauseTiming();
        const timespec used{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 40 * 86400), 0};
        const timespec times[2] = {used, used};
        for (int image = 0; image < 100; ++image) {
            const quillstone::CaptureItem item = model.storage()->save(png, journal.beginCapture(done.id));
            model.store()->finalize(item.id);
            const QString folder = quillstone::PreviewCache::cacheDirectory(model.storage()->root(), *item.assetID);
            QDir().mkpath(folder);
            for (int preview = 0; preview < 100; ++preview) {
                const QString path =
                    folder + QStringLiteral("/%1.png").arg(QString::number(image * 1000 + preview, 16), 64, '0');
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(QByteArray(2048, 'p'));
                file.close();
                ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
            }
        }
        state.ResumeTiming();
        model.cleanOldPreviews();
        runUnderLoad(model, note, [&] { return model.isMaintainingPreviews(); }, state);
        if (!model.previewRetentionReport() || model.previewRetentionReport()->removedFiles != 10000)
            stops.stop(state, "not every preview was removed");
    }
}
BENCHMARK(BM_PreviewCleanupDuringAutosave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
