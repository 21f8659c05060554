#include "model_fixture.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using quillstone::testing::scaled;

using namespace modeltest;

namespace {

// Holds the library's connection on another thread, as a long commit of an
// import would, until released.
class ConnectionHold {
public:
    explicit ConnectionHold(NotebookStore& store) {
        std::future<void> holding = held_.get_future();
        thread_ = std::thread([this, &store, release = release_.get_future()] {
            store.database().withConnection([&](auto*) {
                held_.set_value();
                release.wait();
            });
        });
        holding.wait();
    }
    ~ConnectionHold() { end(); }
    // Lets go after `delay`, from the holding thread.
    void endAfter(std::chrono::milliseconds delay) {
        timer_ = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            release_.set_value();
        });
    }
    void end() {
        if (!timer_.joinable() && thread_.joinable()) release_.set_value();
        if (timer_.joinable()) timer_.join();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    std::thread thread_;
    std::thread timer_;
};

// Counts the notes written to the library on the GUI thread and elsewhere.
class NoteWriteThreads {
public:
    explicit NoteWriteThreads(NotebookStore& store) {
        store.database().withConnection([this](sqlite3* db) {
            sqlite3_create_function_v2(db, "note_written", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, this, &record, nullptr,
                                       nullptr, nullptr);
        });
        store.database().write([](quillstone::db::Transaction& tx) {
            tx.executeScript(
                "CREATE TEMP TRIGGER note_written AFTER UPDATE OF note ON items BEGIN SELECT note_written(); END;");
        });
    }
    int onGuiThread() const { return gui_; }
    int elsewhere() const { return other_; }

private:
    static void record(sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<NoteWriteThreads*>(sqlite3_user_data(context));
        ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? self->gui_ : self->other_);
    }
    std::atomic<int> gui_{0};
    std::atomic<int> other_{0};
};

struct DraftFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    std::vector<quillstone::CaptureItem> notes = addNotes(store, *model->selectedWorkID(), "처음", 2);

    DraftFixture() { model->reloadItems(); }
    quillstone::CaptureItem stored(int index) { return store.item(notes[index].id); }
};

}  // namespace

TEST(NoteDrafts, EachChangeIsShownAtOnceAndCommittedOffTheGuiThread) {
    DraftFixture d;
    NoteWriteThreads threads(d.store);
    const QString id = d.notes[0].id;
    for (const char* typed : {"처", "처음 메", "처음 메모"}) {
        d.model->updateNote(id, QString::fromUtf8(typed));
        EXPECT_EQ(d.model->note(id), QString::fromUtf8(typed));
    }
    EXPECT_EQ(d.model->selectedItemID(), id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    EXPECT_EQ(d.stored(0).note, "처음 메모");
    EXPECT_EQ(d.model->items()[0], d.stored(0));
    EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");
    EXPECT_EQ(threads.onGuiThread(), 0);
    EXPECT_GE(threads.elsewhere(), 1);

    // The same text again writes nothing but still reports the save.
    const std::int64_t revision = d.stored(0).revision;
    d.model->testAccess().setStatusMessage(std::nullopt);
    d.model->updateNote(id, "처음 메모");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->statusMessage().has_value(); }, scaled(10000)));
    EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");
    EXPECT_EQ(d.stored(0).revision, revision);

    EXPECT_EQ(d.model->note(id), "처음 메모");
    EXPECT_EQ(d.model->note("unknown"), "");
    EXPECT_EQ(threads.onGuiThread(), 0);
}

