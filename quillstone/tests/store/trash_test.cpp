// Project trash, work trash and work organisation.
#include "store/record_mapping.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

using Trash = StoreFixture;

// Trashing a project or a work must settle the jobs of its content. Each row gives the state
// before, the restored flag, what the record says, and the state expected afterwards; the table
// runs once for each way of trashing.
TEST_F(Trash, SettlingJobsOfDeletedContent) {
    struct Case {
        const char* name;
        TransferState state;
        bool restored;
        std::optional<bool> mutationStarted;  // none: no record
        TransferState expected;
    };
    // Final states stay. A job may have reached the tracker if it is restored, has a started
    // mutation, is already unknown or under restored review, or is sending without a record; these
    // become outcomeUnknown. The rest are cancelled. For example, sending with a record that says
    // false is cancelled, but sending with no record is not.
    const std::vector<Case> cases = {
        {"completed", TransferState::completed, false, false, TransferState::completed},
        {"cancelled", TransferState::cancelled, false, true, TransferState::cancelled},
        {"started preparing", TransferState::preparing, false, true, TransferState::outcomeUnknown},
        {"restored ready", TransferState::ready, true, std::nullopt, TransferState::outcomeUnknown},
        {"outcome unknown", TransferState::outcomeUnknown, false, false, TransferState::outcomeUnknown},
        {"restored review", TransferState::restoredReview, false, std::nullopt, TransferState::outcomeUnknown},
        {"sending without record", TransferState::sending, false, std::nullopt, TransferState::outcomeUnknown},
        {"sending unstarted", TransferState::sending, false, false, TransferState::cancelled},
        {"ready without record", TransferState::ready, false, std::nullopt, TransferState::cancelled},
        {"paused", TransferState::pausedForEdit, false, false, TransferState::cancelled},
        {"needs review", TransferState::needsReview, false, std::nullopt, TransferState::cancelled},
    };
    for (const bool viaProject : {true, false}) {
        const auto [project, work] = library(viaProject ? "by project" : "by work");
        const CaptureItem item = capture(work.id);
        std::vector<QString> ids;
        for (const Case& c : cases) {
            // The jobs all belong to one item, so a single trash call has to settle the whole
            // table at once.
            ids.push_back(manualJob(item.id, c.state, c.restored));
            // The record starts with an error and a retry time, so the checks below can see
            // whether settling replaced them.
            if (c.mutationStarted) record(ids.back(), *c.mutationStarted, QStringLiteral("rateLimited"),
                                          QStringLiteral("2030-01-01 00:00:00.000"));
        }
        if (viaProject)
            store.trashProject(project.id);
        else
            store.trashWork(work.id);
        // The error code written to the record tells which kind of trashing stopped the job.
        const QString errorCode = viaProject ? QStringLiteral("projectTrashed") : QStringLiteral("workTrashed");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + (viaProject ? " (project)" : " (work)"));
            EXPECT_EQ(stateOf(ids[i]), c.expected);
            if (!c.mutationStarted) continue;
            // This depends on the starting state and not on whether the state changed. The
            // "outcome unknown" row keeps its state, yet its record still gets the new error code
            // and loses its retry time.
            const bool untouched = c.state == TransferState::completed || c.state == TransferState::cancelled;
            EXPECT_EQ(recordError(ids[i]), untouched ? QStringLiteral("rateLimited") : errorCode);
            EXPECT_EQ(recordNextAttempt(ids[i]).has_value(), untouched);
        }
    }
}

