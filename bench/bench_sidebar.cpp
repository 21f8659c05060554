// The quick-note sidebar under typing: a library of 10,000 items (20 works of
// 500), the sidebar on one 500-item work with the detail page open, and 1,000
// one-syllable commits into the focused note editor. Each commit is timed from
// sending the input-method event to its return, which covers the save, the
// model's publication and every view's reaction. Beside it, the bare
// NotebookStore::updateNote of the same texts on another item, alternating,
// and the first paint of the 500-row stack.
#include "support/note_library.h"

#include "model/notebook/notebook_model.h"
#include "store/notebook_store.h"
#include "util/line_breaks.h"
#include "views/common/capture_note_editor.h"
#include "views/common/capture_note_text_view.h"
#include "views/common/focused_note_commit.h"
#include "views/sidebar/capture_detail_page.h"
#include "views/sidebar/quick_note_view.h"
#include "views/sidebar/sidebar_header.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

using namespace glimmerpad;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_SidebarCommit(benchmark::State& state) {
    // 20 works of 500 notes, the first one shown.
    bench::BenchNotebook library(std::make_shared<FocusedNoteCommit>());
    NotebookModel& model = *library.model;
    bench::fillNoteLibrary(model, 20, 500);
    bench::SidebarParts parts;

    // The first paint of the list of 500 rows.
    const auto paintStart = Clock::now();
    QuickNoteView view(model, parts.preferences, parts.cache, {});
    view.resize(400, 740);
    view.show();
    view.grab();
    const double firstPaint = millisSince(paintStart);

    const QString editedID = model.items()[250].id;
    const QString bareID = model.items()[251].id;
    view.openDetail(editedID);
    QApplication::setActiveWindow(&view);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    CaptureNoteTextView* editor = view.detailPage()->editor()->textView();
    editor->setFocus();
    QCoreApplication::processEvents();

    std::vector<double> commits;
    std::vector<double> bare;
    QString bareText;
    for (auto _ : state) {
        commits.clear();
        bare.clear();
        for (int i = 0; i < 1000; ++i) {
            QInputMethodEvent preedit(QStringLiteral("가"), {});
            QCoreApplication::sendEvent(editor, &preedit);
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("가"));
            const auto begin = Clock::now();
            QCoreApplication::sendEvent(editor, &commit);
            commits.push_back(millisSince(begin));

            bareText += QStringLiteral("가");
            const auto storeBegin = Clock::now();
            model.store()->updateNote(bareID, bareText);
            bare.push_back(millisSince(storeBegin));
        }
    }
    // The note's save runs on the note writer's thread: the last one may still be under way.
    for (int i = 0; i < 1000 && !model.editorDrafts().isEmpty(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (model.store()->item(editedID).note.size() < 1000) state.SkipWithError("the commits were not saved");
    const double p95 = percentile(commits, 0.95);
    const double storeP95 = percentile(bare, 0.95);
    state.counters["commit_p95_ms"] = p95;
    state.counters["commit_p50_ms"] = percentile(commits, 0.5);
    state.counters["store_updateNote_p95_ms"] = storeP95;
    state.counters["commit_to_store_p95_ratio"] = storeP95 > 0 ? p95 / storeP95 : 0;
    state.counters["first_paint_500_rows_ms"] = firstPaint;
}
BENCHMARK(BM_SidebarCommit)->Iterations(1)->Unit(benchmark::kMillisecond);

// The sidebar over a project and a work named as long as the store keeps in
// UTF-16 units (200 characters of five units each): each show of its header,
// a refresh and a paint of the whole sidebar.
void BM_SidebarLongestNames(benchmark::State& state) {
    bench::BenchNotebook library;
    NotebookModel& model = *library.model;
    bench::fillNoteLibrary(model, 1, 20);
    QString name;
    for (int i = 0; i < 200; ++i) name += QStringLiteral("e\u0301\u0302\u0303\u0304");
    model.store()->renameProject(*model.selectedProjectID(), name);
    model.store()->renameWork(*model.selectedWorkID(), name);
    model.load(*model.store()->selection());
    bench::SidebarParts parts;
    QuickNoteView view(model, parts.preferences, parts.cache, {});
    view.resize(400, 740);
    view.show();
    view.grab();
    std::vector<double> shows;
    for (auto _ : state) {
        shows.clear();
        for (int i = 0; i < 20; ++i) {
            const auto begin = Clock::now();
            view.header()->refresh();
            view.grab();
            shows.push_back(millisSince(begin));
        }
    }
    state.counters["show_p50_ms"] = percentile(shows, 0.5);
    state.counters["show_p95_ms"] = percentile(shows, 0.95);
}
BENCHMARK(BM_SidebarLongestNames)->Iterations(1)->Unit(benchmark::kMillisecond);

// A note that is one paragraph of a megabyte (words) or one grapheme cluster
// of a megabyte (a letter and its marks), with the caret in it: each blink of
// the caret repaints the caret's place, as the editor's own timer asks.
void BM_NoteCaretBlink(benchmark::State& state) {
    QString note;
    if (state.range(0) == 0) {
        while (note.size() < (1 << 20)) note += QStringLiteral("2026-12-14 worker request took 12 ms 한글 메모 ");
    } else {
        note = QStringLiteral("a") + QString(1 << 20, QChar(0x0301));
    }
    bench::SidebarParts parts;
    QWidget window;
    auto* editor = new CaptureNoteEditor(&window);
    editor->setGeometry(0, 0, 360, CaptureNoteEditor::kMaximumHeight);
    editor->setText(note);
    window.resize(360, 240);
    window.show();
    CaptureNoteTextView* view = editor->textView();
    QTextCursor caret = view->textCursor();
    caret.setPosition(state.range(0) == 0 ? static_cast<int>(note.size() / 2) : 0);
    view->setTextCursor(caret);
    view->setFocus();
    view->viewport()->grab();
    std::vector<double> blinks;
    for (auto _ : state) {
        blinks.clear();
        for (int i = 0; i < 10; ++i) {
            const auto begin = Clock::now();
            view->viewport()->repaint(view->cursorRect().adjusted(-2, -2, 2, 2));
            blinks.push_back(millisSince(begin));
        }
    }
    state.counters["blink_p50_ms"] = percentile(blinks, 0.5);
    state.counters["blink_p95_ms"] = percentile(blinks, 0.95);
}
BENCHMARK(BM_NoteCaretBlink)->ArgName("cluster")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);