TEST(NoteDrafts, ARefusedOrFailedWriteKeepsEveryDraftForTheNextChange) {
    DraftFixture d;
    const QString first = d.notes[0].id;
    const QString second = d.notes[1].id;

    // The repair window is open: the text stays a draft and is shown.
    d.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    d.model->updateNote(first, "수리 중 입력");
    EXPECT_EQ(d.model->errorMessage(), "보관함 점검 창을 닫은 뒤 변경해 주세요.");
    EXPECT_EQ(d.model->note(first), "수리 중 입력");
    EXPECT_EQ(d.stored(0).note, "처음");
    d.model->testAccess().workflows().storageRepair.reset();

    // The store fails: both drafts stay, the error names the store's failure.
    failWrites(d.store, "items", "UPDATE");
    d.model->updateNote(second, "실패할 입력");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->errorMessage().has_value(); }, scaled(10000)));
    EXPECT_TRUE(d.model->errorMessage()->startsWith("저장하지 못했습니다. "));
    EXPECT_EQ(d.model->editorDrafts().size(), 2);
    EXPECT_EQ(d.model->note(second), "실패할 입력");
    EXPECT_FALSE(d.model->commitNoteEditor());
    EXPECT_TRUE(d.model->errorMessage()->startsWith("메모를 저장하지 못했습니다. "));
    EXPECT_FALSE(d.model->prepareForRestart());
    EXPECT_TRUE(d.model->errorMessage()->startsWith("입력한 내용을 아직 저장하지 못했습니다. "));
    allowWrites(d.store, "items", "UPDATE");

    // Any later store change writes them all first.
    d.model->selectProject(*d.model->selectedProjectID());
    EXPECT_EQ(d.model->errorMessage(), std::nullopt);
    EXPECT_TRUE(d.model->editorDrafts().isEmpty());
    EXPECT_EQ(d.stored(0).note, "수리 중 입력");
    EXPECT_EQ(d.stored(1).note, "실패할 입력");
}

// A draft whose item was trashed meanwhile (by the store, as another window
// or a restore would) is dropped with its reason shown; the draft of a live
// item is written beside it, and later changes and the quit go on.
TEST(NoteDrafts, ADraftForAnItemGoneIsDroppedAndTheOthersAreWritten) {
    enum class Then { write, change, quit };
    for (const Then then : {Then::write, Then::change, Then::quit}) {
        SCOPED_TRACE(static_cast<int>(then));
        DraftFixture d;
        const QString gone = d.notes[0].id;
        const QString live = d.notes[1].id;
        d.store.trashItem(gone);
        {
            // Both drafts pending together, behind a busy library.
            ConnectionHold hold(d.store);
            d.model->updateNote(gone, "버려질 메모");
            d.model->updateNote(live, "남을 메모");
            hold.endAfter(std::chrono::milliseconds(50));
            switch (then) {
            case Then::write:
                ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
                break;
            case Then::change: EXPECT_TRUE(d.model->renameWork(*d.model->selectedWorkID(), "바뀐 작업")); break;
            // The text that cannot be written holds the quit (see below).
            case Then::quit: EXPECT_FALSE(d.model->prepareToQuit()); break;
            }
        }
        EXPECT_TRUE(d.model->editorDrafts().isEmpty());
        EXPECT_EQ(d.stored(1).note, "남을 메모");
        EXPECT_EQ(d.stored(0).note, "처음");
        // The reason is shown; a change that went through says nothing more.
        if (then == Then::write)
            EXPECT_EQ(d.model->errorMessage(), "메모를 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
        if (then == Then::quit)
            EXPECT_EQ(d.model->errorMessage(),
                      "입력한 내용을 아직 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
        // Nothing is left to fail the next change.
        d.model->updateNote(live, "다음 메모");
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
        EXPECT_EQ(d.stored(1).note, "다음 메모");
        EXPECT_TRUE(d.model->renameWork(*d.model->selectedWorkID(), "또 바뀐 작업"));
        EXPECT_EQ(d.model->errorMessage(), std::nullopt);
    }
}

// The open note's item removed by another writer of the library (trashed, or
// its row deleted): the text typed since cannot be written. It is kept, the
// line no longer says "자동 저장됨", the list is read again without the item
// and the text is told to the views. While a view holds it, the quit (or a
// restart) waits until the person lets the text go, by leaving its editor or
// by choosing to quit without it; a text no view holds holds nothing.
TEST(NoteDrafts, TextForAnItemAnotherWriterRemovedHoldsTheQuitUntilLetGo) {
    enum class Removal { trash, deletion };
    enum class LetGo { release, discard };
    for (const Removal removal : {Removal::trash, Removal::deletion}) {
        for (const LetGo letGo : {LetGo::release, LetGo::discard}) {
            SCOPED_TRACE(removal == Removal::trash ? "trashed" : "deleted");
            SCOPED_TRACE(letGo == LetGo::release ? "released" : "discarded");
            DraftFixture d;
            const QString id = d.notes[0].id;
            d.model->updateNote(id, "저장된 메모");
            ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->statusMessage() == "자동 저장됨"; }, scaled(10000)));

            const QString path = d.f.root + "/notebook.sqlite";
            if (removal == Removal::trash) {
                NotebookStore other(path);
                other.trashItem(id);
            } else {
                sqlite3* other = nullptr;
                ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
                const std::string sql = "DELETE FROM items WHERE id = '" + id.toStdString() + "'";
                EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(other);
            }

            const QString typed = "저장된 메모에 덧붙인 글";
            d.model->updateNote(id, typed);
            ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->items().size() == 1; }, scaled(10000)));
            EXPECT_EQ(d.model->errorMessage(),
                      "메모를 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
            EXPECT_EQ(d.model->statusMessage(), std::nullopt);
            EXPECT_EQ(d.model->unwritableNotesOfItemsGone().value(id), typed);
            // No view shows it (a row of the library window went with it):
            // nothing could ever write it, and it holds no quit.
            EXPECT_FALSE(d.model->hasUnsavedNotes());
            EXPECT_TRUE(d.model->prepareForRestart());

            // The page that showed it keeps showing it.
            d.model->keepUnsavedNote(id, typed);
            EXPECT_TRUE(d.model->hasUnsavedNotes());
            EXPECT_EQ(d.model->statusLine(), "입력한 내용을 아직 저장하지 못했습니다.");

            // Both checks refuse, with the sentence of a write that fails, and
            // keep refusing; the text stays with the editor that holds it.
            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_FALSE(d.model->prepareForRestart());
                EXPECT_FALSE(d.model->prepareToQuit());
                EXPECT_TRUE(d.model->quitWaitsForUnsavedNotes());
                EXPECT_EQ(d.model->errorMessage(),
                          "입력한 내용을 아직 저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
            }
            d.model->keepUnsavedNote(id, typed + " 더");
            EXPECT_FALSE(d.model->prepareToQuit());

            if (letGo == LetGo::release)
                d.model->releaseUnsavedNote(id);
            else
                d.model->discardUnsavedNotes();
            EXPECT_FALSE(d.model->hasUnsavedNotes());
            EXPECT_EQ(d.model->statusLine(), "");  // the error is shown on its own
            EXPECT_TRUE(d.model->prepareToQuit());
            EXPECT_FALSE(d.model->quitWaitsForUnsavedNotes());
        }
    }
}

