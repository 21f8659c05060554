/*
 * Archives works in a real store and checks what the user would find afterwards. SetUp gives each
 * test a project and a work with one note, and the tests then compare the saved selection, the
 * list of works and the archived list. Table rows are read or changed through SQL where a test
 * needs a time, a row count or a ticket state.
 */
#include "sharing/handoff_archive.h"

#include "../store/store_test_support.h"

#include <thread>

using namespace quillstone;
using namespace storetest;

namespace {

class HandoffArchiveTest : public StoreFixture {
protected:
    void SetUp() override {
        project = store.createProject(QStringLiteral("개인"));
        work = store.createWork(project.id, QStringLiteral("보낸 작업"));
        // Gives the work one item, so that a test can tell an untouched work from an emptied one.
        store.addItem(work.id, SourceKind::note, QStringLiteral("메모"), std::nullopt);
    }

    std::int64_t archiveRows(const QString& workID) {
        return scalar(store, "SELECT COUNT(*) FROM handoff_archive WHERE workID=?", workID);
    }

    Project project;
    Work work;
};

}  // namespace

TEST_F(HandoffArchiveTest, ArchivingTheSelectedWorkSelectsAFreshOne) {
    store.selectWork(work.id);
    const Selection selection = HandoffArchive::archiveLocalWork(store, work.id);

    EXPECT_EQ(selection.projectID, project.id);
    EXPECT_NE(selection.workID, work.id);
    EXPECT_EQ(store.selection(), selection);
    // Looks the selected work up in the list of the project. If it is missing, the default Work
    // comes back and the title check below fails.
    const Work fresh = [&] {
        for (const Work& w : store.works(project.id))
            if (w.id == selection.workID) return w;
        return Work{};
    }();
    EXPECT_EQ(fresh.title, QStringLiteral("새 작업"));
    EXPECT_TRUE(store.items(fresh.id).empty());
    // The archived work itself is untouched and listed.
    EXPECT_EQ(store.items(work.id).size(), 1u);
    ASSERT_EQ(HandoffArchive::archivedWorks(store, project.id).size(), 1u);
    // Compares with the copy taken in SetUp, so archiving may not alter a field that takes part in
    // the comparison.
    EXPECT_EQ(HandoffArchive::archivedWorks(store, project.id)[0], work);
}

TEST_F(HandoffArchiveTest, ArchivingAnotherWorkLeavesTheSavedSelection) {
    const Work other = store.createWork(project.id, QStringLiteral("다른 작업"));
    store.selectWork(other.id);
    const Selection before = *store.selection();
    const Selection returned = HandoffArchive::archiveLocalWork(store, work.id);
    EXPECT_EQ(store.selection(), before);
    EXPECT_EQ(returned.projectID, project.id);
    // The returned selection points to a newly made work, although the saved selection stays where
    // it was. The two may differ.
    EXPECT_NE(returned.workID, other.id);
    EXPECT_NE(returned.workID, work.id);

    // Archiving again keeps one row with the later time and makes another work.
    const QString firstTime = text(store, "SELECT archivedAt FROM handoff_archive WHERE workID=?", work.id);
    // The pause puts the two archive times at least 5 ms apart. They are compared as text below,
    // which requires a stored form that sorts in order of time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    HandoffArchive::archiveLocalWork(store, work.id);
    EXPECT_EQ(archiveRows(work.id), 1);
    EXPECT_GT(text(store, "SELECT archivedAt FROM handoff_archive WHERE workID=?", work.id), firstTime);
    // The four are the work from SetUp, the other one, and a fresh work from each of the two
    // archive calls so far.
    EXPECT_EQ(store.works(project.id).size(), 4u);

    // Newest first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    HandoffArchive::archiveLocalWork(store, other.id);
    const std::vector<Work> archived = HandoffArchive::archivedWorks(store, project.id);
    // Three calls were made, but two of them named the same work, which is listed once.
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(archived[0].id, other.id);
    EXPECT_EQ(archived[1].id, work.id);
}

TEST_F(HandoffArchiveTest, RefusalsArchiveNothing) {
    const std::size_t worksBefore = store.works(project.id).size();
    const QString ticketID = newIdentifier();
    ticket(ticketID, newIdentifier(), work.id, QStringLiteral("capturing"));
    expectStoreError([&] { HandoffArchive::archiveLocalWork(store, work.id); }, code(StoreError::Code::pendingCapture));
    // A prepared ticket blocks archiving just as a capturing one does.
    exec(store, "UPDATE capture_tickets SET status='prepared' WHERE id=?", ticketID);
    expectStoreError([&] { HandoffArchive::archiveLocalWork(store, work.id); }, code(StoreError::Code::pendingCapture));
    exec(store, "UPDATE capture_tickets SET status='cancelled' WHERE id=?", ticketID);
    expectStoreError([&] { HandoffArchive::archiveLocalWork(store, QStringLiteral("nope")); },
                     StoreError::notFound(QStringLiteral("nope")));
    store.trashWork(work.id);
    // A trashed work is reported as not found, the same as an identifier that never existed.
    expectStoreError([&] { HandoffArchive::archiveLocalWork(store, work.id); }, StoreError::notFound(work.id));
    EXPECT_EQ(archiveRows(work.id), 0);
    // Trashing may shorten the list, so the check is an upper bound: a refused call must not leave
    // a fresh work behind.
    EXPECT_LE(store.works(project.id).size(), worksBefore);
}

TEST_F(HandoffArchiveTest, DeletingTheWorkRowDeletesItsArchiveRow) {
    HandoffArchive::archiveLocalWork(store, work.id);
    // Nothing here deletes from handoff_archive directly, so the row has to go together with the
    // row in works.
    exec(store, "DELETE FROM items WHERE workID=?", work.id);
    exec(store, "DELETE FROM works WHERE id=?", work.id);
    EXPECT_EQ(archiveRows(work.id), 0);
}
