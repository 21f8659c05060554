// Renaming, restoring, moving and splitting items.
#include "store_test_support.h"

#include <gtest/gtest.h>

using namespace quillstone;
using namespace storetest;

using Organization = StoreFixture;

// Names are trimmed before they are checked, so a name of blanks alone counts as empty and fails
// with invalidName. A failed rename leaves no trace that the later reads would see.
TEST_F(Organization, RenamingTrimsChecksAndFoldsTitles) {
    const auto [project, work] = library();
    store.renameProject(project.id, "  새 이름\n");
    EXPECT_EQ(store.projects().at(0).name, QStringLiteral("새 이름"));
    // U+AC00 is one precomposed Hangul syllable: one UTF-16 unit but three bytes in UTF-8.
    // Accepting 200 of them (600 bytes) and refusing 201 pins the limit to characters, not bytes.
    // This call is unwrapped, so a throw here fails the test.
    store.renameWork(work.id, QString(200, QChar(0xAC00)));
    expectStoreError([&] { store.renameWork(work.id, QString(201, QChar(0xAC00))); },
                     code(StoreError::Code::invalidName));
    expectStoreError([&] { store.renameProject(project.id, " \n"); }, code(StoreError::Code::invalidName));
    // The shown title keeps its capitals and accents and loses only the outer blanks. The folded
    // form goes into searchTitle, which title matches in the library search rely on.
    store.renameWork(work.id, " ÉTÉ ");
    EXPECT_EQ(store.works(project.id).at(0).title, QStringLiteral("ÉTÉ"));
    EXPECT_EQ(store.works(project.id).at(0).searchTitle, QStringLiteral("ete"));

    // A trashed work is reported as not found under its own id, the same way as one that never
    // existed.
    const Work trashed = store.createWork(project.id, "t");
    store.trashWork(trashed.id);
    expectStoreError([&] { store.renameWork(trashed.id, "x"); }, StoreError::notFound(trashed.id));
    // From here only the project is trashed; the work's own flag is untouched. Renaming the work
    // must still fail, and the error names the work that was asked for rather than its project.
    trashProjectRow(project.id);
    expectStoreError([&] { store.renameWork(work.id, "x"); }, StoreError::notFound(work.id));
    expectStoreError([&] { store.renameProject(project.id, "x"); }, StoreError::notFound(project.id));
}

// Restoring does not put an item back as it was: it loses its finalised mark and its old place.
// Here a starts before b and comes back after it.
TEST_F(Organization, RestoredItemsReturnUnfinalisedAtTheEnd) {
    const auto [project, work] = library();
    const CaptureItem a = capture(work.id);
    const CaptureItem b = capture(work.id);
    store.finalize(a.id);
    store.trashItem(a.id);
    // Whole records are compared, so the trash listing must agree with a single read of the item
    // in every field that equality covers.
    EXPECT_EQ(store.trashedItems(project.id), std::vector<CaptureItem>{store.item(a.id)});
    store.restoreItem(a.id);
    const CaptureItem restored = store.item(a.id);
    EXPECT_FALSE(restored.isTrashed);
    EXPECT_FALSE(restored.isFinalized);
    // Capture, finalise, trash and restore together end at revision 2, so the three later steps
    // cannot each add one.
    EXPECT_EQ(restored.revision, 2);
    EXPECT_EQ(itemIDs(work.id), QStringList({b.id, a.id}));
    EXPECT_EQ(automaticJob(a.id)->state, TransferState::cancelled);  // jobs are not touched
    // Only an item that is in the trash can be restored. A second call finds an active item and
    // reports it as not found instead of quietly succeeding.
    expectStoreError([&] { store.restoreItem(a.id); }, StoreError::notFound(a.id));

    // The item is trashed first and its work afterwards. The item then disappears from the trash
    // listing and cannot be restored on its own, since it would return to a work that is not in
    // view.
    store.trashItem(b.id);
    store.trashWork(work.id);
    EXPECT_TRUE(store.trashedItems(project.id).empty());
    expectStoreError([&] { store.restoreItem(b.id); }, StoreError::notFound(b.id));
}

