// The library window on a 500-item work: the first paint of the detail column
// with previews pending, and a search page of 200 hits from the model's
// publication to the end of the detail column's first paint, beside the
// store's own searchItems for the same page; then the next page appended.
#include "model/notebook_model.h"
#include "notebook_fakes.h"
#include "store/notebook_store.h"
#include "store/record_mapping.h"
#include "util/identifiers.h"
#include "views/library/library_columns.h"
#include "views/library/library_view.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace glimmerpad;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

struct Library {
    QTemporaryDir temp;
    std::unique_ptr<NotebookModel> model;

    Library() {
        NotebookServices services;
        services.directoryOverride = QDir(temp.path()).filePath(QStringLiteral("data"));
        services.arguments = {QStringLiteral("glimmerpad")};
        services.textRecognizer = std::make_shared<fakes::IdleRecognizer>();
        model = std::make_unique<NotebookModel>(std::move(services));
        quillstone::NotebookStore& store = *model->store();
        const QString workID = *model->selectedWorkID();
        store.database().write([&](quillstone::db::Transaction& tx) {
            for (int i = 0; i < 500; ++i) {
                quillstone::CaptureItem item;
                item.id = quillstone::newIdentifier();
                item.workID = workID;
                item.position = i;
                item.source = quillstone::SourceKind::note;
                item.note = QStringLiteral("결제 화면 회의 메모 %1 · 오류 문구와 버튼 위치 확인, 다음 주까지 수정").arg(i);
                item.searchText = quillstone::NotebookStore::searchable(item.note);
                quillstone::insertRecord(item, tx);
            }
        });
        model->load(*store.selection());
    }
};

void BM_LibraryDetail(benchmark::State& state) {
    Library library;
    NotebookModel& model = *library.model;
    double firstPaint = 0, searchPaint = 0, appendPaint = 0, storeSearch = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        LibraryView view(model);
        view.resize(1920, 1080);
        view.show();
        view.detailColumn()->grab();
        firstPaint = millisSince(begin);

        begin = Clock::now();
        model.setSearchQuery(QStringLiteral("회의"));
        view.detailColumn()->grab();
        searchPaint = millisSince(begin);

        begin = Clock::now();
        (void)model.store()->searchItems(model.selectedProjectID(), QStringLiteral("회의"), std::nullopt, std::nullopt,
                                          200, 0);
        storeSearch = millisSince(begin);

        begin = Clock::now();
        model.loadMoreSearch();
        view.detailColumn()->grab();
        appendPaint = millisSince(begin);
        model.clearSearch();
    }
    state.counters["first_paint_500_items_ms"] = firstPaint;
    state.counters["search_page_200_paint_ms"] = searchPaint;
    state.counters["store_searchItems_200_ms"] = storeSearch;
    state.counters["search_next_page_paint_ms"] = appendPaint;
    state.counters["search_paint_to_store_ratio"] = storeSearch > 0 ? searchPaint / storeSearch : 0;
}
BENCHMARK(BM_LibraryDetail)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
