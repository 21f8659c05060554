/*
 * Drives ScrollCaptureSession with frames cut from a generated page, over a real store and storage
 * in a temporary folder. Each accepted frame goes through append(), which saves it as an item of a
 * separate raw-frame work and then tries to join it to the picture; saveResult() puts the joined
 * picture into the target work. Save failures are forced by blocking the staging folder, after
 * which the held frame must be retried, or exported and given up, before the session goes on. The
 * tests check the returned updates against the tickets and items in the store.
 */
#include "capture/scroll_capture_session.h"
#include "capture/scroll_stitch_error.h"
#include "scroll_frames.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "storage/image_storage_error.h"
#include "store/notebook_store.h"
#include "store/store_error.h"
#include "util/fs.h"
#include "util/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace quillstone;
using scrollframes::encodePng;
using Update = ScrollCaptureSession::Update;
using Progress = ScrollStitcher::Progress;

namespace {

// Waits for the future and lets an exception stored in it escape to the caller, which the helpers
// below and EXPECT_THROW rely on. A void future has no result to fetch, hence the compile-time
// branch.
template <typename T>
T await(QFuture<T> future) {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) return future.result();
}

// The store error a future failed with, or nullopt.
template <typename T>
std::optional<StoreError::Code> storeError(QFuture<T> future) {
    try {
        await(future);
    } catch (const StoreError& error) {
        return error.code();
    } catch (...) {
    }
    // Success and exceptions of other types both end here, so nullopt does not prove that a call
    // succeeded.
    return std::nullopt;
}

// Accepts any exception type, for the cases where only the fact of failing matters.
bool failed(auto future) {
    try {
        await(future);
    } catch (...) {
        return true;
    }
    return false;
}

class ScrollCaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<NotebookStore>(dir.filePath("notebook.sqlite"));
        project = store->createProject(QStringLiteral("개인"), destination);
        target = store->createWork(project.id, QStringLiteral("회의 메모"));
        storage = std::make_unique<CaptureStorage>(dir.filePath("assets"), *store);
        window.page = scrollframes::noisePage(200, 2000);
        window.viewport = 160;
        // With a viewport of 160 rows the frames show rows 0–159, 50–209 and 100–259. Neighbours
        // share 110 rows, and the joined picture grows from 160 to 210 and then 260 rows.
        for (int offset : {0, 50, 100}) frames.push_back(encodePng(window.frameAt(offset)));
        // The same size as a real frame but with other content, so it can be refused only for not
        // fitting.
        unrelated = encodePng(scrollframes::noisePage(200, 160, 99));
    }

    std::unique_ptr<ScrollCaptureSession> makeSession(const Work& work) {
        return std::make_unique<ScrollCaptureSession>(*store, *storage, work, destination,
                                                      ScrollStitcher::Limits(32'768, 20'000'000, 50));
    }

    // Makes every save fail: the staging folder is replaced by a file.
    void breakStaging() {
        // The folder is renamed, not deleted, so repairStaging() can bring it back with its
        // contents. With a plain file in its place, nothing can be created below that path.
        ASSERT_TRUE(QDir().rename(storage->root() + "/pending", storage->root() + "/pending.away"));
        QFile blocker(storage->root() + "/pending");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Needs an earlier breakStaging(). The blocking file goes first, because QDir::rename does not
    // replace an existing entry.
    void repairStaging() {
        ASSERT_TRUE(QFile::remove(storage->root() + "/pending"));
        ASSERT_TRUE(QDir().rename(storage->root() + "/pending.away", storage->root() + "/pending"));
    }

    // Reads the tickets from the store and not from the session, keeping the journal's order.
    // Tests rely on that order when they take index 1 as the second frame's ticket.
    std::vector<CaptureTicket> ticketsOf(const QString& workID) {
        std::vector<CaptureTicket> result;
        for (const CaptureTicket& ticket : CaptureJournal(*store).captureTickets()) {
            if (ticket.workID == workID) result.push_back(ticket);
        }
        return result;
    }

    // Declared before the store and the storage, so the folder outlives both. Sessions are locals
    // of the tests and are destroyed before the fixture.
    QTemporaryDir dir;
    // Immediate delivery, so that the manual policy found on saved items can only come from the
    // session.
    const Destination destination{"connection", "organization", "team", "project", DeliveryPolicy::immediately};
    std::unique_ptr<NotebookStore> store;
    std::unique_ptr<CaptureStorage> storage;
    Project project;
    Work target;
    scrollframes::Window window;
    std::vector<QByteArray> frames;
    QByteArray unrelated;
};

}  // namespace

TEST_F(ScrollCaptureSessionTest, SavesEveryFrameAndTheStitchedResult) {
    auto session = makeSession(target);
    // The raw-frame work is created with the first frame, so an unused session leaves no empty
    // work behind.
    EXPECT_EQ(session->sourceCollectionID(), std::nullopt);

    const Update first = await(session->append(frames[0]));
    ASSERT_TRUE(session->sourceCollectionID());
    const QString rawWork = *session->sourceCollectionID();
    // An update holds the raw-frame work, the number of saved raw frames, the progress and the
    // reason for a refused join. The progress reads: one frame joined, 200 wide, 160 high, 160
    // rows added.
    EXPECT_EQ(first, (Update{rawWork, 1, Progress{1, 200, 160, 160}, std::nullopt}));
    EXPECT_EQ(await(session->append(frames[1])), (Update{rawWork, 2, Progress{2, 200, 210, 50}, std::nullopt}));
    // A frame that cannot be stitched is still kept.
    EXPECT_EQ(await(session->append(unrelated)),
              (Update{rawWork, 3, Progress{2, 200, 210, 50},
                      ScrollStitchError(ScrollStitchError::Code::stepTooFar).description()}));
    // Four frames saved but three joined. The step is measured from the last joined frame, at
    // offset 50, so 50 rows are added and 210 becomes 260.
    EXPECT_EQ(await(session->append(frames[2])), (Update{rawWork, 4, Progress{3, 200, 260, 50}, std::nullopt}));

    const std::vector<Work> works = store->works(project.id);
    const auto raw = std::find_if(works.begin(), works.end(), [&](const Work& w) { return w.id == rawWork; });
    ASSERT_NE(raw, works.end());
    EXPECT_EQ(raw->title, QStringLiteral("스크롤 원본 · 회의 메모"));
    EXPECT_EQ(store->items(rawWork).size(), 4u);
    // The target work stays empty until the result is saved; raw frames must not appear in it.
    EXPECT_TRUE(store->items(target.id).empty());

    const CaptureItem result = await(session->saveResult());
    EXPECT_EQ(result.workID, target.id);
    ASSERT_TRUE(result.assetID);
    QFile file(storage->originalPath(*result.assetID));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QImage saved;
    ASSERT_TRUE(saved.loadFromData(file.readAll(), "png"));
    // Compares pixels and not PNG bytes. Offset 100 plus the viewport of 160 gives the 260 rows
    // expected here.
    EXPECT_TRUE(scrollframes::rgba(saved) == window.stitchedTo(100));

    // Saving again gives the same item without writing; no more frames are taken.
    EXPECT_EQ(await(session->saveResult()), result);
    EXPECT_EQ(store->items(target.id).size(), 1u);
    EXPECT_EQ(storeError(session->append(frames[2])), StoreError::Code::invalidTransition);

    // Nothing is delivered automatically, although the project delivers immediately.
    EXPECT_TRUE(store->jobs().empty());
    // Raw frames and the result are checked together, because each of them is an item that could
    // have been queued for delivery.
    std::vector<CaptureItem> committed = store->items(rawWork);
    committed.push_back(result);
    for (const CaptureItem& item : committed) {
        ASSERT_TRUE(item.destinationJSON);
        EXPECT_EQ(Destination::fromJson(*item.destinationJSON).policy, DeliveryPolicy::manual);
    }
}

// Before any stitch succeeded a refused frame reports no progress at all.
TEST_F(ScrollCaptureSessionTest, AFirstFrameThatCannotBeStitchedIsStillSaved) {
    auto session = makeSession(target);
    // Only 15 pixels wide, which the stitcher refuses. The next frame is 200 wide and still starts
    // a picture of its own, so a refused first frame does not fix the width.
    const Update narrow = await(session->append(encodePng(scrollframes::noisePage(15, 160))));
    const QString rawWork = *session->sourceCollectionID();
    EXPECT_EQ(narrow, (Update{rawWork, 1, std::nullopt,
                              ScrollStitchError(ScrollStitchError::Code::limitReached).description()}));
    EXPECT_EQ(await(session->append(frames[0])), (Update{rawWork, 2, Progress{1, 200, 160, 160}, std::nullopt}));
    EXPECT_EQ(store->items(rawWork).size(), 2u);
}

TEST_F(ScrollCaptureSessionTest, RawWorkTitleIsCutTo200Characters) {
    const QString longTitle = QString(200, QChar(u'가'));
    const Work work = store->createWork(project.id, longTitle);
    auto session = makeSession(work);
    await(session->append(frames[0]));
    const auto raw = store->works(project.id);
    const QString rawID = *session->sourceCollectionID();
    const auto found = std::find_if(raw.begin(), raw.end(), [&](const Work& w) { return w.id == rawID; });
    ASSERT_NE(found, raw.end());
    // The prefix has 9 characters, so 191 of the 200 title characters remain.
    EXPECT_EQ(found->title, (QStringLiteral("스크롤 원본 · ") + longTitle).left(200));
    // The same prefix takes 20 bytes in UTF-8, so a limit counted in bytes would cut the title at
    // another place.
    EXPECT_EQ(QStringLiteral("스크롤 원본 · ").toUtf8().size(), 20);
}

TEST_F(ScrollCaptureSessionTest, RefusesCallsWhileBusy) {
    auto session = makeSession(target);
    // The first latch tells that the writer is inside its transaction, the second keeps it there.
    // Together they hold the first frame unfinished for as long as the test needs.
    std::latch holding(1);
    std::latch release(1);
    // Another writer holds the database, so the first frame's save waits.
    std::thread writer([&] {
        store->database().write([&](db::Transaction&) {
            holding.count_down();
            release.wait();
        });
    });
    // Without this wait the frame could be saved before the writer takes the database, and nothing
    // would overlap.
    holding.wait();
    auto running = session->append(frames[0]);
    // Refused at once, not queued behind the running frame.
    const QString copy = dir.filePath("frame.png");
    const std::vector<QFuture<void>> overlapping = {
        QFuture<void>(session->append(frames[1])), QFuture<void>(session->saveResult()),
        QFuture<void>(session->retryPendingFrame()), session->exportPendingFrame(copy)};
    // Checked while the writer still blocks the database: a call queued behind the running frame
    // could not be finished yet. EXPECT is needed here, since leaving the test before join() would
    // destroy a running thread and end the program.
    for (const QFuture<void>& call : overlapping) EXPECT_TRUE(call.isFinished());
    release.count_down();
    writer.join();
    for (const QFuture<void>& call : overlapping) EXPECT_EQ(storeError(call), StoreError::Code::invalidTransition);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(await(running).rawFrameCount, 1);
    // The frame refused during the overlap was not saved, so it can be given again and counts as
    // the second.
    EXPECT_EQ(await(session->append(frames[1])).rawFrameCount, 2);
}

TEST_F(ScrollCaptureSessionTest, KeepsAFrameItCouldNotSaveAndRetriesItsTicket) {
    auto session = makeSession(target);
    await(session->append(frames[0]));
    breakStaging();
    EXPECT_TRUE(failed(session->append(frames[1])));
    EXPECT_TRUE(session->hasPendingFrame());
    // Holding a frame: no new frame, no result, and nothing to keep without a copy.
    EXPECT_EQ(storeError(session->append(frames[2])), StoreError::Code::invalidTransition);
    EXPECT_EQ(storeError(session->saveResult()), StoreError::Code::invalidTransition);
    EXPECT_EQ(storeError(session->keepPendingExternalCopy()), StoreError::Code::invalidTransition);
    // A retry that fails keeps the frame held and opens no further ticket: two tickets exist after
    // two attempts at the second frame.
    EXPECT_TRUE(failed(session->retryPendingFrame()));
    const QString rawWork = *session->sourceCollectionID();
    ASSERT_EQ(ticketsOf(rawWork).size(), 2u);

    repairStaging();
    const Update retried = await(session->retryPendingFrame());
    // The same update a successful append() would have given: the frame is counted once and joined
    // at its 50-row step.
    EXPECT_EQ(retried, (Update{rawWork, 2, Progress{2, 200, 210, 50}, std::nullopt}));
    EXPECT_FALSE(session->hasPendingFrame());
    const auto tickets = ticketsOf(rawWork);
    ASSERT_EQ(tickets.size(), 2u);  // the retry completed the ticket of the failed attempt
    for (const CaptureTicket& ticket : tickets) EXPECT_EQ(ticket.status, CaptureStatus::ready);
    EXPECT_EQ(store->items(rawWork).size(), 2u);
}

TEST_F(ScrollCaptureSessionTest, RefusesBytesThatAreNotAnImageWithoutHoldingThem) {
    auto session = makeSession(target);
    await(session->append(frames[0]));
    // Bad bytes differ from a failed save: no retry could help, so the session must not hold them
    // and block the next frame.
    EXPECT_TRUE(failed(session->append(QByteArray("not a png"))));
    EXPECT_FALSE(session->hasPendingFrame());
    // The capture goes on: the next frame is saved and stitched as usual.
    EXPECT_EQ(await(session->append(frames[1])).rawFrameCount, 2);
    EXPECT_EQ(store->items(*session->sourceCollectionID()).size(), 2u);
}

TEST_F(ScrollCaptureSessionTest, GivesUpAHeldFrameOnlyForAVerifiedCopy) {
    auto session = makeSession(target);
    await(session->append(frames[0]));
    breakStaging();
    ASSERT_TRUE(failed(session->append(frames[1])));

    // An export never replaces a file; a failed one changes nothing.
    const QString existing = dir.filePath("existing.png");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    EXPECT_TRUE(failed(session->exportPendingFrame(existing)));
    // The failed export is not remembered as a copy, so the held frame cannot be given up on the
    // strength of it.
    EXPECT_EQ(session->pendingExternalCopy(), std::nullopt);
    EXPECT_EQ(storeError(session->keepPendingExternalCopy()), StoreError::Code::invalidTransition);

    const QString copy = dir.filePath("frame.png");
    await(session->exportPendingFrame(copy));
    EXPECT_EQ(session->pendingExternalCopy(), copy);
    // The copy changed afterwards: the frame stays held.
    {
        // The file now contains another valid frame. Checking that it exists or opens as an image
        // would not be enough; it has to be compared with the held frame.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(frames[2]);
    }
    EXPECT_TRUE(failed(session->keepPendingExternalCopy()));
    EXPECT_TRUE(session->hasPendingFrame());
    // The changed copy has to be removed first, because an export refuses a path that is taken.
    ASSERT_TRUE(QFile::remove(copy));
    await(session->exportPendingFrame(copy));
    await(session->keepPendingExternalCopy());
    EXPECT_FALSE(session->hasPendingFrame());
    const QString rawWork = *session->sourceCollectionID();
    const auto tickets = ticketsOf(rawWork);
    ASSERT_EQ(tickets.size(), 2u);
    // Giving up the frame closes its ticket as cancelled, so it does not stay open as an
    // unfinished capture.
    EXPECT_EQ(tickets[1].status, CaptureStatus::cancelled);

    // The next frame joins the first one directly: 160 + 100 = 260 rows, with 100 added. The raw
    // count is 2, not 3.
    repairStaging();
    // The given-up frame is neither counted nor stitched.
    EXPECT_EQ(await(session->append(frames[2])), (Update{rawWork, 2, Progress{2, 200, 260, 100}, std::nullopt}));
}

TEST_F(ScrollCaptureSessionTest, ResultSaveCanBeRepeatedOnItsTicket) {
    auto session = makeSession(target);
    try {
        await(session->saveResult());
        // Reached only if nothing was thrown; without it a missing error would go unnoticed.
        ADD_FAILURE() << "saved without frames";
    } catch (const ScrollStitchError& error) {
        EXPECT_EQ(error.code(), ScrollStitchError::Code::empty);
    }
    await(session->append(frames[0]));
    await(session->append(frames[1]));

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(await(session->saveResult(stop.get_token())), Cancelled);
    // A stop requested before the call must take effect before a ticket is opened in the target
    // work.
    EXPECT_TRUE(ticketsOf(target.id).empty());

    breakStaging();
    EXPECT_TRUE(failed(session->saveResult()));
    // Once saving the result has been tried, frames stay refused even though the save failed. The
    // repeated save therefore covers the same frames.
    EXPECT_EQ(storeError(session->append(frames[2])), StoreError::Code::invalidTransition);
    repairStaging();
    const CaptureItem item = await(session->saveResult());
    const auto tickets = ticketsOf(target.id);
    // Neither the cancelled nor the failed attempt left an extra ticket; the failed one's ticket
    // was completed by the repeat.
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].status, CaptureStatus::ready);
    EXPECT_EQ(tickets[0].itemID, item.id);
    EXPECT_EQ(store->items(target.id).size(), 1u);
}