// The trash lists its items with the start of each note only, in code
// points as SQLite counts them, in the order of the full listing.
TEST_F(Organization, TrashPreviewsHoldOnlyTheStartOfEachNote) {
    const auto [project, work] = library();
    struct Case {
        const char* name;
        QString note;
        QString start;
        bool continues;
    };
    // The preview length used below is 5. "12345" fits and does not continue, while "123456" is
    // cut to "12345" and does. Each emoji takes two UTF-16 units, so five of them are ten units; a
    // cut by units would stop after two and a half. The last note is 1,048,576 characters long,
    // yet only five may come back.
    const std::vector<Case> cases = {
        {"empty", "", "", false},
        {"short", QStringLiteral("메모"), QStringLiteral("메모"), false},
        {"exactly the length", "12345", "12345", false},
        {"one more", "123456", "12345", true},
        {"pairs count as one", QStringLiteral("😀").repeated(6), QStringLiteral("😀").repeated(5), true},
        {"a megabyte", QString(1 << 20, QLatin1Char('x')), "xxxxx", true},
    };
    // Every case goes into the same work in table order, which is what lets the final loop find a
    // case by its index.
    for (const Case& c : cases) store.trashItem(store.addItem(work.id, SourceKind::note, c.note, std::nullopt).id);
    // A newer work's capture is listed first.
    const Work newer = store.createWork(project.id, "newer");
    store.trashItem(capture(newer.id, "image").id);
    // This item stays active and must not be listed, so the trash holds one row per case plus the
    // image capture.
    store.addItem(newer.id, SourceKind::note, "kept", std::nullopt);

    const std::vector<CaptureItem> items = store.trashedItems(project.id);
    const std::vector<TrashedItemPreview> previews = store.trashedItemPreviews(project.id, 5);
    // Both sizes are asserted, not just expected, because the loops below index the two vectors
    // side by side and a short one would be read past its end.
    ASSERT_EQ(previews.size(), cases.size() + 1);
    ASSERT_EQ(items.size(), previews.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(previews[i].id, items[i].id);
        EXPECT_EQ(previews[i].workID, items[i].workID);
        EXPECT_EQ(previews[i].hasImage, items[i].assetID.has_value());
    }
    EXPECT_EQ(previews[0].noteStart, "image");
    // Row 0 belongs to the newer work's capture, so case i sits at row i + 1.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(previews[i + 1].noteStart, cases[i].start);
        EXPECT_EQ(previews[i + 1].noteContinues, cases[i].continues);
    }
    // Trashing the project hides its previews even though the items and works keep their own
    // state.
    trashProjectRow(project.id);
    EXPECT_TRUE(store.trashedItemPreviews(project.id, 5).empty());
}

TEST_F(Organization, MovingAppendsInGivenOrderAndClosesGaps) {
    const auto [project, work] = library();
    const Work target = store.createWork(project.id, "target");
    const QString x = store.addItem(target.id, SourceKind::note, "", std::nullopt).id;
    const QString y = store.addItem(target.id, SourceKind::note, "", std::nullopt).id;
    const QString a = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString b = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString c = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    // The target holds x and y at positions 0 and 1, so c lands at 2 and a at 3, in the order of
    // the argument and not of the source work. In the source, b stood at 1 between a and c and
    // closes up to 0.
    store.moveItems({c, a}, target.id);
    EXPECT_EQ(itemIDs(target.id), QStringList({x, y, c, a}));
    EXPECT_EQ(positionOf(a), 3);
    EXPECT_EQ(itemIDs(work.id), QStringList({b}));
    EXPECT_EQ(positionOf(b), 0);

    // Moving into the work an item is already in is allowed and sends it to the end. Its revision
    // still reads 1, so a move does not count as a change of content.
    store.moveItems({x}, target.id);
    EXPECT_EQ(itemIDs(target.id), QStringList({y, c, a, x}));
    EXPECT_EQ(store.item(x).revision, 1);
}