// The library must not be left without a project. Trashing the last one creates a personal project
// with one work and selects both; restoring the old project later does not take the selection
// back.
TEST_F(Trash, TrashingTheOnlyProjectMakesAPersonalOne) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id);
    // Gives the item a recognised text, so the count of 0 below proves that trashing the project
    // removed it.
    exec(store,
         "INSERT INTO ocr_results (itemID, sourceKey, generationID, state, text, searchText, languagesJSON, "
         "engineRevision) VALUES (?, 'k', 'g', 'ready', 't', 't', '[]', 1)",
         item.id);
    const Selection selection = store.trashProject(project.id);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM ocr_results"), 0);
    ASSERT_EQ(store.projects().size(), 1u);
    const Project personal = store.projects().at(0);
    EXPECT_EQ(personal.name, QStringLiteral("개인"));
    EXPECT_EQ(personal.lastActiveWorkID, selection.workID);
    EXPECT_EQ(store.works(personal.id).at(0).title, QStringLiteral("새 작업"));
    EXPECT_EQ(selection, (Selection{1, personal.id, selection.workID}));
    EXPECT_EQ(store.selection(), selection);
    // The expected value is read from the database after the trashing, since the `project` held
    // here was built before it and may differ from the stored row.
    EXPECT_EQ(store.trashedProjects(), std::vector<Project>{store.database().read([&](db::Transaction& tx) {
                  return *fetchProject(project.id, tx);
              })});
    // A project already in the trash counts as not found, so trashing twice is an error and not a
    // silent success.
    expectStoreError([&] { store.trashProject(project.id); }, StoreError::notFound(project.id));

    store.restoreProject(project.id);
    EXPECT_EQ(store.projects().size(), 2u);
    EXPECT_EQ(store.selection(), selection);
    // Restoring works only on a project that is in the trash; one already restored gives the same
    // error as an unknown ID.
    expectStoreError([&] { store.restoreProject(project.id); }, StoreError::notFound(project.id));
    expectStoreError([&] { store.restoreProject("missing"); }, StoreError::notFound("missing"));
}

// Follows the selection through three trashings: of an unselected project, of the selected one,
// and of one whose successor has no work left.
TEST_F(Trash, TrashingAProjectReselectsOnlyWhenItWasSelected) {
    // The projects are created against the name order and each call selects its own, so alpha ends
    // up selected and creation order cannot pass for name order.
    const auto [zeta, zetaWork] = library("zeta");
    const auto [beta, betaWork] = library("beta");
    const auto [alpha, alphaWork] = library("alpha");
    // The selection is alpha's; trashing zeta keeps it.
    const Selection selected = store.selection().value();
    EXPECT_EQ(store.trashProject(zeta.id), selected);

    // Trashing the selected alpha selects beta (first by name) at its last work.
    EXPECT_EQ(store.trashProject(alpha.id), (Selection{1, beta.id, betaWork.id}));

    // A pending capture blocks the trash.
    capture(betaWork.id, "n", "pending", "capturing");
    // The refusal must come before any change: the trash still holds just zeta and alpha.
    expectStoreError([&] { store.trashProject(beta.id); }, code(StoreError::Code::pendingCapture));
    EXPECT_EQ(store.trashedProjects().size(), 2u);

    // The first project by name whose last work is gone gets a new work.
    store.restoreProject(zeta.id);
    // Trashes the work by its column alone, so zeta still names it as its last active work
    // although it can no longer be selected.
    exec(store, "UPDATE works SET isTrashed=1 WHERE id=?", zetaWork.id);
    // Only the ticket is changed and the image stays pending, yet the next trashing succeeds. The
    // ticket status is what blocks it.
    exec(store, "UPDATE capture_tickets SET status='ready'");
    const Selection next = store.trashProject(beta.id);
    EXPECT_EQ(next.projectID, zeta.id);
    EXPECT_NE(next.workID, zetaWork.id);
}

// A job belongs to the trashed project when any of its members does, even if the item that owns
// the job lives in another project.
TEST_F(Trash, MemberJobsOfAnotherProjectAreSettled) {
    const auto [mine, myWork] = library("mine");
    const auto [other, otherWork] = library("other");
    const CaptureItem here = capture(myWork.id);
    const CaptureItem there = capture(otherWork.id);
    const QString job = manualJob(there.id, TransferState::preparing);
    member(job, there.id);
    // This member is the only link between the job and the project being trashed. The job is
    // preparing without a record, so it is cancelled and not marked unknown.
    member(job, here.id);
    store.trashProject(mine.id);
    EXPECT_EQ(stateOf(job), TransferState::cancelled);
}

// A bundle job owned by an item of another work is still cancelled when one
// of its members is in the trashed work; a job with no member there is not.
TEST_F(Trash, MemberJobsOfAnotherWorkAreSettled) {
    const auto [project, trashed] = library("same project");
    const Work kept = store.createWork(project.id, "kept");
    const CaptureItem inTrashed = capture(trashed.id);
    const CaptureItem owner = capture(kept.id);
    const QString bundle = manualJob(owner.id, TransferState::preparing);
    member(bundle, owner.id);
    member(bundle, inTrashed.id);
    // Has the same owner and state as the bundle but no member in the trashed work, so it shows
    // that settling does not spread to the owner's other jobs.
    const QString unrelated = manualJob(owner.id, TransferState::preparing);
    member(unrelated, owner.id);
    store.trashWork(trashed.id);
    EXPECT_EQ(stateOf(bundle), TransferState::cancelled);
    EXPECT_EQ(stateOf(unrelated), TransferState::preparing);
}

