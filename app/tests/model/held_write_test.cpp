// While the note writer holds the library's write transaction open (its
// commit hangs, as a slow disk's sync does), the GUI thread goes on: the
// recognition and delivery loops' passes return at once and finish after the
// write, new recognised text refreshes an open search without waiting for the
// write, a keystroke is taken, and the GUI thread never waits for the store's
// lock.
#include "db/database.h"
#include "event_waits.h"
#include "linear/linear_hosts.h"
#include "model/delivery/delivery_controller.h"
#include "model/delivery/delivery_services.h"
#include "model/library/ocr_controller.h"
#include "model/notebook/open_library.h"
#include "model_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace modeltest;
using glimmerpad::testing::waitUntil;

namespace {

class NoTracker : public quillstone::LinearRemoteProvider {
public:
    std::shared_ptr<const quillstone::LinearRemote> remote(const QString&, std::stop_token) override {
        throw std::runtime_error("no tracker in this test");
    }
};

// Holds every commit made off the GUI thread inside the transaction, with the
// store's lock taken, until released (or, should the GUI thread be stuck
// behind it, until a deadline that lets the test fail instead of hanging).
class HeldCommits {
public:
    explicit HeldCommits(NotebookStore& store) : store_(store) {
        store_.database().withConnection([this](sqlite3* db) { sqlite3_commit_hook(db, &HeldCommits::hold, this); });
    }
    ~HeldCommits() {
        release();
        store_.database().withConnection([](sqlite3* db) { sqlite3_commit_hook(db, nullptr, nullptr); });
    }
    bool holding() const { return holding_; }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    static int hold(void* context) {
        auto* self = static_cast<HeldCommits*>(context);
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) return 0;
        std::unique_lock lock(self->mutex_);
        self->holding_ = !self->open_;
        self->opened_.wait_for(lock, std::chrono::milliseconds(quillstone::testing::scaled(10000)),
                               [self] { return self->open_; });
        self->holding_ = false;
        return 0;
    }

    NotebookStore& store_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<bool> holding_{false};
};

}  // namespace

TEST(HeldNoteWrite, LoopsAndKeystrokesOnTheGuiThreadDoNotWaitForIt) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    const std::vector<quillstone::CaptureItem> notes = addNotes(store, *model->selectedWorkID(), QStringLiteral("메모"), 3);
    model->load(*store.selection());
    ASSERT_NE(model->ocr(), nullptr);
    const std::shared_ptr<OpenLibrary> library = model->library();
    DeliveryController delivery(std::make_shared<DeliveryServices>(library->store(), *library->storage(),
                                                                   std::make_shared<NoTracker>(),
                                                                   quillstone::LinearHosts::forTests(), library));
    model->setSearchQuery(QStringLiteral("메모"));
    ASSERT_EQ(model->searchResults().size(), 3u);
    quillstone::db::resetGuiThreadLockWaits();

    {
        HeldCommits held(store);
        model->updateNote(notes[0].id, QStringLiteral("가"));
        ASSERT_TRUE(waitUntil([&] { return held.holding(); }));

        bool recognitionPassed = false;
        bool deliveryPassed = false;
        model->ocr()->runPass([&] { recognitionPassed = true; });
        delivery.runDue([&] { deliveryPassed = true; });
        emit model->ocr()->didChange();
        model->updateNote(notes[0].id, QStringLiteral("가나"));
        QCoreApplication::processEvents();
        // Everything above returned while the write was still held.
        EXPECT_TRUE(held.holding());
        EXPECT_FALSE(recognitionPassed);
        EXPECT_FALSE(deliveryPassed);
        EXPECT_EQ(model->note(notes[0].id), QStringLiteral("가나"));

        held.release();
        ASSERT_TRUE(waitUntil([&] { return recognitionPassed && deliveryPassed && model->editorDrafts().isEmpty(); }));
        // The search followed: the typed note stays where it was shown, with its new text.
        ASSERT_TRUE(waitUntil([&] {
            const auto& hits = model->searchResults();
            return hits.size() == 3u && std::any_of(hits.begin(), hits.end(), [&](const quillstone::SearchHit& hit) {
                       return hit.item.id == notes[0].id && hit.item.note == QStringLiteral("가나");
                   });
        }));
    }
    EXPECT_EQ(store.item(notes[0].id).note, QStringLiteral("가나"));
    for (const quillstone::db::LockWaits& waits : quillstone::db::guiThreadLockWaits())
        ADD_FAILURE() << "the GUI thread waited " << waits.longestMs << " ms for the store in " << waits.caller;
}
