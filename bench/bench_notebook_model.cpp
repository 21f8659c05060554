// The notebook model against the bare core calls it wraps: start-up over an
// empty data root and over a library of 20,000 items, the first search page,
// the note autosave of every keystroke, the work-list orderings, selecting and
// jumping between works and projects, and trashing a large project.
//
// Each benchmark measures the model and the bare calls in the same iterations
// (alternating) and reports both and their ratio as counters; the benchmark's
// own time is the model's.
//
// The large library: 20 projects of 50 works of 20 items (20,000 items); one
// item in twenty is a small stored capture (1,000), the others notes; 200-
// character notes and 2,000-character recognised texts of mixed Korean and
// English. Built once per run.
#include "model/notebook/notebook_model.h"
#include "notebook_fakes.h"
#include "support/gap_probe.h"
#include "recognition/text_recognizing.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "store/notebook_store.h"
#include "util/fs.h"
#include "util/identifiers.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace quillstone;
using glimmerpad::NotebookModel;
using glimmerpad::NotebookServices;
using Clock = std::chrono::steady_clock;

namespace {

const QString kQuery = QStringLiteral("Invoice");

double millisSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double median(const std::vector<double>& values) { return percentile(values, 0.5); }

// This thread's processor time.
double threadMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class IdleRecognizer : public TextRecognizing {
public:
    QStringList supportedLanguages() override { return {QStringLiteral("ko-KR")}; }
    OCRRecognition recognize(const QByteArray&, const QStringList& languages, std::stop_token) override {
        return {QString(), languages, 1};
    }
};

NotebookServices services(const QString& root) {
    NotebookServices s;
    s.directoryOverride = root;
    s.arguments = {QStringLiteral("glimmerpad")};
    s.textRecognizer = std::make_shared<IdleRecognizer>();
    return s;
}

QString randomText(QRandomGenerator& random, int length, bool withQuery) {
    static const QStringList words = {"캡처", "화면", "설정", "저장", "프로젝트", "작업", "메모", "확인", "오류",
                                      "window", "error", "release", "build", "status", "request", "Linear",
                                      "배포", "로그", "결과", "데이터", "검색", "Report", "Café", "번역", "회의"};
    QString text;
    if (withQuery) text += kQuery + ' ';
    while (text.size() < length) {
        text += words.at(static_cast<int>(random.bounded(words.size())));
        text += random.bounded(8) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return text.left(length);
}

QByteArray smallPng(int seed) {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The large library, built once: its data root holds the default library.
struct LargeLibrary {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QStringList noteItems;  // of the selected work
};

LargeLibrary& largeLibrary() {
    static std::unique_ptr<LargeLibrary> built;
    if (built) return *built;
    built = std::make_unique<LargeLibrary>();
    NotebookStore store(QDir(built->root()).filePath("notebook.sqlite"));
    CaptureStorage storage(QDir(built->root()).filePath("assets"), store);
    CaptureJournal journal(store);
    QRandomGenerator random(20261212u);
    std::vector<std::pair<QString, QString>> pool;  // recognised text and its folded form
    for (int i = 0; i < 600; ++i) {
        const QString text = randomText(random, 2000, i % 3 == 0);
        pool.emplace_back(text, NotebookStore::searchable(text));
    }
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    std::vector<QString> captureWorks;
    int itemNumber = 0;
    for (int p = 0; p < 20; ++p) {
        const Project project = store.createProject(QStringLiteral("프로젝트 %1").arg(p + 1));
        store.database().write([&](db::Transaction& tx) {
            for (int w = 0; w < 50; ++w) {
                const QString workID = newIdentifier();
                const QString title = QStringLiteral("작업 %1 build").arg(p * 50 + w);
                tx.execute("INSERT INTO works (id, projectID, title, createdAt, isTrashed, searchTitle) "
                           "VALUES (?, ?, ?, ?, 0, ?)",
                           workID, project.id, title, start.addSecs(p * 50 + w), NotebookStore::searchable(title));
                captureWorks.push_back(workID);
                for (int i = 0; i < 19; ++i, ++itemNumber) {
                    const QString id = newIdentifier();
                    const QString note = randomText(random, 200, itemNumber % 20 == 0);
                    tx.execute("INSERT INTO items (id, workID, position, source, note, revision, isFinalized, "
                               "isTrashed, hasRedaction, searchText, restoredFromBackup) "
                               "VALUES (?, ?, ?, 'note', ?, 1, 0, 0, 0, ?, 0)",
                               id, workID, static_cast<std::int64_t>(i), note, NotebookStore::searchable(note));
                    const auto& ocr = pool[static_cast<std::size_t>(itemNumber) % pool.size()];
                    tx.execute("INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, "
                               "languagesJSON, engineRevision) VALUES (?, 'k', 'g', 'ready', ?, ?, '[\"ko\"]', 1)",
                               id, ocr.first, ocr.second);
                }
            }
        });
    }
    // The twentieth item of every work is a stored capture.
    for (std::size_t w = 0; w < captureWorks.size(); ++w)
        storage.save(smallPng(static_cast<int>(w)), journal.beginCapture(captureWorks[w]));
    store.selectWork(captureWorks.front());
    for (const CaptureItem& item : store.items(captureWorks.front())) {
        if (item.source == SourceKind::note) built->noteItems << item.id;
    }
    return *built;
}

void reportRatio(benchmark::State& state, const std::vector<double>& model, const std::vector<double>& bare) {
    state.counters["model_ms"] = median(model);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(bare) > 0 ? median(model) / median(bare) : 0;
    // The fastest runs of each, less disturbed by other work on the machine.
    const double fastestModel = *std::min_element(model.begin(), model.end());
    const double fastestBare = *std::min_element(bare.begin(), bare.end());
    state.counters["ratio_fastest"] = fastestBare > 0 ? fastestModel / fastestBare : 0;
}

void BM_EmptyStartup(benchmark::State& state) {
    std::vector<double> model, bare;
    for (auto _ : state) {
        QTemporaryDir a, b;
        const QString bareRoot = QDir(a.path()).filePath("Glimmerpad");
        auto begin = Clock::now();
        {
            makeDirectories(bareRoot);
            NotebookStore store(QDir(bareRoot).filePath("notebook.sqlite"));
            CaptureStorage storage(QDir(bareRoot).filePath("assets"), store);
            storage.recover();
            const Project project = store.createProject(QStringLiteral("개인"));
            benchmark::DoNotOptimize(store.selectProject(project.id, std::nullopt, false));
        }
        bare.push_back(millisSince(begin));
        begin = Clock::now();
        {
            NotebookModel opened(services(QDir(b.path()).filePath("Glimmerpad")));
            benchmark::DoNotOptimize(opened.selectedWorkID());
        }
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    reportRatio(state, model, bare);
}
BENCHMARK(BM_EmptyStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_LibraryStartup(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    std::vector<double> model, bare;
    for (auto _ : state) {
        auto begin = Clock::now();
        {
            LibraryLocations locations(lib.root());
            const QString directory = locations.directory(locations.selectedID());
            NotebookStore store(QDir(directory).filePath("notebook.sqlite"));
            CaptureStorage storage(QDir(directory).filePath("assets"), store);
            storage.recover();
            store.recoverInterruptedTransfers();
            const Selection selection = *store.selection();
            benchmark::DoNotOptimize(store.items(selection.workID));
        }
        bare.push_back(millisSince(begin));
        begin = Clock::now();
        {
            NotebookModel opened(services(lib.root()));
            if (opened.errorMessage()) state.SkipWithError(opened.errorMessage()->toStdString().c_str());
            benchmark::DoNotOptimize(opened.items());
        }
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    reportRatio(state, model, bare);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LibraryStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Start-up of a library whose trash holds long notes (20 notes of a million
// Hangul syllables each, 60 MB of text) beside one short one in the work
// shown: the model opens without reading the trash. The reference is the same
// library with an empty trash, opened the same way in each iteration
// (`ratio`: start with the trash over start without it). Then the trash shown
// and read in the background, holding the start of each note only. Peak
// resident memory of the whole run.
void BM_StartupWithLargeTrash(benchmark::State& state) {
    QTemporaryDir temp;
    const QString root = QDir(temp.path()).filePath(QStringLiteral("Glimmerpad"));
    const QString emptyTrashRoot = QDir(temp.path()).filePath(QStringLiteral("EmptyTrash"));
    for (const QString& made : {root, emptyTrashRoot}) {
        NotebookModel model(services(made));
        NotebookStore& store = *model.store();
        const QString work = *model.selectedWorkID();
        if (made == root) {
            const QString note(1'000'000, QChar(0xD55C));
            for (int i = 0; i < 20; ++i) {
                const CaptureItem item = store.addItem(work, SourceKind::note, note, std::nullopt);
                store.trashItem(item.id);
            }
        }
        store.addItem(work, SourceKind::note, QStringLiteral("남은 메모"), std::nullopt);
    }
    std::vector<double> starts, reads, references;
    for (auto _ : state) {
        auto begin = Clock::now();
        {
            NotebookModel reference(services(emptyTrashRoot));
            if (reference.items().size() != 1) state.SkipWithError("the reference work was not shown");
        }
        references.push_back(millisSince(begin));
        begin = Clock::now();
        NotebookModel opened(services(root));
        const double started = millisSince(begin);
        if (opened.items().size() != 1) state.SkipWithError("the work was not shown");
        begin = Clock::now();
        opened.setShowingTrash(true);
        QEventLoop loop;
        while (opened.readingTrash()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
        reads.push_back(millisSince(begin));
        if (opened.trashedItems().size() != 20) state.SkipWithError("the trash was not read");
        starts.push_back(started);
        state.SetIterationTime(started / 1000);
    }
    state.counters["start_ms"] = median(starts);
    state.counters["start_empty_trash_ms"] = median(references);
    state.counters["ratio"] = median(references) > 0 ? median(starts) / median(references) : 0;
    state.counters["trash_read_ms"] = median(reads);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_StartupWithLargeTrash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FirstSearchPage(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    NotebookModel opened(services(lib.root()));
    opened.setSearchScope(glimmerpad::SearchScope::allProjects);
    NotebookStore& store = *opened.store();
    std::vector<double> model, bare;
    for (auto _ : state) {
        auto begin = Clock::now();
        benchmark::DoNotOptimize(store.searchItems(std::nullopt, kQuery, std::nullopt, std::nullopt, 200, 0));
        bare.push_back(millisSince(begin));
        begin = Clock::now();
        opened.setSearchQuery(kQuery);
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    state.counters["hits"] = static_cast<double>(opened.searchResults().size());
    reportRatio(state, model, bare);
}
BENCHMARK(BM_FirstSearchPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// search 0: no search; 1: a query active in all projects, refreshed after the
// saves (in the background, once they pause: not inside this loop).
void BM_AutosaveKeystroke(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    NotebookModel opened(services(lib.root()));
    NotebookStore& store = *opened.store();
    if (state.range(0) == 1) {
        opened.setSearchScope(glimmerpad::SearchScope::allProjects);
        opened.setSearchQuery(kQuery);
    }
    const QString modelItem = lib.noteItems.at(0);
    const QString bareItem = lib.noteItems.at(1);
    QString modelText = opened.note(modelItem);
    QString bareText = store.item(bareItem).note;
    std::vector<double> model, bare;
    for (auto _ : state) {
        bareText += QChar(0xAC00 + static_cast<int>(bare.size() % 100));
        auto begin = Clock::now();
        store.updateNote(bareItem, bareText);
        bare.push_back(millisSince(begin));
        modelText += QChar(0xAC00 + static_cast<int>(model.size() % 100));
        begin = Clock::now();
        opened.updateNote(modelItem, modelText);
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    if (opened.errorMessage()) state.SkipWithError(opened.errorMessage()->toStdString().c_str());
    state.counters["model_p50_ms"] = median(model);
    state.counters["model_p95_ms"] = percentile(model, 0.95);
    state.counters["bare_p50_ms"] = median(bare);
    state.counters["bare_p95_ms"] = percentile(bare, 0.95);
    state.counters["p50_over_bare_ms"] = median(model) - median(bare);
}
BENCHMARK(BM_AutosaveKeystroke)->ArgName("search")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// Typing into a note as a person does, with the event loop running: bursts
// of ten keys 60 ms apart, then 600 ms without a key (where a search active
// beside it is refreshed in the background). Bursts alternate between a query
// active in all projects with two pages of hits loaded and no search, so that
// both see the same load on the machine; 100 bursts (500 keystrokes of each)
// after one unmeasured burst of each, so that the 95th percentiles, and their
// "p95_ratio", hold from one repetition to the next on a busy machine;
// "own_p95_ratio" is the same of the keystrokes less the time the GUI thread
// waited for a processor in them (what the load adds).
// Keystroke to committed note for each
// (the commit's own flush to disk is in both), and the GUI thread's longest gap
// (5 ms probe) while the search refreshes: from the end of a burst to the end
// of its pause.
void BM_TypingBesideASearch(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    NotebookModel opened(services(lib.root()));
    opened.setSearchScope(glimmerpad::SearchScope::allProjects);
    // A loaded hit of the query (its note holds it): the refresh shows its new note.
    opened.setSearchQuery(kQuery);
    QString item;
    QString text;
    for (const SearchHit& hit : opened.searchResults()) {
        if (item.isEmpty() && hit.item.source == SourceKind::note && hit.item.note.contains(kQuery)) {
            item = hit.item.id;
            text = hit.item.note;
        }
    }
    if (item.isEmpty()) {
        state.SkipWithError("no note among the first hits");
        return;
    }
    const auto wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto showsTyped = [&] {
        return std::any_of(opened.searchResults().begin(), opened.searchResults().end(),
                           [&](const SearchHit& hit) { return hit.item.id == item && hit.item.note == text; });
    };
    std::vector<double> searching, plain;
    // Each keystroke less the time the GUI thread waited for a processor in
    // it: the keystroke's own cost, which the machine's load does not inflate.
    std::vector<double> searchingOwn, plainOwn;
    const bench::RunQueueClock runQueue;
    double refreshGap = 0, plainPauseGap = 0;
    // The GUI thread's own processor time in the pause: what the refresh adds
    // there, whatever the machine's load does to the gaps.
    double refreshCPU = 0, plainPauseCPU = 0;
    std::size_t shown = 0;
    int refreshes = 0;
    int typed = 0;
    // One burst and its pause; the burst's keystroke time in ms. The figures
    // are kept only when `measured`.
    const auto burst = [&](bool search, bool measured) {
        if (search) {
            opened.setSearchQuery(kQuery);
            opened.loadMoreSearch();
            shown = opened.searchResults().size();
        } else {
            opened.setSearchQuery(QString());
        }
        std::vector<double>& keystrokes = search ? searching : plain;
        double total = 0;
        for (int key = 0; key < 10; ++key) {
            text += QChar(0xAC00 + typed++ % 100);
            const double waitedBefore = runQueue.waitedMillis();
            const auto begin = Clock::now();
            opened.updateNote(item, text);
            const double took = millisSince(begin);
            if (measured) {
                keystrokes.push_back(took);
                (search ? searchingOwn : plainOwn).push_back(std::max(0.0, took - (runQueue.waitedMillis() - waitedBefore)));
            }
            total += took;
            wait(60);
        }
        {
            bench::GapProbe probe;
            const double cpu = threadMillis();
            wait(600);
            if (measured) {
                double& gap = search ? refreshGap : plainPauseGap;
                gap = std::max(gap, probe.maximum());
                double& spent = search ? refreshCPU : plainPauseCPU;
                spent = std::max(spent, threadMillis() - cpu);
            }
        }
        if (measured && search && showsTyped()) ++refreshes;
        return total;
    };
    // A burst of each first, unmeasured: the first keystrokes after the
    // library was opened pay for its warming caches.
    burst(true, false);
    burst(false, false);
    bool search = false;
    for (auto _ : state) {
        search = !search;
        state.SetIterationTime(burst(search, true) / 1000);
        if (search && opened.searchResults().size() != shown) {
            const std::string why = "the loaded hits changed: " + std::to_string(shown) + " to " +
                                    std::to_string(opened.searchResults().size());
            state.SkipWithError(why.c_str());
        }
    }
    if (opened.errorMessage()) state.SkipWithError(opened.errorMessage()->toStdString().c_str());
    state.counters["search_p50_ms"] = median(searching);
    state.counters["search_p95_ms"] = percentile(searching, 0.95);
    state.counters["plain_p50_ms"] = median(plain);
    state.counters["plain_p95_ms"] = percentile(plain, 0.95);
    state.counters["p95_ratio"] = percentile(plain, 0.95) > 0 ? percentile(searching, 0.95) / percentile(plain, 0.95) : 0;
    state.counters["search_own_p95_ms"] = percentile(searchingOwn, 0.95);
    state.counters["plain_own_p95_ms"] = percentile(plainOwn, 0.95);
    state.counters["own_p95_ratio"] =
        percentile(plainOwn, 0.95) > 0 ? percentile(searchingOwn, 0.95) / percentile(plainOwn, 0.95) : 0;
    state.counters["refresh_gap_ms"] = refreshGap;
    state.counters["plain_pause_gap_ms"] = plainPauseGap;
    state.counters["refresh_gui_cpu_ms"] = refreshCPU;
    state.counters["plain_pause_gui_cpu_ms"] = plainPauseCPU;
    state.counters["hits"] = static_cast<double>(shown);
    state.counters["refreshed_bursts"] = refreshes;
}
BENCHMARK(BM_TypingBesideASearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// One project of 1,000 works, half pinned, titles numbered in Hangul and Latin.
struct WorkList {
    QTemporaryDir dir;
    std::unique_ptr<NotebookModel> model;
};

WorkList& workList() {
    static std::unique_ptr<WorkList> built;
    if (built) return *built;
    built = std::make_unique<WorkList>();
    {
        NotebookStore store(QDir(built->dir.path()).filePath("notebook.sqlite"));
        const Project project = store.createProject(QStringLiteral("작업 목록"));
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-100);
        QRandomGenerator random(5);
        store.database().write([&](db::Transaction& tx) {
            for (int w = 0; w < 1000; ++w) {
                const QString title = (w % 2 ? QStringLiteral("Report %1") : QStringLiteral("회의록 %1"))
                                          .arg(random.bounded(2000));
                const QString id = newIdentifier();
                tx.execute("INSERT INTO works (id, projectID, title, createdAt, isTrashed, searchTitle) "
                           "VALUES (?, ?, ?, ?, 0, ?)",
                           id, project.id, title, start.addSecs(w * 60), NotebookStore::searchable(title));
                tx.execute("UPDATE work_details SET isPinned=?, modifiedAt=? WHERE workID=?",
                           static_cast<std::int64_t>(w % 2), start.addSecs(static_cast<int>(random.bounded(86400))),
                           id);
            }
        });
        store.selectProject(project.id, std::nullopt, false);
    }
    built->model = std::make_unique<NotebookModel>(services(built->dir.path()));
    return *built;
}

void BM_DisplayedWorksByTitle(benchmark::State& state) {
    NotebookModel& model = *workList().model;
    model.setWorkSort(glimmerpad::WorkSort::title);
    QStringList titles;
    for (const Work& work : model.works()) titles << work.title;
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<double> ordered, plain;
    for (auto _ : state) {
        QStringList copy = titles;
        auto begin = Clock::now();
        std::sort(copy.begin(), copy.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        plain.push_back(millisSince(begin));
        begin = Clock::now();
        benchmark::DoNotOptimize(model.displayedWorks());
        const double took = millisSince(begin);
        ordered.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    state.counters["works"] = static_cast<double>(model.works().size());
    reportRatio(state, ordered, plain);
}
BENCHMARK(BM_DisplayedWorksByTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// 0 modified, 1 created, 2 recent works, 3 work matches of a search.
void BM_OtherOrderings(benchmark::State& state) {
    NotebookModel& model = *workList().model;
    const int which = static_cast<int>(state.range(0));
    model.setWorkSort(which == 0 ? glimmerpad::WorkSort::modified : glimmerpad::WorkSort::created);
    model.setSearchQuery(which == 3 ? QStringLiteral("회의록 1") : QString());
    std::size_t size = 0;
    for (auto _ : state) {
        if (which <= 1) size = model.displayedWorks().size();
        if (which == 2) size = model.recentWorks().size();
        if (which == 3) size = model.searchWorkMatches().size();
    }
    state.counters["entries"] = static_cast<double>(size);
}
BENCHMARK(BM_OtherOrderings)->ArgName("list")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Selecting another work of the selected project of the large library.
void BM_SelectWork(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    NotebookModel opened(services(lib.root()));
    const QString first = opened.works().at(0).id;
    const QString second = opened.works().at(1).id;
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        opened.selectWork(++turn % 2 ? second : first);
        state.SetIterationTime(millisSince(begin) / 1000);
    }
    if (opened.errorMessage()) state.SkipWithError(opened.errorMessage()->toStdString().c_str());
}
BENCHMARK(BM_SelectWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// Each jump against its bare store call followed by load(selection:), between
// two projects of the large library: 0 selectProject, 1 revealProject,
// 2 reveal of a hit, 3 openRecentWork.
void BM_Jump(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    NotebookModel opened(services(lib.root()));
    NotebookStore& store = *opened.store();
    const std::vector<Project> projects = store.projects();
    const std::array<QString, 2> projectIDs{projects.at(3).id, projects.at(7).id};
    std::array<QString, 2> workIDs, itemIDs;
    for (std::size_t i = 0; i < 2; ++i) {
        workIDs[i] = store.works(projectIDs[i]).at(2).id;
        itemIDs[i] = store.items(workIDs[i]).at(5).id;
    }
    const int which = static_cast<int>(state.range(0));
    const auto bareCall = [&](std::size_t i) {
        switch (which) {
        case 0:
        case 1: opened.load(store.selectProject(projectIDs[i], std::nullopt, false)); break;
        case 2: opened.load(store.selectItem(itemIDs[i])); break;
        default: store.selectWork(workIDs[i]); opened.load(*store.selection()); break;
        }
    };
    const auto modelCall = [&](std::size_t i) {
        switch (which) {
        case 0: opened.selectProject(projectIDs[i]); break;
        case 1: opened.revealProject(projectIDs[i]); break;
        case 2: {
            SearchHit hit;
            hit.item = store.item(itemIDs[i]);
            opened.reveal(hit);
            break;
        }
        default: opened.openRecentWork(workIDs[i]); break;
        }
    };
    std::vector<double> model, bare;
    std::size_t turn = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        bareCall(turn++ % 2);
        bare.push_back(millisSince(begin));
        begin = Clock::now();
        modelCall(turn++ % 2);
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    if (opened.errorMessage()) state.SkipWithError(opened.errorMessage()->toStdString().c_str());
    reportRatio(state, model, bare);
}
BENCHMARK(BM_Jump)->ArgName("jump")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A project of 50 works of 20 notes (1,000 items) in the large library.
QString addBigProject(NotebookStore& store, int number) {
    const Project project = store.createProject(QStringLiteral("휴지통 %1").arg(number));
    store.database().write([&](db::Transaction& tx) {
        for (int w = 0; w < 50; ++w) {
            const QString workID = newIdentifier();
            tx.execute("INSERT INTO works (id, projectID, title, createdAt, isTrashed, searchTitle) "
                       "VALUES (?, ?, ?, ?, 0, ?)",
                       workID, project.id, QStringLiteral("작업"), QDateTime::currentDateTimeUtc(),
                       NotebookStore::searchable(QStringLiteral("작업")));
            for (int i = 0; i < 20; ++i) {
                tx.execute("INSERT INTO items (id, workID, position, source, note, revision, isFinalized, "
                           "isTrashed, hasRedaction, searchText, restoredFromBackup) "
                           "VALUES (?, ?, ?, 'note', '메모', 1, 0, 0, 0, '메모', 0)",
                           newIdentifier(), workID, static_cast<std::int64_t>(i));
            }
        }
    });
    return project.id;
}

// trashProject of such a project with 50 pinned windows, and the bare store
// call on a twin project in the same iteration.
void BM_TrashProject(benchmark::State& state) {
    LargeLibrary& lib = largeLibrary();
    auto factory = std::make_shared<glimmerpad::fakes::FakeControllerFactory>();
    NotebookServices withPins = services(lib.root());
    withPins.controllers = factory;
    NotebookModel opened(withPins);
    NotebookStore& store = *opened.store();
    std::vector<double> model, bare;
    int number = 0;
    for (auto _ : state) {
        const QString twin = addBigProject(store, ++number);
        const QString trashed = addBigProject(store, ++number);
        QStringList pinned;
        for (const Work& work : store.works(trashed)) {
            if (pinned.size() < 50) pinned << store.items(work.id).front().id;
        }
        factory->pins->pinned = pinned;
        opened.load(*store.selection());
        auto begin = Clock::now();
        benchmark::DoNotOptimize(store.trashProject(twin));
        bare.push_back(millisSince(begin));
        begin = Clock::now();
        if (!opened.trashProject(trashed)) state.SkipWithError("trashProject failed");
        const double took = millisSince(begin);
        model.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    reportRatio(state, model, bare);
    state.counters["store_share"] = median(model) > 0 ? median(bare) / median(model) : 0;
}
BENCHMARK(BM_TrashProject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