// Covers the three outcomes for the selection when a work is trashed, then the rules for bringing
// a work back. The steps build on each other, as each trashing leaves one work fewer.
TEST_F(Trash, WorkTrashReselectsAndRestores) {
    const auto [project, first] = library();
    const Work second = store.createWork(project.id, "second");
    const Work third = store.createWork(project.id, "third");
    // Selecting the second work also makes it the project's last active one, which the first
    // trashing below must not change.
    store.selectWork(second.id);

    // Neither selected nor last active: nothing else changes.
    EXPECT_EQ(store.trashWork(first.id), (Selection{1, project.id, second.id}));
    EXPECT_EQ(store.projects().at(0).lastActiveWorkID, second.id);
    EXPECT_EQ(store.trashedWorks(project.id).at(0).id, first.id);
    // Trash times have millisecond resolution; keep the two apart.
    exec(store, "UPDATE work_details SET modifiedAt='2000-01-01 00:00:00.000' WHERE workID=?", first.id);

    // The selected work: the first remaining work in canonical order.
    EXPECT_EQ(store.trashWork(second.id), (Selection{1, project.id, third.id}));
    // The trash lists the latest first: the first work was moved back to the year 2000, so the
    // second one leads.
    EXPECT_EQ(store.trashedWorks(project.id).at(0).id, second.id);

    // The last work: a new "새 작업" is created and selected.
    const Selection last = store.trashWork(third.id);
    EXPECT_EQ(store.works(project.id).size(), 1u);
    EXPECT_EQ(store.works(project.id).at(0).title, QStringLiteral("새 작업"));
    // The returned selection must name the new work and not the one just trashed.
    EXPECT_EQ(last.workID, store.works(project.id).at(0).id);

    expectStoreError([&] { store.trashWork(third.id); }, StoreError::notFound(third.id));
    store.restoreWork(third.id);
    // The restored third work joins the replacement made when it was trashed; the replacement is
    // not removed.
    EXPECT_EQ(store.works(project.id).size(), 2u);
    expectStoreError([&] { store.restoreWork(third.id); }, StoreError::notFound(third.id));
    // A trashed work cannot be restored while its project is in the trash, because it would come
    // back where nobody can see it.
    trashProjectRow(project.id);
    expectStoreError([&] { store.restoreWork(first.id); }, StoreError::notFound(first.id));
}

// The unfinished ticket must stop the whole operation. The finalized item has a job that would
// otherwise be cancelled, so its unchanged state shows that nothing was settled before the
// refusal.
TEST_F(Trash, PendingCaptureBlocksWorkTrash) {
    const auto [project, work] = library();
    const CaptureItem item = capture(work.id);
    store.finalize(item.id);
    capture(work.id, "n", "pending", "prepared");
    expectStoreError([&] { store.trashWork(work.id); }, code(StoreError::Code::pendingCapture));
    EXPECT_EQ(automaticJob(item.id)->state, TransferState::preparing);
    EXPECT_TRUE(store.trashedWorks(project.id).empty());
}