// An empty text kept for an item gone loses nothing: it does not hold the quit.
TEST(NoteDrafts, AnEmptyTextForAnItemGoneDoesNotHoldTheQuit) {
    DraftFixture d;
    d.model->keepUnsavedNote(d.notes[0].id, "");
    EXPECT_FALSE(d.model->hasUnsavedNotes());
    EXPECT_TRUE(d.model->prepareToQuit());
}

// A note that cannot be written when the person quits is shown, and the
// quit waits: the drafts stay for the next try.
TEST(NoteDrafts, ANoteThatCannotBeWrittenAtQuitIsShownAndTheQuitRefused) {
    DraftFixture d;
    failWrites(d.store, "items", "UPDATE");
    d.model->updateNote(d.notes[0].id, "종료 전 메모");
    EXPECT_FALSE(d.model->prepareToQuit());
    ASSERT_TRUE(d.model->errorMessage().has_value());
    EXPECT_TRUE(d.model->errorMessage()->startsWith("입력한 내용을 아직 저장하지 못했습니다. "));
    EXPECT_EQ(d.model->note(d.notes[0].id), "종료 전 메모");
    allowWrites(d.store, "items", "UPDATE");
    EXPECT_TRUE(d.model->prepareToQuit());
    EXPECT_EQ(d.stored(0).note, "종료 전 메모");
}

TEST(NoteDrafts, TextStillBeingComposedIsCommittedBeforeAnyChange) {
    DraftFixture d;
    const QString id = d.notes[0].id;
    // The input method hands its composition to the editor, which saves it.
    d.f.input->onCommit = [&] { d.model->updateNote(id, "한글 조합"); };
    const quillstone::Project other = d.store.createProject(QStringLiteral("다른"));
    d.model->selectProject(other.id);
    EXPECT_EQ(d.stored(0).note, "한글 조합");
    EXPECT_EQ(d.model->selectedProjectID(), other.id);
    EXPECT_TRUE(d.model->editorDrafts().isEmpty());
}