// The processor time of the calling thread, in ms: on a loaded machine the
// wall-clock time is mostly the wait for a processor.
double threadCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The memory the process holds (resident set), in megabytes.
double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Times `open` (which puts a long note in an editor, has it painted and
// gives the editor): wall-clock and processor time, the memory it added, and
// five keys typed at the note's end, each until the editor has painted it.
template <typename Open>
void timeLongNote(benchmark::State& state, Open open) {
    double openMs = 0;
    double openCpu = 0;
    double added = 0;
    std::vector<double> keys;
    for (auto _ : state) {
        const double before = residentMegabytes();
        const auto begin = Clock::now();
        const double cpuBegin = threadCpuMillis();
        QPlainTextEdit* editor = open();
        openMs = millisSince(begin);
        openCpu = threadCpuMillis() - cpuBegin;
        added = residentMegabytes() - before;
        editor->moveCursor(QTextCursor::End);
        for (int i = 0; i < 5; ++i) {
            const double typed = threadCpuMillis();
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("a"));
            QCoreApplication::sendEvent(editor, &commit);
            editor->viewport()->repaint();
            keys.push_back(threadCpuMillis() - typed);
        }
    }
    state.counters["open_ms"] = openMs;
    state.counters["open_cpu_ms"] = openCpu;
    state.counters["open_added_MB"] = added;
    state.counters["key_at_end_cpu_p50_ms"] = percentile(keys, 0.5);
    state.counters["key_at_end_cpu_max_ms"] = percentile(keys, 1.0);
}

