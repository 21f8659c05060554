// The library window on a 500-capture work with Korean notes and recognised
// text: the first paint of the detail column with previews pending, the same
// paint once the visible previews are in the cache, and a search page of 200
// hits from the model's publication to the end of the detail column's first
// paint, beside the store's own searchItems for the same page; then the next
// page appended. Then a work of two notes of 1 MiB (a pasted log), beside the
// same work with notes of 1 KiB: the longest stall of the GUI thread (gap
// probe) while the work is selected and shown, and while the window is
// resized.
#include "model/notebook/notebook_model.h"
#include "notebook_fakes.h"
#include "support/gap_probe.h"
#include "support/note_library.h"
#include "recognition/ocr_store.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "test_images.h"
#include "util/identifiers.h"
#include "util/sha256.h"
#include "storage/capture_storage.h"
#include "views/common/preview_image_cache.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"
#include "support/repetitions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace glimmerpad;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kItems = 500;

double millisSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

QByteArray screenPng(int i) {
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(QColor(246, 247, 249));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1280, 60, QColor(40 + i % 200, 98, 180));
    for (int line = 0; line < 12; ++line)
        painter.fillRect(40, 100 + line * 50, 600 + (line * 37 + i) % 500, 18, QColor(200, 205, 214));
    painter.end();
    return quillstone::testing::encodeImage(image);
}

struct Library : bench::BenchNotebook {
    Library() {
        quillstone::NotebookStore& store = *model->store();
        const QString workID = *model->selectedWorkID();
        std::vector<QString> ids;
        store.database().write([&](quillstone::db::Transaction& tx) {
            for (int i = 0; i < kItems; ++i) {
                const QByteArray png = screenPng(i);
                const QString assetID = quillstone::newIdentifier();
                quillstone::CaptureItem item;
                item.id = quillstone::newIdentifier();
                item.workID = workID;
                item.position = i;
                item.source = quillstone::SourceKind::capture;
                item.assetID = assetID;
                item.note = QStringLiteral("결제 화면 회의 메모 %1 · 오류 문구와 버튼 위치 확인, 다음 주까지 수정").arg(i);
                item.searchText = quillstone::NotebookStore::searchable(item.note);
                tx.execute("INSERT INTO capture_tickets (id, itemID, workID, attachesToNote, status, createdAt) "
                           "VALUES (?, ?, ?, 0, 'ready', '2026-01-01 00:00:00.000')",
                           assetID, item.id, workID);
                tx.execute("INSERT INTO image_assets (id, sha256, width, height, byteCount, status) "
                           "VALUES (?, ?, 1280, 800, ?, 'ready')",
                           assetID, quillstone::Sha256::hex(png), std::int64_t(png.size()));
                quillstone::insertRecord(item, tx);
                const QString path = model->storage()->originalPath(assetID);
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile file(path);
                if (file.open(QIODevice::WriteOnly)) file.write(png);
                ids.push_back(item.id);
            }
        });
        quillstone::OCRStore ocr(store);
        for (const QString& id : ids)
            ocr.finishOCR(ocr.beginOCR(ocr.ocrSource(id)),
                          quillstone::OCRRecognition{QStringLiteral("회의 안건 결제 오류 재현 단계 1 2 3 · 카드 승인 실패"),
                                                     {QStringLiteral("ko-KR")}, 1});
        model->load(*store.selection());
    }
};

