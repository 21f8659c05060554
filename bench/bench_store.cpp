// Library search over large libraries, the note edit of every keystroke, and
// the folding and storing of long notes.
//
// Fixture libraries are files built once per size: items with 200-character
// notes and 2,000-character recognised texts of mixed Korean and English, 100
// items per work. Roughly one item in three carries the searched words (a Latin
// word and a two-syllable Korean one) in its recognised text and one in twenty
// in its note.
#include "store/notebook_store.h"
#include "util/identifiers.h"
#include "util/text.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace quillstone;

namespace {

constexpr int kItemsPerWork = 100;
const QString kQuery = QStringLiteral("Invoice");
const QString kKoreanQuery = QStringLiteral("영수");

const QStringList& words() {
    static const QStringList list = {
        "캡처", "화면", "설정", "저장", "프로젝트", "작업", "메모", "확인", "오류", "업데이트", "사용자", "서버",
        "window", "error", "release", "build", "status", "request", "token", "Linear", "issue", "review",
        "배포", "로그", "결과", "데이터", "검색", "Report", "Café", "naïve", "résumé", "번역", "문서", "회의"};
    return list;
}

QString randomText(QRandomGenerator& random, int length, bool withQuery) {
    QString text;
    const int insertAt = withQuery ? static_cast<int>(random.bounded(length - 20)) : -1;
    while (text.size() < length) {
        if (insertAt >= 0 && text.size() >= insertAt && !text.contains(kQuery)) text += kQuery + ' ' + kKoreanQuery + ' ';
        text += words().at(static_cast<int>(random.bounded(words().size())));
        text += random.bounded(8) == 0 ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
    return text.left(length);
}

struct Library {
    QTemporaryDir dir;
    std::unique_ptr<NotebookStore> store;
    std::vector<QString> itemIDs;
};

// Builds a library file of `count` items (once per size, variant and process).
Library& library(int count, int variant = 0) {
    static std::map<std::pair<int, int>, std::unique_ptr<Library>> libraries;
    auto& slot = libraries[{count, variant}];
    if (slot) return *slot;
    slot = std::make_unique<Library>();
    Library& lib = *slot;
    db::OpenOptions options;
    options.writeAheadLog = variant == 1;
    lib.store = std::make_unique<NotebookStore>(lib.dir.filePath("notebook.sqlite"), options);

    QRandomGenerator random(20261212u + static_cast<quint32>(count));
    // A pool of recognised texts, folded once, shared by the items.
    struct Ocr {
        QString text;
        QString folded;
    };
    std::vector<Ocr> pool;
    for (int i = 0; i < 600; ++i) {
        const QString text = randomText(random, 2000, i % 3 == 0);
        pool.push_back({text, NotebookStore::searchable(text)});
    }
    const Project project = lib.store->createProject(QStringLiteral("벤치마크"));
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    lib.store->database().write([&](db::Transaction& tx) {
        QString workID;
        for (int i = 0; i < count; ++i) {
            if (i % kItemsPerWork == 0) {
                workID = newIdentifier();
                const QString title = QStringLiteral("작업 %1 build").arg(i / kItemsPerWork);
                tx.execute("INSERT INTO works (id, projectID, title, createdAt, isTrashed, searchTitle) "
                           "VALUES (?, ?, ?, ?, 0, ?)",
                           workID, project.id, title, start.addSecs(i), NotebookStore::searchable(title));
            }
            const QString id = newIdentifier();
            const QString note = randomText(random, 200, i % 20 == 0);
            tx.execute("INSERT INTO items (id, workID, position, source, note, assetID, revision, isFinalized, "
                       "isTrashed, hasRedaction, searchText, restoredFromBackup) "
                       "VALUES (?, ?, ?, 'capture', ?, ?, 1, 0, 0, 0, ?, 0)",
                       id, workID, static_cast<std::int64_t>(i % kItemsPerWork), note, newIdentifier(),
                       NotebookStore::searchable(note));
            const Ocr& ocr = pool[static_cast<std::size_t>(i) % pool.size()];
            tx.execute("INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, "
                       "languagesJSON, engineRevision) VALUES (?, 'k', 'g', 'ready', ?, ?, '[\"ko\",\"en\"]', 1)",
                       id, ocr.text, ocr.folded);
            lib.itemIDs.push_back(id);
        }
    });
    return lib;
}

// The search as one statement doing every test for every item, sorted, with
// LIMIT and OFFSET (the reference the store's search must equal), and the
// store's previous search, which tested the listed candidates one by one.
QStringList singleStatementSearch(NotebookStore& store, const QString& query, std::int64_t limit,
                                  std::int64_t offset) {
    const QString q = NotebookStore::searchable(query);
    return store.database().read([&](db::Transaction& db) {
        db::Statement s = db.prepare(
            "SELECT i.id FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
            "WHERE w.isTrashed = 0 AND i.isTrashed = 0\n"
            "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
            "AND (instr(i.searchText, ?1) > 0 OR instr(w.searchTitle, ?1) > 0 OR EXISTS (SELECT 1 FROM ocr_results o\n"
            "WHERE o.itemID=i.id AND o.state='ready' AND instr(o.searchText, ?1) > 0))\n"
            "ORDER BY w.createdAt DESC, i.position, i.id LIMIT ?2 OFFSET ?3");
        s.bindAll(q, limit, offset);
        QStringList ids;
        while (s.step()) ids << s.text(0);
        return ids;
    });
}

QStringList previousSearch(NotebookStore& store, const QString& query, std::int64_t limit, std::int64_t offset) {
    const QString q = NotebookStore::searchable(query);
    return store.database().read([&](db::Transaction& db) {
        QStringList candidates;
        {
            db::Statement s = db.prepare(
                "SELECT i.id FROM items i JOIN works w ON w.id = i.workID JOIN projects p ON p.id=w.projectID\n"
                "WHERE w.isTrashed = 0 AND i.isTrashed = 0\n"
                "AND NOT EXISTS (SELECT 1 FROM project_trash t WHERE t.projectID=p.id)\n"
                "ORDER BY w.createdAt DESC, i.position, i.id");
            while (s.step()) candidates << s.text(0);
        }
        QStringList page;
        std::int64_t skipped = 0;
        for (const QString& id : candidates) {
            db::Statement s = db.prepare(
                "SELECT 1 FROM items i JOIN works w ON w.id = i.workID WHERE i.id=?\n"
                "AND (instr(i.searchText, ?) > 0 OR instr(w.searchTitle, ?) > 0\n"
                "OR EXISTS (SELECT 1 FROM ocr_results o WHERE o.itemID=i.id AND o.state='ready' AND instr(o.searchText, ?) "
                "> 0))");
            s.bindAll(id, q, q, q);
            if (!s.step()) continue;
            if (skipped++ < offset) continue;
            page << id;
            if (page.size() >= limit) break;
        }
        // The hits were then read one by one, as the store still does.
        for (const QString& id : page) {
            db::Statement s = db.prepare("SELECT i.*, w.title FROM items i JOIN works w ON w.id = i.workID WHERE i.id=?");
            s.bindAll(id);
            if (s.step()) benchmark::DoNotOptimize(s.text(0));
        }
        return page;
    });
}

double millisSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// This thread's processor time: steadier than the wall clock on a busy machine.
double threadMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Any write makes what the store remembers of earlier searches stale.
void touch(NotebookStore& store) {
    store.database().write([](db::Transaction& tx) { tx.execute("UPDATE projects SET name = name"); });
}

QStringList pageIDs(const std::vector<SearchHit>& hits) {
    QStringList ids;
    for (const SearchHit& hit : hits) ids << hit.item.id;
    return ids;
}

// The pages before `offset`, as a person scrolling (or a refresh of the loaded
// hits) asks for them.
void pageUpTo(NotebookStore& store, const QString& query, std::int64_t offset) {
    for (std::int64_t at = 0; at < offset; at += 200)
        benchmark::DoNotOptimize(store.searchItems(std::nullopt, query, std::nullopt, std::nullopt, 200, at).size());
}

// query 0: "Invoice"; 1: the two-syllable Korean word. Each iteration, with
// the library just written to:
// - the page at `offset` reached by paging (the pages before it read first,
//   untimed): the benchmark's time and "ms";
// - the same page asked for at once ("cold_ms");
// - the previous search ("previous_ms").
void BM_SearchItems(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::int64_t offset = state.range(1);
    const QString query = state.range(2) == 0 ? kQuery : kKoreanQuery;
    NotebookStore& store = *library(count).store;
    const QStringList expected = singleStatementSearch(store, query, 200, offset);
    touch(store);
    const QStringList cold = pageIDs(store.searchItems(std::nullopt, query, std::nullopt, std::nullopt, 200, offset));
    touch(store);
    pageUpTo(store, query, offset);
    const QStringList paged = pageIDs(store.searchItems(std::nullopt, query, std::nullopt, std::nullopt, 200, offset));
    if (cold != expected || paged != expected || previousSearch(store, query, 200, offset) != expected) {
        state.SkipWithError("the search differs from the single statement");
        return;
    }
    std::vector<double> current, coldMillis, previous, currentCPU, previousCPU;
    for (auto _ : state) {
        touch(store);
        pageUpTo(store, query, offset);
        auto begin = std::chrono::steady_clock::now();
        double cpu = threadMillis();
        const std::vector<SearchHit> page =
            store.searchItems(std::nullopt, query, std::nullopt, std::nullopt, 200, offset);
        benchmark::DoNotOptimize(page.data());
        current.push_back(millisSince(begin));
        currentCPU.push_back(threadMillis() - cpu);
        state.SetIterationTime(current.back() / 1000);
        touch(store);
        begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            store.searchItems(std::nullopt, query, std::nullopt, std::nullopt, 200, offset).data());
        coldMillis.push_back(millisSince(begin));
        begin = std::chrono::steady_clock::now();
        cpu = threadMillis();
        benchmark::DoNotOptimize(previousSearch(store, query, 200, offset).size());
        previous.push_back(millisSince(begin));
        previousCPU.push_back(threadMillis() - cpu);
    }
    state.counters["hits"] = static_cast<double>(expected.size());
    state.counters["ms"] = medianOf(current);
    state.counters["cold_ms"] = medianOf(coldMillis);
    state.counters["previous_ms"] = medianOf(previous);
    state.counters["ratio"] = medianOf(previous) > 0 ? medianOf(current) / medianOf(previous) : 0;
    state.counters["cpu_ms"] = medianOf(currentCPU);
    state.counters["previous_cpu_ms"] = medianOf(previousCPU);
}
BENCHMARK(BM_SearchItems)
    ->ArgNames({"items", "offset", "query"})
    ->Args({20000, 0, 0})
    ->Args({20000, 0, 1})
    ->Args({20000, 5000, 0})
    ->Args({20000, 5000, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 5000, 0})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// wal 0: SQLite's default rollback journal; wal 1: the library opened with
// write-ahead logging. Both keep SQLite's default synchronous setting.
void BM_UpdateNote(benchmark::State& state) {
    Library& lib = library(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QRandomGenerator random(7);
    std::vector<double> millis;
    std::int64_t n = 0;
    for (auto _ : state) {
        const QString& id = lib.itemIDs[random.bounded(static_cast<quint32>(lib.itemIDs.size()))];
        const QString note = QStringLiteral("편집 %1 ").arg(++n) + QString(180, QChar(0xD55C));
        const auto begin = std::chrono::steady_clock::now();
        lib.store->updateNote(id, note);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        state.counters["p50_ms"] = millis[millis.size() / 2];
        state.counters["p90_ms"] = millis[millis.size() * 9 / 10];
    }
}
BENCHMARK(BM_UpdateNote)
    ->ArgNames({"items", "wal"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// Long notes: Hangul syllables with a space now and then (kind 0), Latin
// letters each carrying one or two combining marks (kind 1), or one letter
// under a single run of combining marks of two classes, in no order (kind 2,
// a pasted "glitch" text); `length` UTF-16 units. The first two decompose at
// almost every character; the last has no place where it could be cut.
QString longNote(int kind, qsizetype length, int variant = 0) {
    QRandomGenerator random(static_cast<quint32>(kind * 1000 + variant));
    QString text;
    text.reserve(length + 3);
    while (text.size() < length) {
        if (kind == 0) {
            text += random.bounded(12) == 0 ? QChar(' ') : QChar(char16_t(0xAC00 + random.bounded(11172)));
        } else if (kind == 2) {
            // Acute (class 230) and dot below (class 220) in random order:
            // sorting them by exchanging neighbours takes the square.
            text += text.isEmpty() ? QChar('a') : QChar(char16_t(random.bounded(2) ? 0x0301 : 0x0323));
        } else {
            text += QChar(char16_t('a' + random.bounded(26)));
            text += QChar(char16_t(0x0300 + random.bounded(0x20)));
            if (random.bounded(3) == 0) text += QChar(char16_t(0x0323));
        }
    }
    text.truncate(length);
    return text;
}

void noteArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "chars"});
    for (int kind : {0, 1})
        for (int chars : {64 << 10, 256 << 10, 1 << 20}) b->Args({kind, chars});
    // 250 KiB of combining marks (two UTF-8 bytes each) under one letter.
    b->Args({2, 128000});
}

void BM_SearchFoldLongNote(benchmark::State& state) {
    const QString note = longNote(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(searchFold(note).size());
    state.SetItemsProcessed(state.iterations() * note.size());
}
BENCHMARK(BM_SearchFoldLongNote)->Apply(noteArgs)->Unit(benchmark::kMillisecond);

// The plain encoding of the same text, for scale.
void BM_ToUtf8LongNote(benchmark::State& state) {
    const QString note = longNote(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(note.toUtf8().size());
    state.SetItemsProcessed(state.iterations() * note.size());
}
BENCHMARK(BM_ToUtf8LongNote)->Apply(noteArgs)->Unit(benchmark::kMillisecond);

// Qt's normalisation of the whole text at once, as folding did before; only
// the smallest size (its time grows with the square of the length).
void BM_WholeTextNormalizationLongNote(benchmark::State& state) {
    const QString note = longNote(static_cast<int>(state.range(0)), state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(note.normalized(QString::NormalizationForm_D).size());
}
BENCHMARK(BM_WholeTextNormalizationLongNote)
    ->ArgNames({"kind", "chars"})
    ->Args({0, 64 << 10})
    ->Args({1, 64 << 10})
    ->Args({2, 16 << 10})
    ->Unit(benchmark::kMillisecond);

// updateNote of a long note in a library file: each edit changes the text, so
// it is compared, folded and written every time.
void BM_UpdateLongNote(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const QString texts[2] = {longNote(kind, state.range(1), 1), longNote(kind, state.range(1), 2)};
    QTemporaryDir dir;
    NotebookStore store(dir.filePath("notebook.sqlite"));
    const Project project = store.createProject(QStringLiteral("벤치마크"));
    const Work work = store.createWork(project.id, QStringLiteral("긴 메모"));
    const QString id = store.addItem(work.id, SourceKind::note, texts[0], std::nullopt).id;
    std::int64_t n = 0;
    for (auto _ : state) store.updateNote(id, texts[++n % 2]);
    state.SetItemsProcessed(state.iterations() * texts[0].size());
}
BENCHMARK(BM_UpdateLongNote)->Apply(noteArgs)->Unit(benchmark::kMillisecond);

// addItem of a long note (folded once, inside the write).
void BM_AddLongNote(benchmark::State& state) {
    const QString note = longNote(static_cast<int>(state.range(0)), state.range(1));
    QTemporaryDir dir;
    NotebookStore store(dir.filePath("notebook.sqlite"));
    const Project project = store.createProject(QStringLiteral("벤치마크"));
    const Work work = store.createWork(project.id, QStringLiteral("긴 메모"));
    for (auto _ : state) store.addItem(work.id, SourceKind::note, note, std::nullopt);
    state.SetItemsProcessed(state.iterations() * note.size());
}
BENCHMARK(BM_AddLongNote)->Apply(noteArgs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