TEST(NoteDrafts, AnEditRefreshesAnActiveSearchInTheBackgroundKeepingWhatIsLoaded) {
    DraftFixture d;
    const auto added = addNotes(d.store, *d.model->selectedWorkID(), "처음 검색", 300);
    d.model->setSearchQuery("처음");
    d.model->loadMoreSearch();
    ASSERT_EQ(d.model->searchResults().size(), 302u);
    const std::vector<quillstone::SearchHit> before = d.model->searchResults();
    const auto shownAt = [&](const QString& id) {
        const auto& hits = d.model->searchResults();
        return std::find_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.id() == id; }) - hits.begin();
    };
    const auto place = shownAt(d.notes[0].id);

    // Every edit is written; the search is not run inside it.
    d.model->updateNote(d.notes[0].id, "바뀐 글");
    d.model->updateNote(added[5].id, "처음 다시");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    EXPECT_EQ(d.stored(0).note, "바뀐 글");
    EXPECT_EQ(d.model->searchResults(), before);

    // Refreshed for as many hits as were loaded (302: only 300 match now):
    // an item changed elsewhere meanwhile drops out, the edited hit that no
    // longer matches stays in its place with its new note.
    d.store.updateNote(added[7].id, "다른 글");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->searchResults() != before; }, scaled(5000)));
    EXPECT_EQ(d.model->searchResults().size(), 301u);
    EXPECT_FALSE(d.model->searchHasMore());
    EXPECT_EQ(shownAt(d.notes[0].id), place);
    EXPECT_EQ(d.model->searchResults()[static_cast<std::size_t>(place)].item.note, "바뀐 글");
    EXPECT_EQ(d.model->searchResults()[static_cast<std::size_t>(shownAt(added[5].id))].item.note, "처음 다시");
    EXPECT_EQ(shownAt(added[7].id), 301);

    // A new query drops a refresh still to come; the kept hit goes with it.
    d.model->updateNote(added[5].id, "처음 또");
    d.model->setSearchQuery("검색");
    const std::vector<quillstone::SearchHit> searched = d.model->searchResults();
    QTest::qWait(scaled(600));
    EXPECT_EQ(d.model->searchResults(), searched);
    EXPECT_EQ(shownAt(d.notes[0].id), static_cast<std::ptrdiff_t>(searched.size()));
}

TEST(NoteDrafts, TrashRestoreAndMoveRefreshAnActiveSearchInTheBackground) {
    DraftFixture d;
    const auto added = addNotes(d.store, *d.model->selectedWorkID(), "처음 검색", 300);
    const QString other = d.store.createWork(*d.model->selectedProjectID(), "다른 작업").id;
    d.model->setSearchQuery("처음");
    d.model->loadMoreSearch();
    ASSERT_EQ(d.model->searchResults().size(), 302u);
    const auto shows = [&](const QString& id) {
        const auto& hits = d.model->searchResults();
        return std::any_of(hits.begin(), hits.end(), [&](const auto& hit) { return hit.id() == id; });
    };

    // A trashed hit leaves at once; the search itself is not run inside the trash.
    d.model->trashItem(added[3].id);
    EXPECT_FALSE(shows(added[3].id));
    EXPECT_EQ(d.model->searchResults().size(), 301u);
    // The refresh reads the library as it is (an item changed elsewhere drops out).
    d.store.updateNote(added[9].id, "다른 글");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(added[9].id); }, scaled(5000)));
    EXPECT_EQ(d.model->searchResults().size(), 300u);
    EXPECT_FALSE(shows(added[3].id));

    // A restored hit comes back with the refresh (at its work's end: on the next page).
    EXPECT_FALSE(d.model->searchHasMore());
    const std::vector<quillstone::SearchHit> beforeRestore = d.model->searchResults();
    d.model->restoreItem(added[3].id);
    EXPECT_EQ(d.model->searchResults(), beforeRestore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->searchHasMore(); }, scaled(5000)));
    EXPECT_EQ(d.model->searchResults().size(), 300u);
    d.model->loadMoreSearch();
    EXPECT_TRUE(shows(added[3].id));
    EXPECT_EQ(d.model->searchResults().size(), 301u);

    // A moved hit shows its new work once refreshed.
    d.model->moveItem(added[4].id, other);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& hits = d.model->searchResults();
            return std::any_of(hits.begin(), hits.end(),
                               [&](const auto& hit) { return hit.id() == added[4].id && hit.item.workID == other; });
        },
        scaled(5000)));
    EXPECT_EQ(d.model->searchResults().size(), 301u);
}