// Waits until the previews of the rows on screen are in the cache.
bool waitForVisiblePreviews(LibraryView& view, NotebookModel& model) {
    QListView* list = view.detailColumn()->itemsList();
    return QTest::qWaitFor(
        [&] {
            for (int row = 0; row < kItems; ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (!list->viewport()->rect().intersects(list->visualRect(index))) break;
                const auto& item = model.items().at(static_cast<std::size_t>(row));
                const QString key = PreviewImageCache::itemKey(item.id, item.revision, model.imageGeneration());
                if (!PreviewImageCache::shared().cached(key, 380, 1.0))
                    return false;
            }
            return true;
        },
        30'000);
}

void BM_LibraryDetail(benchmark::State& state) {
    static bench::RepetitionStops stops;
    if (stops.stoppedBefore(state)) return;
    Library library;
    NotebookModel& model = *library.model;
    double firstPaint = 0, warmPaint = 0, searchPaint = 0, appendPaint = 0, storeSearch = 0;
    for (auto _ : state) {
        PreviewImageCache::shared().clear();
        auto begin = Clock::now();
        auto view = std::make_unique<LibraryView>(model);
        view->resize(1920, 1080);
        view->show();
        view->detailColumn()->grab();
        firstPaint = millisSince(begin);
        if (!waitForVisiblePreviews(*view, model)) stops.stop(state, "previews did not arrive");
        view.reset();

        begin = Clock::now();
        view = std::make_unique<LibraryView>(model);
        view->resize(1920, 1080);
        view->show();
        view->detailColumn()->grab();
        warmPaint = millisSince(begin);

        begin = Clock::now();
        model.setSearchQuery(QStringLiteral("회의"));
        view->detailColumn()->grab();
        searchPaint = millisSince(begin);
        if (model.searchResults().size() != 200) stops.stop(state, "the search page is not 200 hits");

        begin = Clock::now();
        (void)model.store()->searchItems(model.selectedProjectID(), QStringLiteral("회의"), std::nullopt, std::nullopt,
                                          200, 0);
        storeSearch = millisSince(begin);

        begin = Clock::now();
        model.loadMoreSearch();
        view->detailColumn()->grab();
        appendPaint = millisSince(begin);
        model.clearSearch();
        view.reset();
    }
    state.counters["first_paint_500_previews_pending_ms"] = firstPaint;
    state.counters["first_paint_500_warm_cache_ms"] = warmPaint;
    state.counters["search_page_200_paint_ms"] = searchPaint;
    state.counters["store_searchItems_200_ms"] = storeSearch;
    state.counters["search_next_page_paint_ms"] = appendPaint;
    state.counters["search_paint_to_store_ratio"] = storeSearch > 0 ? searchPaint / storeSearch : 0;
}
BENCHMARK(BM_LibraryDetail)->Iterations(3)->Unit(benchmark::kMillisecond);

// Lines of a log, repeated to `characters` (ASCII: as many bytes as characters).
QString pastedLog(qsizetype characters) {
    QString text;
    text.reserve(characters);
    for (int line = 0; text.size() < characters; ++line)
        text += QStringLiteral("2026-12-14 00:%1:%2.118 INFO worker-%3 GET /api/v2/captures/%4 200 took %5 ms\n")
                    .arg(line / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(line % 8)
                    .arg(line * 7919 % 100000)
                    .arg(line % 97);
    text.truncate(characters);
    return text;
}

// Selecting a work whose two notes hold `range(0)` characters each (and
// another work before it), then resizing the window, with the longest
// GUI-thread stall of each.
void BM_LibraryLongNotes(benchmark::State& state) {
    const qsizetype characters = state.range(0);
    bench::BenchNotebook notebook;
    NotebookModel& model = *notebook.model;
    quillstone::NotebookStore& store = *model.store();
    const QString other = *model.selectedWorkID();
    const QString projectID = *model.selectedProjectID();
    const QString target = store.createWork(projectID, QStringLiteral("붙여 넣은 로그")).id;
    store.database().write([&](quillstone::db::Transaction& tx) {
        for (int i = 0; i < 2; ++i) {
            quillstone::CaptureItem item;
            item.id = quillstone::newIdentifier();
            item.workID = target;
            item.position = i;
            item.source = quillstone::SourceKind::note;
            item.note = pastedLog(characters);
            quillstone::insertRecord(item, tx);
        }
    });
    model.load(*store.selection());

    LibraryView view(model);
    view.resize(1280, 800);
    view.show();
    QTest::qWait(200);
    const auto stall = [](const std::function<void()>& change) {
        bench::GapProbe probe;
        QTimer::singleShot(20, change);
        QTest::qWait(300);
        return std::pair{probe.maximum(), probe.ownMaximum()};
    };
    double select = 0, selectOwn = 0, resize = 0, resizeOwn = 0;
    int width = 1280;
    for (auto _ : state) {
        // Selecting away from the work and back: a view may pay for the
        // rows it leaves as well as for the rows it shows.
        for (const QString& work : {other, target}) {
            const auto [gap, own] = stall([&] { model.selectWork(work); });
            select = std::max(select, gap);
            selectOwn = std::max(selectOwn, own);
        }
        if (model.items().size() != 2) state.SkipWithError("the work was not selected");
        width = width == 1280 ? 1100 : 1280;
        const auto [resized, resizedOwn] = stall([&] { view.resize(width, 760); });
        resize = std::max(resize, resized);
        resizeOwn = std::max(resizeOwn, resizedOwn);
    }
    state.counters["select_work_max_gap_ms"] = select;
    state.counters["select_work_own_gap_ms"] = selectOwn;
    state.counters["resize_max_gap_ms"] = resize;
    state.counters["resize_own_gap_ms"] = resizeOwn;
}
BENCHMARK(BM_LibraryLongNotes)->Arg(1024)->Arg(1 << 20)->Iterations(5)->Unit(benchmark::kMillisecond);

// The library window searching 1,000 notes ("회의"): a note typed elsewhere
// leaves the hits and comes back, and the search is asked again after each
// change (as when the window's search is cleared and typed anew). The
// longest stall of the GUI thread (gap probe) from asking to the new hits
// shown.
void BM_SearchAskedAgainAfterATypedNote(benchmark::State& state) {
    bench::BenchNotebook notebook;
    NotebookModel& model = *notebook.model;
    bench::fillNoteLibrary(model, 20, 50);
    LibraryView view(model);
    view.resize(1280, 800);
    view.show();
    model.setSearchQuery(QStringLiteral("회의"));
    QTest::qWait(1000);
    if (model.searchResults().size() < 200) state.SkipWithError("the search found too little");
    // A hit among the first shown, in its work.
    const quillstone::SearchHit hit = model.searchResults()[25];
    model.selectWork(hit.item.workID);
    QTest::qWait(500);
    const QString edited = hit.item.id;
    const QString original = model.note(edited);
    double longest = 0, longestOwn = 0;
    for (auto _ : state) {
        for (const QString& note : {QStringLiteral("안녕하세요 반갑습니다"), original}) {
            model.updateNote(edited, note);
            QTest::qWait(400);
            bench::GapProbe probe;
            model.setSearchQuery(QString());
            model.setSearchQuery(QStringLiteral("회의"));
            const auto shown = [&] {
                const bool listed = std::any_of(model.searchResults().begin(), model.searchResults().end(),
                                                [&](const quillstone::SearchHit& hit) { return hit.item.id == edited; });
                return listed == (note == original);
            };
            QTest::qWait(100);
            (void)QTest::qWaitFor(shown, 5000);
            QTest::qWait(400);
            if (!shown()) state.SkipWithError("the hits did not follow the note");
            longest = std::max(longest, probe.maximum());
            longestOwn = std::max(longestOwn, probe.ownMaximum());
        }
    }
    state.counters["max_gap_ms"] = longest;
    state.counters["own_gap_ms"] = longestOwn;
}
BENCHMARK(BM_SearchAskedAgainAfterATypedNote)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