// A long note opened from the sidebar's list: one run of a megabyte without a
// break opportunity ('x' only), one paragraph of a megabyte of words, and ten
// megabytes of words in one paragraph. Timed: the open (the page built and
// painted; wall-clock and processor time), the memory it added, and single
// keys typed at the note's end, each until the editor has painted it
// (processor time).
void BM_LongNoteOpens(benchmark::State& state) {
    const qsizetype megabytes = state.range(1);
    QString note;
    if (state.range(0) == 0) {
        note = QString(megabytes << 20, QLatin1Char('x'));
    } else if (state.range(0) == 2) {
        // Letters joined by no-break spaces: no place to break a line.
        note = QStringLiteral("x\u00A0").repeated(megabytes << 19);
    } else if (state.range(0) == 3) {
        // Korean without spaces: one run (no line breaks between syllables),
        // a million units, still editable.
        note = QStringLiteral("한글메모").repeated(250'000);
    } else if (state.range(0) == 4) {
        // One grapheme cluster of a million conjoining jamo.
        note = QString(1'000'000, QChar(0x1100));
    } else if (state.range(0) == 5) {
        // One grapheme cluster of 333,333 emoji joined by zero-width joiners.
        note = QStringLiteral("😀\u200D").repeated(333'333) + QStringLiteral("😀");
    } else if (state.range(0) >= 6) {
        // Scripts written without spaces, whose words are found by
        // dictionary: 999,999 units of Thai, Lao, Khmer, Burmese, Chinese
        // and Japanese.
        static const char* const scripts[] = {"ภาษาไทยดี", "ພາສາລາວດີ", "ភាសាខ្មែរល្អ", "မြန်မာဘာသာ",
                                              "中文的句子很好", "日本語のテキストです"};
        const QString unit = QString::fromUtf8(scripts[state.range(0) - 6]);
        note = unit.repeated(999'999 / unit.size() + 1).left(999'999);
    } else {
        const QString words = QStringLiteral("2026-12-14 worker request took 12 ms 한글 메모 ");
        note.reserve(megabytes << 20);
        while (note.size() < (megabytes << 20)) note += words;
    }
    bench::BenchNotebook library;
    NotebookModel& model = *library.model;
    bench::fillNoteLibrary(model, 1, 3);
    const QString id = model.items()[1].id;
    model.store()->updateNote(id, note);
    model.load(*model.store()->selection());
    bench::SidebarParts parts;
    QuickNoteView view(model, parts.preferences, parts.cache, {});
    view.resize(400, 740);
    view.show();
    view.grab();
    timeLongNote(state, [&] {
        view.openDetail(id);
        QCoreApplication::processEvents();
        view.grab();
        return view.detailPage()->editor()->textView();
    });
    // A note past the editable length is shown for reading, cut for the
    // display; the keys typed at its end change nothing.
    const CaptureNoteTextView* shown = view.detailPage()->editor()->textView();
    state.counters["read_only"] = shown->showsLongNote() ? 1 : 0;
    if (shown->showsLongNote() ? note.size() <= CaptureNoteTextView::kLongestEditableNote &&
                                     !shown->showsUnlayoutableNote() && !shown->showsLongParagraphNote()
                               : shown->document()->characterCount() != note.size() + 6)
        state.SkipWithError("the note was not shown whole");
}
// words: 0 a run of 'x', 1 words, 2 letters joined by no-break spaces; a
// million units (MB unused) of 3 Korean without spaces, 4 conjoining jamo,
// 5 emoji joined by zero-width joiners; 999,999 units of 6 Thai, 7 Lao,
// 8 Khmer, 9 Burmese, 10 Chinese, 11 Japanese.
BENCHMARK(BM_LongNoteOpens)
    ->ArgNames({"words", "MB"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 10})
    ->Args({2, 10})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({5, 1})
    ->Args({6, 1})
    ->Args({7, 1})
    ->Args({8, 1})
    ->Args({9, 1})
    ->Args({10, 1})
    ->Args({11, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The processor time of the whole process, in ms: the note's save runs on a
// thread of its own.
double processCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The text of a note of about `units` units: `unit` repeated in paragraphs
// of `paragraph` units, the last one whole (the first one takes the rest).
QString noteOf(const QString& unit, qsizetype units, qsizetype paragraph) {
    const QString whole = unit.repeated(paragraph / unit.size() + 1).left(paragraph);
    const qsizetype count = units / (paragraph + 1);
    QString note = whole.left(units - count * (paragraph + 1));
    note.reserve(units + 1);
    for (qsizetype i = 0; i < count; ++i) {
        if (!note.isEmpty()) note += QLatin1Char('\n');
        note += whole;
    }
    return note;
}

// Keys typed at the end of a note, opened for editing in the sidebar: the
// processor time of the whole process for each key (until the editor has
// painted it and the note's save has run) and the memory the process grew by
// over all the keys. Beside it, the same keys at the end of the same text in a
// plain QPlainTextEdit of the same width.
struct KeyCost {
    double cpuP50 = 0;
    // The processor time of the calling (GUI) thread alone, without the save.
    double guiCpuP50 = 0;
    double guiCpuMax = 0;
    double cpuMax = 0;
    double grownMB = 0;
    double plainCpuP50 = 0;
};
KeyCost typeAtTheEndOfANote(const QString& note, int keys) {
    bench::BenchNotebook library(std::make_shared<FocusedNoteCommit>());
    NotebookModel& model = *library.model;
    bench::fillNoteLibrary(model, 1, 3);
    const QString id = model.items()[1].id;
    model.store()->updateNote(id, note);
    model.load(*model.store()->selection());
    bench::SidebarParts parts;
    QuickNoteView view(model, parts.preferences, parts.cache, {});
    view.resize(400, 740);
    view.show();
    view.openDetail(id);
    QApplication::setActiveWindow(&view);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    view.grab();
    CaptureNoteTextView* editor = view.detailPage()->editor()->textView();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    // Until the note's save has run (30 s at most), asleep meanwhile.
    const auto settle = [&] {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!model.editorDrafts().isEmpty() && Clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
    };
    settle();
    // The first key settles what a key leaves in the process.
    std::vector<double> costs, guiCosts;
    double before = 0;
    for (int i = 0; i <= keys; ++i) {
        if (i == 1) before = residentMegabytes();
        const double cpu = processCpuMillis();
        const double guiCpu = threadCpuMillis();
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("a"));
        QCoreApplication::sendEvent(editor, &commit);
        editor->viewport()->repaint();
        settle();
        if (i > 0) {
            costs.push_back(processCpuMillis() - cpu);
            guiCosts.push_back(threadCpuMillis() - guiCpu);
        }
    }
    KeyCost cost;
    cost.cpuP50 = percentile(costs, 0.5);
    cost.cpuMax = percentile(costs, 1.0);
    cost.guiCpuP50 = percentile(guiCosts, 0.5);
    cost.guiCpuMax = percentile(guiCosts, 1.0);
    cost.grownMB = residentMegabytes() - before;
    if (editor->showsLongNote() || model.store()->item(id).note.size() != note.size() + keys + 1) cost.cpuP50 = -1;

    QPlainTextEdit plain;
    plain.resize(editor->width(), 600);
    plain.setPlainText(note);
    plain.show();
    plain.grab();
    plain.moveCursor(QTextCursor::End);
    std::vector<double> plainCosts;
    for (int i = 0; i <= keys; ++i) {
        const double guiCpu = threadCpuMillis();
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("a"));
        QCoreApplication::sendEvent(&plain, &commit);
        plain.viewport()->repaint();
        QCoreApplication::processEvents();
        if (i > 0) plainCosts.push_back(threadCpuMillis() - guiCpu);
    }
    cost.plainCpuP50 = percentile(plainCosts, 0.5);
    return cost;
}

// A key at the end of the longest notes that open editable: 999,000 units of
// words in paragraphs of the longest editable length, and one such paragraph
// of Korean without spaces, Thai and Japanese (`text`: 0 to 3), beside one at
// the end of a tenth of the same (the layout of the paragraph typed in grows
// with its length). `grown_MB`: what the process grew by over 20 keys;
// `to_plain`: the GUI thread's time for a key over a plain editor's with
// the same text.
void BM_KeyInANoteNearTheLimit(benchmark::State& state) {
    static const char* const units[] = {"2026-12-14 worker request took 12 ms 한글 메모 ", "한글메모", "ภาษาไทยดี",
                                        "日本語のテキストです"};
    const QString unit = QString::fromUtf8(units[state.range(0)]);
    const qsizetype paragraph = CaptureNoteTextView::kLongestEditableParagraph - 100;
    const qsizetype units_ = state.range(0) == 0 ? 999'000 : paragraph;
    KeyCost near, tenth;
    for (auto _ : state) {
        tenth = typeAtTheEndOfANote(noteOf(unit, units_ / 10, paragraph / 10), 20);
        near = typeAtTheEndOfANote(noteOf(unit, units_, paragraph), 20);
    }
    if (near.cpuP50 < 0 || tenth.cpuP50 < 0) state.SkipWithError("the keys were not typed into an editable note");
    state.counters["near_key_cpu_p50_ms"] = near.cpuP50;
    state.counters["near_key_cpu_max_ms"] = near.cpuMax;
    state.counters["near_grown_MB"] = near.grownMB;
    state.counters["near_key_gui_cpu_p50_ms"] = near.guiCpuP50;
    state.counters["near_key_gui_cpu_max_ms"] = near.guiCpuMax;
    state.counters["near_plain_key_gui_cpu_p50_ms"] = near.plainCpuP50;
    state.counters["near_to_plain"] = near.plainCpuP50 > 0 ? near.guiCpuP50 / near.plainCpuP50 : 0;
    state.counters["tenth_key_gui_cpu_p50_ms"] = tenth.guiCpuP50;
    state.counters["tenth_key_cpu_p50_ms"] = tenth.cpuP50;
    state.counters["tenth_key_cpu_max_ms"] = tenth.cpuMax;
    state.counters["tenth_grown_MB"] = tenth.grownMB;
    state.counters["tenth_to_plain"] = tenth.plainCpuP50 > 0 ? tenth.guiCpuP50 / tenth.plainCpuP50 : 0;
}
BENCHMARK(BM_KeyInANoteNearTheLimit)->ArgName("text")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest run of characters between spaces, found in one pass over the
// text: the reference for the check below (the least a pass over 10 MB costs).
qsizetype longestRunBetweenSpaces(QStringView text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The check for a run without a place to break a line over 10 MB of text,
// as a note put in the editor is checked: words (places found by the plain
// scan), letters joined by no-break spaces (the answer at the first window),
// CJK ideographs, and kana (the boundary finder over all of it). Reference:
// one plain pass over the same text (`scan_ms`; `ratio`: check over scan).
void BM_UnbreakableRunCheck(benchmark::State& state) {
    static const char* const units[] = {"2026-12-14 worker request took 12 ms 한글 메모 ", "x\u00A0", "中文字符",
                                        "あいうえおかきくけこ"};
    const QString unit = QString::fromUtf8(units[state.range(0)]);
    QString text;
    text.reserve(10 << 20);
    while (text.size() < (10 << 20)) text += unit;
    bool found = false;
    std::vector<double> checks, scans;
    for (auto _ : state) {
        auto begin = Clock::now();
        found = quillstone::holdsUnbreakableRun(text, 1024);
        checks.push_back(millisSince(begin));
        state.SetIterationTime(checks.back() / 1000);
        begin = Clock::now();
        benchmark::DoNotOptimize(longestRunBetweenSpaces(text));
        scans.push_back(millisSince(begin));
    }
    state.counters["long_run"] = found ? 1 : 0;
    state.counters["check_ms"] = percentile(checks, 0.5);
    state.counters["scan_ms"] = percentile(scans, 0.5);
    state.counters["ratio"] = percentile(scans, 0.5) > 0 ? percentile(checks, 0.5) / percentile(scans, 0.5) : 0;
}
BENCHMARK(BM_UnbreakableRunCheck)
    ->ArgName("text")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The reference for the rows above: a plain QPlainTextEdit of the same size
// given the same words (a run of a megabyte without a break takes it minutes,
// so that row is left out), timed the same way.
void BM_LongNoteInPlainEditor(benchmark::State& state) {
    const QString words = QStringLiteral("2026-12-14 worker request took 12 ms 한글 메모 ");
    QString note;
    note.reserve(state.range(0) << 20);
    while (note.size() < (state.range(0) << 20)) note += words;
    QPlainTextEdit editor;
    editor.resize(360, 600);
    editor.show();
    editor.grab();
    timeLongNote(state, [&] {
        editor.setPlainText(note);
        QCoreApplication::processEvents();
        editor.grab();
        return &editor;
    });
}
BENCHMARK(BM_LongNoteInPlainEditor)->ArgName("MB")->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