TEST(NoteDrafts, WithoutAStoreDraftsCannotBeWritten) {
    Fixture f;
    QDir().mkpath(f.root);
    writeFile(f.root + "/notebook.sqlite", QByteArray(4096, 'x'));
    auto model = f.open();
    EXPECT_TRUE(model->prepareForRestart());  // nothing pending
    model->updateNote("some-item", "글");
    EXPECT_EQ(model->errorMessage(), "저장소를 열지 못했습니다.");
    EXPECT_EQ(model->note("some-item"), "글");
    EXPECT_FALSE(model->prepareForRestart());
}

TEST(NoteDrafts, WhileTheLibraryIsBusyTheWriteIsAcknowledgedOnlyOnceCommittedAndLaterChangesGoTogether) {
    DraftFixture d;
    const QString first = d.notes[0].id;
    const QString second = d.notes[1].id;
    const std::int64_t before = d.stored(0).revision;
    {
        // The library is held: every change returns at once and stays a draft.
        ConnectionHold hold(d.store);
        for (const char* typed : {"처", "처음", "처음 메"}) d.model->updateNote(first, QString::fromUtf8(typed));
        d.model->updateNote(second, "둘째");
        EXPECT_EQ(d.model->editorDrafts().size(), 2);
        EXPECT_EQ(d.model->note(first), "처음 메");
        EXPECT_EQ(d.model->statusMessage(), std::nullopt);
        QTest::qWait(50);
        EXPECT_EQ(d.model->editorDrafts().size(), 2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    EXPECT_EQ(d.stored(0).note, "처음 메");
    EXPECT_EQ(d.stored(1).note, "둘째");
    // The first change was under way; the two after it and the other note went together.
    EXPECT_EQ(d.stored(0).revision, before + 2);
    EXPECT_EQ(d.model->items()[0], d.stored(0));
    EXPECT_EQ(d.model->items()[1], d.stored(1));
    const auto details = d.store.workDetails(*d.model->selectedProjectID());
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(d.model->workDetails().value(details[0].workID), details[0]);
    EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");
    EXPECT_EQ(d.model->errorMessage(), std::nullopt);

    // Saving the editor (and quitting, switching, any change) waits for the
    // write under way, then writes what came after it.
    ConnectionHold hold(d.store);
    d.model->updateNote(first, "끝까지");
    d.model->updateNote(first, "끝까지 저장");
    hold.endAfter(std::chrono::milliseconds(100));
    EXPECT_TRUE(d.model->commitNoteEditor());
    EXPECT_TRUE(d.model->editorDrafts().isEmpty());
    EXPECT_EQ(d.stored(0).note, "끝까지 저장");
    QTest::qWait(50);
    EXPECT_EQ(d.model->items()[0], d.stored(0));
    EXPECT_EQ(d.model->errorMessage(), std::nullopt);
}

TEST(NoteDrafts, AFailedWriteIsReportedOnceAndTheNextChangeWritesTheKeptDrafts) {
    DraftFixture d;
    const QString first = d.notes[0].id;
    failWrites(d.store, "items", "UPDATE");
    d.model->updateNote(first, "실패할 입력");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->errorMessage().has_value(); }, scaled(10000)));
    EXPECT_TRUE(d.model->errorMessage()->startsWith("저장하지 못했습니다. "));
    EXPECT_EQ(d.model->note(first), "실패할 입력");
    EXPECT_EQ(d.stored(0).note, "처음");
    // Not tried again on its own.
    QTest::qWait(100);
    EXPECT_EQ(d.model->editorDrafts().size(), 1);
    allowWrites(d.store, "items", "UPDATE");

    d.model->updateNote(d.notes[1].id, "다음 입력");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    EXPECT_EQ(d.stored(0).note, "실패할 입력");
    EXPECT_EQ(d.stored(1).note, "다음 입력");
    EXPECT_EQ(d.model->errorMessage(), std::nullopt);
}