// Frames of a page whose rows repeat every 10 rows from row 100 on: the fifth
// raw frame (the second was refused) is placed by the steps. The result's note
// names it by its number among the raw frames, and the raw-frame work; a
// result joined by content alone has no note.
TEST_F(ScrollCaptureSessionTest, TheResultNamesTheJoinsGuessedFromTheSteps) {
    // Rows 0–99 are unique, followed by 30 copies of one 10-row strip. The frame at 80 still
    // shares the unique rows 80–99 with its predecessor. The one at 120 does not, so shifts of 30,
    // 40 or 50 fit equally well and the earlier steps of 40 decide.
    scrollframes::Window periodic;
    periodic.page = scrollframes::stack(
        {scrollframes::noisePage(200, 100), scrollframes::stack(std::vector<QImage>(30, scrollframes::noisePage(200, 10, 3)))});
    periodic.viewport = 160;
    auto session = makeSession(target);
    await(session->append(encodePng(periodic.frameAt(0))));
    await(session->append(unrelated));
    await(session->append(encodePng(periodic.frameAt(40))));
    await(session->append(encodePng(periodic.frameAt(80))));
    const Update guessed = await(session->append(encodePng(periodic.frameAt(120))));
    ASSERT_TRUE(guessed.progress);
    // Counted among the saved raw frames: the refused one takes number 2, so the fourth joined
    // frame is number 5.
    EXPECT_EQ(guessed.progress->estimatedFrames, std::vector<int>{5});
    const CaptureItem item = await(session->saveResult());
    EXPECT_EQ(item.note, QStringLiteral("추정으로 이은 곳 1곳 · 5번째 원본\n빈 줄이나 반복되는 내용이라 스크롤한 간격에 맞춰 "
                                        "이었습니다. 원본 작업: 스크롤 원본 · 회의 메모"));
    EXPECT_EQ(store->item(item.id), item);
    EXPECT_EQ(await(session->saveResult()), item);

    // A second work and session, because the first session has already saved its result and
    // accepts no more frames.
    const Work other = store->createWork(project.id, QStringLiteral("다른 작업"));
    auto plain = makeSession(other);
    for (const QByteArray& frame : frames) await(plain->append(frame));
    EXPECT_EQ(await(plain->saveResult()).note, QString());

    EXPECT_EQ(ScrollCaptureSession::guessedJoinsText({}), QString());
    EXPECT_EQ(ScrollCaptureSession::guessedJoinsText({3, 7}), QStringLiteral("추정으로 이은 곳 2곳 · 3번째, 7번째 원본"));
}