// Works are listed with pinned ones first and then by rising position. A new work takes a position
// one below the smallest, which puts it at the top of its group.
TEST_F(Trash, PinningOrderingAndNewWorkPositions) {
    const auto [project, w0] = library();
    const Work w1 = store.createWork(project.id, "w1");
    const Work w2 = store.createWork(project.id, "w2");
    auto order = [&] {
        QStringList ids;
        for (const Work& w : store.works(project.id)) ids << w.id;
        return ids;
    };
    EXPECT_EQ(order(), QStringList({w2.id, w1.id, w0.id}));

    // Sets a known old time, so the loop below can show that pinning does not count as a
    // modification.
    exec(store, "UPDATE work_details SET modifiedAt='2000-01-01 00:00:00.000'");
    store.setWorkPinned(w0.id, true);
    EXPECT_EQ(order(), QStringList({w0.id, w2.id, w1.id}));
    for (const WorkDetails& d : store.workDetails(project.id))
        EXPECT_EQ(d.modifiedAt, parseDate("2000-01-01 00:00:00.000").value());

    // Holds all three works, but puts the unpinned w1 before the pinned w0; an order may not mix
    // the two groups.
    expectStoreError([&] { store.reorderWorks(project.id, {w1.id, w0.id, w2.id}); },
                     code(StoreError::Code::invalidOrder));
    expectStoreError([&] { store.reorderWorks(project.id, {w0.id, w1.id}); }, code(StoreError::Code::invalidOrder));
    // The length is right but w1 appears twice and w2 is absent, so checking the count alone would
    // not catch it.
    expectStoreError([&] { store.reorderWorks(project.id, {w0.id, w1.id, w1.id}); },
                     code(StoreError::Code::invalidOrder));
    expectStoreError([&] { store.reorderWorks("missing", {}); }, code(StoreError::Code::invalidOrder));
    // Positions are numbered from 0 in the given order, which puts w1 at 1.
    store.reorderWorks(project.id, {w0.id, w1.id, w2.id});
    EXPECT_EQ(order(), QStringList({w0.id, w1.id, w2.id}));

    // A trashed work keeps its position; a new work goes below the smallest.
    store.trashWork(w1.id);
    // Reorders just the two visible works. The trashed w1 must not be listed here, and its
    // position is still 1 afterwards.
    store.reorderWorks(project.id, {w0.id, w2.id});
    const Work w3 = store.createWork(project.id, "w3");
    // w3 gets 0 - 1 = -1, the smallest position, but still comes after w0 because pinning is
    // compared first.
    EXPECT_EQ(order(), QStringList({w0.id, w3.id, w2.id}));
    // Details include the trashed work, so there are four although `works` lists three.
    EXPECT_EQ(store.workDetails(project.id).size(), 4u);
    for (const WorkDetails& d : store.workDetails(project.id)) {
        if (d.workID == w1.id) {
            EXPECT_EQ(d.position, 1);
        } else if (d.workID == w3.id) {
            EXPECT_EQ(d.position, -1);
        }
    }

    // Once the project itself is trashed, its works count as not found and both lists are empty,
    // even though the rows remain.
    trashProjectRow(project.id);
    expectStoreError([&] { store.setWorkPinned(w2.id, true); }, StoreError::notFound(w2.id));
    EXPECT_TRUE(store.workDetails(project.id).empty());
    EXPECT_TRUE(store.trashedWorks(project.id).empty());
}

// Resets the times to a fixed old value before each group of changes and then checks which works
// moved away from it.
TEST_F(Trash, ModificationTimeFollowsVisibleChangesOnly) {
    const auto [project, a] = library();
    const Work b = store.createWork(project.id, "b");
    const QString item = store.addItem(a.id, SourceKind::note, "", std::nullopt).id;
    auto reset = [&] { exec(store, "UPDATE work_details SET modifiedAt='2000-01-01 00:00:00.000'"); };
    auto touched = [&](const Work& w) {
        return text(store, "SELECT modifiedAt FROM work_details WHERE workID=?", w.id) !=
               QStringLiteral("2000-01-01 00:00:00.000");
    };
    reset();
    // The works are listed newest first, so the last one is `a` and it is given the title it
    // already has.
    store.renameWork(a.id, store.works(project.id).back().title);  // the same title again
    // These columns can change without a new revision, so they must not move the work up as
    // recently edited.
    exec(store, "UPDATE items SET hasRedaction=1, sharedNote='s', searchText='x' WHERE id=?", item);
    EXPECT_FALSE(touched(a));
    // The column already holds this value from the update above; what counts is the revision that
    // this call adds.
    store.changeRedaction(item, true);  // revision changes: visible
    EXPECT_TRUE(touched(a));
    EXPECT_FALSE(touched(b));
    reset();
    exec(store, "UPDATE items SET hasRedaction=0 WHERE id=?", item);
    EXPECT_FALSE(touched(a));
    // A move changes what both works contain, so the source and the target are each marked as
    // modified.
    store.moveItems({item}, b.id);
    EXPECT_TRUE(touched(a));
    EXPECT_TRUE(touched(b));
}