TEST(NoteDrafts, AModelClosedWithAWriteUnderWayLeavesTheLastTextOnDisk) {
    Fixture f;
    QString id;
    {
        auto model = f.open();
        id = addNotes(*model->store(), *model->selectedWorkID(), "처음", 1)[0].id;
        model->reloadItems();
        ConnectionHold hold(*model->store());
        model->updateNote(id, "닫기");
        model->updateNote(id, "닫기 직전");
        hold.endAfter(std::chrono::milliseconds(100));
    }
    auto reopened = f.open();
    EXPECT_EQ(reopened->store()->item(id).note, "닫기 직전");
}

TEST(NoteDrafts, AReadOfTheLibraryWaitsForTheNotesTypedBeforeIt) {
    DraftFixture d;
    {
        // The first text's write waits for the library; the second waits behind it.
        ConnectionHold hold(d.store);
        d.model->updateNote(d.notes[0].id, "새로 적은 말");
        d.model->updateNote(d.notes[1].id, "새로 적은 말도");
        hold.endAfter(std::chrono::milliseconds(100));
        d.model->setSearchQuery("새로 적은");
    }
    ASSERT_EQ(d.model->searchResults().size(), 2u);
    EXPECT_TRUE(d.model->editorDrafts().isEmpty());
    EXPECT_EQ(d.stored(1).note, "새로 적은 말도");
}

// Whenever the model says it changed, a note reads as the last text typed:
// never the text from before a write while that write is acknowledged or
// flushed (an editor following note() would take it and lose its caret).
TEST(NoteDrafts, ANoteNeverShowsAnOlderTextWhileItsWriteIsAcknowledged) {
    DraftFixture d;
    const QString id = d.notes[0].id;
    QString typed = d.model->note(id);
    QStringList seen;
    bool typing = false;
    QObject::connect(d.model.get(), &NotebookModel::changed, [&] {
        if (!typing && d.model->note(id) != typed) seen << d.model->note(id);
    });
    for (const char* text : {"k", "ke", "kep", "kept"}) {
        typed = QString::fromUtf8(text);
        typing = true;
        d.model->updateNote(id, typed);
        typing = false;
        EXPECT_EQ(d.model->note(id), typed);
        if (typed == "ke") d.model->flushDrafts();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    }
    EXPECT_EQ(d.stored(0).note, "kept");
    EXPECT_TRUE(seen.isEmpty()) << seen.join(" | ").toStdString();
}

// A keystroke costs the views one note's change: changed() only when more
// than the note changed, and one changed() for the write's acknowledgement
// (which shows the written note, the work's date and "자동 저장됨" together).
TEST(NoteDrafts, AKeystrokeAnnouncesItsNoteAloneAndTheWriteOneChange) {
    DraftFixture d;
    const QString id = d.notes[0].id;
    d.model->testAccess().setCopyFeedback(CopyFeedback::copied(QStringLiteral("복사했습니다.")));
    QSignalSpy changed(d.model.get(), &NotebookModel::changed);
    QSignalSpy notes(d.model.get(), &NotebookModel::noteChanged);
    struct Step {
        const char* typed;
        int changes;  // changed() at once
        int noteChanges;
    };
    // The first takes the selection and the copy feedback along (one change);
    // the same text again is no note change.
    for (const Step& step : {Step{"가", 1, 1}, Step{"가나", 0, 1}, Step{"가나", 0, 0}, Step{"가나다", 0, 1}}) {
        SCOPED_TRACE(step.typed);
        changed.clear();
        notes.clear();
        d.model->updateNote(id, QString::fromUtf8(step.typed));
        EXPECT_EQ(changed.count(), step.changes);
        ASSERT_EQ(notes.count(), step.noteChanges);
        if (step.noteChanges) EXPECT_EQ(notes.at(0).at(0).toString(), id);
    }
    EXPECT_EQ(d.model->selectedItemID(), id);
    EXPECT_EQ(d.model->copyFeedback(), CopyFeedback::idle());

    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    QCoreApplication::processEvents();
    changed.clear();
    d.model->updateNote(id, QStringLiteral("가나다라"));
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.model->editorDrafts().isEmpty(); }, scaled(10000)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(d.model->items()[0], d.stored(0));
    EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");
    const QString workID = d.stored(0).workID;
    for (const quillstone::WorkDetails& details : d.store.workDetails(*d.model->selectedProjectID()))
        if (details.workID == workID) EXPECT_EQ(d.model->workDetails().value(workID).modifiedAt, details.modifiedAt);
}