// A move is all or nothing. Several cases put the movable item a first and the bad one second, so
// a move that stored a before meeting the bad item would show up in the listings.
TEST_F(Organization, MoveFailuresChangeNothing) {
    const auto [project, work] = library();
    const Work target = store.createWork(project.id, "target");
    const CaptureItem a = capture(work.id);
    const CaptureItem saving = capture(work.id, "n", "pending", "prepared");
    const QString trashedItem = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    store.trashItem(trashedItem);
    const Work gone = store.createWork(project.id, "gone");
    const QString inGone = store.addItem(gone.id, SourceKind::note, "", std::nullopt).id;
    store.trashWork(gone.id);
    const Work trashedTarget = store.createWork(project.id, "trashed target");
    store.trashWork(trashedTarget.id);

    struct Case {
        const char* name;
        QStringList ids;
        QString target;
        StoreError expected;
    };
    // A trashed target or a trashed item gives invalidOrder, but an active item inside a trashed
    // work gives notFound, and it carries the id of that work rather than of the item.
    const std::vector<Case> cases = {
        {"empty", {}, target.id, code(StoreError::Code::invalidOrder)},
        {"repeated", {a.id, a.id}, target.id, code(StoreError::Code::invalidOrder)},
        {"trashed target", {a.id}, trashedTarget.id, code(StoreError::Code::invalidOrder)},
        {"unknown item", {a.id, "nope"}, target.id, code(StoreError::Code::invalidOrder)},
        {"trashed item", {trashedItem}, target.id, code(StoreError::Code::invalidOrder)},
        {"pending capture", {a.id, saving.id}, target.id, code(StoreError::Code::pendingCapture)},
        {"item of trashed work", {inGone}, target.id, StoreError::notFound(gone.id)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectStoreError([&] { store.moveItems(c.ids, c.target); }, c.expected);
        // The cases share one store, so both works are checked after each of them; otherwise a
        // change left by one case could spoil or hide the next.
        EXPECT_EQ(itemIDs(work.id), QStringList({a.id, saving.id}));
        EXPECT_TRUE(store.items(target.id).empty());
    }
}

TEST_F(Organization, MoveCaptureUsesTheLastActiveWorkOrMakesOne) {
    const auto [source, sourceWork] = library("source");
    const auto [project, work] = library("target");
    const QString first = capture(sourceWork.id).id;
    Selection selection = store.moveCapture(first, project.id);
    EXPECT_EQ(selection, (Selection{1, project.id, work.id}));
    EXPECT_EQ(itemIDs(work.id), QStringList({first}));

    // Trashing both the original work and its replacement shows that each time the project is
    // given another one to fall back on.
    store.trashWork(work.id);  // the project gets a replacement "새 작업"
    const QString replacement = store.projects().at(1).lastActiveWorkID.value();
    store.trashWork(replacement);
    const QString second = capture(sourceWork.id).id;
    const QString third = store.projects().at(1).lastActiveWorkID.value();
    // The flag is set by SQL, not through trashWork, so no replacement is made and
    // lastActiveWorkID still points at a trashed work. moveCapture has to notice this and create a
    // work itself.
    exec(store, "UPDATE works SET isTrashed=1 WHERE id=?", third);
    selection = store.moveCapture(second, project.id);
    EXPECT_NE(selection.workID, third);
    EXPECT_EQ(store.works(project.id).at(0).title, QStringLiteral("새 작업"));
    EXPECT_EQ(itemIDs(selection.workID), QStringList({second}));

    // A failed move keeps no new work.
    const QString saving = capture(sourceWork.id, "n", "pending", "prepared").id;
    // The same trick leaves no usable last work, so this move needs a new one. It then fails on
    // the pending capture, and the unchanged count shows that the new work did not outlive the
    // failure.
    exec(store, "UPDATE works SET isTrashed=1 WHERE id=?", selection.workID);
    const std::size_t worksBefore = store.works(project.id).size();
    expectStoreError([&] { store.moveCapture(saving, project.id); }, code(StoreError::Code::pendingCapture));
    EXPECT_EQ(store.works(project.id).size(), worksBefore);
    // The capture is still pending here, yet the error is about the project, so the unknown
    // project takes precedence.
    expectStoreError([&] { store.moveCapture(saving, "missing"); }, StoreError::notFound("missing"));
}

TEST_F(Organization, SplittingMovesItemsIntoANewFirstWork) {
    const auto [project, work] = library();
    const QString a = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString b = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString c = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const Work other = store.createWork(project.id, "other");
    const QString foreign = store.addItem(other.id, SourceKind::note, "", std::nullopt).id;

    // All items must come from the named source work, at least one is needed, and the title
    // follows the usual name rules. Two works afterwards, the source and "other", mean no refused
    // split left an empty work behind.
    expectStoreError([&] { store.splitItems({a, foreign}, work.id, "split"); }, code(StoreError::Code::invalidOrder));
    expectStoreError([&] { store.splitItems({}, work.id, "split"); }, code(StoreError::Code::invalidOrder));
    expectStoreError([&] { store.splitItems({a}, work.id, " "); }, code(StoreError::Code::invalidName));
    EXPECT_EQ(store.works(project.id).size(), 2u);

    // As with a move, the given order c, a is kept and b stays behind. The new work is listed
    // before the existing ones.
    const Work split = store.splitItems({c, a}, work.id, " Split ");
    EXPECT_EQ(split.title, QStringLiteral("Split"));
    EXPECT_EQ(split.searchTitle, QStringLiteral("split"));
    EXPECT_EQ(itemIDs(split.id), QStringList({c, a}));
    EXPECT_EQ(itemIDs(work.id), QStringList({b}));
    EXPECT_EQ(store.works(project.id).at(0).id, split.id);
}

TEST_F(Organization, ActiveWorksListEveryProjectsWorksInOneRead) {
    const auto [first, firstWork] = library();
    const Project second = store.createProject("둘째");
    const Work a = store.createWork(second.id, "a");
    const Work b = store.createWork(second.id, "b");
    // The pinned work, the trashed work and the trashed project each test one way in which the
    // combined listing could drift from the per-project one.
    store.setWorkPinned(b.id, true);
    store.trashWork(store.createWork(second.id, "버림").id);
    const Project gone = store.createProject("버린 프로젝트");
    store.createWork(gone.id, "x");
    trashProjectRow(gone.id);

    std::vector<Work> expected;
    QStringList projectIDs{first.id, second.id};
    // Projects come in order of their ids, not of creation. The ids are generated, so the test
    // sorts them instead of assuming which is smaller.
    projectIDs.sort();
    for (const QString& id : projectIDs) {
        const std::vector<Work> works = store.works(id);
        expected.insert(expected.end(), works.begin(), works.end());
    }
    EXPECT_EQ(store.activeWorks(), expected);
    // Confirms that the pinned work really leads its project, so the comparison above also covers
    // pinned order.
    EXPECT_EQ(store.works(second.id).front().id, b.id);
}
