// The background refresh of an active search never shows what it read once
// a newer search or a newer change of the library has been asked for, even
// when it ends after the newer one.
#include "model_fixture.h"
#include "time_scale.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

using quillstone::testing::scaled;

using namespace modeltest;

namespace {

// Takes the place of the library's substring test (same answers) and holds
// every reader but the GUI thread at its first test until opened: a
// background search then stands in the middle of its read.
class SearchGate {
public:
    explicit SearchGate(NotebookStore& store) {
        const int status = store.database().withConnection([this](sqlite3* db) {
            return sqlite3_create_function_v2(db, "contains_text", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                                              &containsText, nullptr, nullptr, nullptr);
        });
        EXPECT_EQ(status, SQLITE_OK);
    }
    ~SearchGate() { open(); }
    bool reached() const { return reached_; }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    static void containsText(sqlite3_context* context, int, sqlite3_value** values) {
        auto* self = static_cast<SearchGate*>(sqlite3_user_data(context));
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            self->reached_ = true;
            std::unique_lock lock(self->mutex_);
            self->opened_.wait(lock, [self] { return self->open_; });
        }
        if (sqlite3_value_type(values[0]) == SQLITE_NULL || sqlite3_value_type(values[1]) == SQLITE_NULL) return;
        const auto* haystack = sqlite3_value_text(values[0]);
        const auto* needle = sqlite3_value_text(values[1]);
        sqlite3_result_int(context, memmem(haystack, static_cast<std::size_t>(sqlite3_value_bytes(values[0])), needle,
                                           static_cast<std::size_t>(sqlite3_value_bytes(values[1]))) != nullptr);
    }

    std::atomic<bool> reached_{false};
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A restored library folder under the data root holding one note; its
// identifier and the note's.
std::pair<QString, QString> addRestoredLibrary(const Fixture& f, const QString& note) {
    const QString id = quillstone::newIdentifier();
    const QString folder = f.root + "/restored/" + id;
    QDir().mkpath(folder);
    NotebookStore store(folder + "/notebook.sqlite");
    const quillstone::Project project = store.createProject(QStringLiteral("복원"));
    const quillstone::Work work = store.createWork(project.id, QStringLiteral("복원 작업"));
    store.selectWork(work.id);
    return {id, addNotes(store, work.id, note, 1)[0].id};
}

QStringList hitIDs(const NotebookModel& model) {
    QStringList ids;
    for (const quillstone::SearchHit& hit : model.searchResults()) ids << hit.id();
    return ids;
}

}  // namespace

TEST(SearchRefresh, ASlowRefreshEndingAfterANewerAskIsNeverShown) {
    struct Case {
        const char* name;
        // Asks for something newer on the GUI thread while the old refresh
        // is still reading; gives the hit that shows the newer answer is in.
        std::function<QString(Fixture&, NotebookModel&, const std::vector<quillstone::CaptureItem>&)> ask;
    };
    const std::vector<Case> cases = {
        {"a newer query",
         [](Fixture&, NotebookModel& model, const std::vector<quillstone::CaptureItem>& notes) {
             model.setSearchQuery("다른");
             return notes[3].id;
         }},
        {"a newer change of the library",
         [](Fixture&, NotebookModel& model, const std::vector<quillstone::CaptureItem>& notes) {
             model.store()->updateNote(notes[2].id, "다른 글");
             model.store()->updateNote(notes[3].id, "처음 넷");
             model.refreshSearchAfterItemChange();
             return notes[3].id;
         }},
        {"another library",
         [](Fixture& f, NotebookModel& model, const std::vector<quillstone::CaptureItem>&) {
             const auto [library, note] = addRestoredLibrary(f, "처음 복원");
             model.selectLibrary(library);
             model.setSearchQuery("처음");
             return note;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto model = f.open();
        NotebookStore& store = *model->store();
        const auto notes = addNotes(store, *model->selectedWorkID(), "처음", 4);
        store.updateNote(notes[2].id, "셋");
        store.updateNote(notes[3].id, "다른 넷");
        model->reloadItems();
        model->setSearchQuery("처음");
        ASSERT_EQ(hitIDs(*model), QStringList({notes[0].id, notes[1].id}));

        // A change starts a background refresh, which stops in its read of
        // the library as it was: the third note matches there.
        SearchGate gate(store);
        store.updateNote(notes[2].id, "처음 셋");
        model->refreshSearchAfterItemChange();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached(); }, scaled(5000)));

        // The newer ask comes before that refresh ends and is answered first.
        QList<QStringList> shown;
        QObject watching;
        QObject::connect(model.get(), &NotebookModel::changed, &watching, [&] {
            if (shown.isEmpty() || shown.back() != hitIDs(*model)) shown << hitIDs(*model);
        });
        gate.open();
        const QString newer = c.ask(f, *model, notes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return hitIDs(*model).contains(newer); }, scaled(5000)));
        QTest::qWait(scaled(600));  // where the old refresh's answer, and a second refresh, would land

        for (const QStringList& ids : shown) EXPECT_FALSE(ids.contains(notes[2].id)) << ids.join(' ').toStdString();
        EXPECT_TRUE(hitIDs(*model).contains(newer));
        EXPECT_FALSE(hitIDs(*model).contains(notes[2].id));
    }
}
