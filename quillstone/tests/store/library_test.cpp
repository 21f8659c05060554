// Projects, works, items, notes, the selection and the active-record guards.
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillstone;
using namespace storetest;

using Library = StoreFixture;

TEST_F(Library, ProjectsAreListedByteWiseWithoutTrashedOnes) {
    const Project b = store.createProject("b");
    store.createProject("B");
    store.createProject("a");
    const Project trashed = store.createProject("A");
    trashProjectRow(trashed.id);
    QStringList names;
    for (const Project& p : store.projects()) names << p.name;
    // In bytes "B" is 0x42, "a" 0x61 and "b" 0x62; an alphabetical order would put "a" first. The
    // trashed "A" (0x41) would lead the list if it were shown.
    EXPECT_EQ(names, QStringList({"B", "a", "b"}));
    EXPECT_EQ(store.projects().back(), b);
}

TEST_F(Library, NamesAndDestinationsAreCheckedBeforeWriting) {
    // Exactly the limit of 200 characters, so it is accepted.
    const QString hangul200 = QString(200, QChar(0xD55C));
    QString emoji201;
    // Each emoji is one character but two UTF-16 units. The 201 characters are over the limit of
    // 200, while their 402 units are well within the 1,000 allowed.
    for (int i = 0; i < 201; ++i) emoji201 += QString::fromUtf8("\U0001F600");
    Destination noTeam = destination();
    noTeam.teamID.clear();

    EXPECT_EQ(store.createProject(hangul200).name, hangul200);
    EXPECT_EQ(store.createProject("  \n 이름 \t").name, QStringLiteral("이름"));
    expectStoreError([&] { store.createProject(emoji201); }, code(StoreError::Code::invalidName));
    // 91 family emoji: 91 characters, 1,001 UTF-16 units.
    QString families91;
    // Four emoji of two units and three joiners make 11 units that read as one character, and 91 *
    // 11 = 1,001. Only the limit on units is broken, which has its own error, nameTooLong.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    for (int i = 0; i < 91; ++i) families91 += family;
    ASSERT_EQ(families91.size(), 1001);
    expectStoreError([&] { store.createProject(families91); }, code(StoreError::Code::nameTooLong));
    // Both the name and the destination are wrong here; the name is the one reported.
    expectStoreError([&] { store.createProject(" \n ", noTeam); }, code(StoreError::Code::invalidName));
    expectStoreError([&] { store.createProject("p", noTeam); }, code(StoreError::Code::invalidDestination));
    // Only the two accepted names have rows, so none of the refused calls wrote anything.
    EXPECT_EQ(store.projects().size(), 2u);

    const Project project = store.createProject("p");
    expectStoreError([&] { store.createWork(project.id, "   "); }, code(StoreError::Code::invalidName));
    expectStoreError([&] { store.createWork("missing", "w"); }, StoreError::notFound("missing"));
    const Work work = store.createWork(project.id, " Café ");
    // The ends are trimmed for the title, and the search form also loses case and accents.
    EXPECT_EQ(work.title, QStringLiteral("Café"));
    EXPECT_EQ(work.searchTitle, QStringLiteral("cafe"));
    // Creating projects and works does not select them.
    EXPECT_FALSE(store.selection().has_value());
}

// A library written by an earlier version or by something else may hold names
// the store never writes. Such a row is read with its name cut to the limits
// (as it is shown); the others are listed beside it, the stored name stays as
// it is until renamed, and the limit counts what a person sees.
TEST_F(Library, StoredNamesOverTheLimitAreReadCutAndKeptAsStored) {
    const auto repeated = [](const QString& piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString fiveUnits = QStringLiteral("e\u0301\u0302\u0303\u0304");
    struct Case {
        const char* what;
        QString stored;
        bool within;
    };
    // Both limits count: 200 characters and 1,000 units. "e" with four marks is five units, so 200
    // of them fit exactly, and one more mark breaks the limit on units without adding a character.
    // In the row with 2,500 marks the first character alone is longer than the whole limit, so no
    // complete character fits.
    const std::vector<Case> cases = {
        {"200 characters of two units", repeated(QStringLiteral("e\u0301"), 200), true},
        {"200 characters of five units: 1,000 units", repeated(fiveUnits, 200), true},
        {"201 syllables", QString(201, QChar(0xD55C)), false},
        {"one unit over, on the last character", repeated(fiveUnits, 200) + QChar(0x0301), false},
        {"200 family emoji: 2,200 units", repeated(family, 200), false},
        {"two characters of 2,500 marks each",
         QStringLiteral("a") + QString(2500, QChar(0x0301)) + QStringLiteral("b") + QString(2500, QChar(0x0301)), false},
        {"a hundred thousand letters", QString(100000, 'w'), false},
    };
    auto [project, work] = library();
    const Project other = store.createProject("다른 프로젝트");
    const Work second = store.createWork(project.id, "둘째 작업");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written by SQL, because the store's own calls check a name before they write it.
        exec(store, "UPDATE projects SET name=? WHERE id=?", c.stored, project.id);
        exec(store, "UPDATE works SET title=? WHERE id=?", c.stored, work.id);
        const QString shown = c.within ? c.stored : boundedName(c.stored);
        if (!c.within) {
            // The cut name is a beginning of the stored one plus an ellipsis. It also has to pass
            // validName unchanged, which means that the ellipsis counts towards the limits.
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
            EXPECT_TRUE(c.stored.startsWith(shown.chopped(1)));
            EXPECT_EQ(validName(shown), shown);
        }
        const std::vector<Project> projects = store.projects();
        ASSERT_EQ(projects.size(), 2u);
        // Found by identifier, since the list is ordered by name and the name changes with each
        // case.
        const auto read = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == project.id; });
        ASSERT_NE(read, projects.end());
        EXPECT_EQ(read->name, shown);
        const std::vector<Work> works = store.works(project.id);
        ASSERT_EQ(works.size(), 2u);
        for (const Work& w : works) EXPECT_EQ(w.title, w.id == work.id ? shown : second.title);
        // Selecting writes the project's row; its stored name stays.
        store.selectProject(project.id, std::nullopt, false);
        store.selectProject(other.id, std::nullopt, false);
        EXPECT_EQ(text(store, "SELECT name FROM projects WHERE id=?", project.id), c.stored);
        EXPECT_EQ(text(store, "SELECT title FROM works WHERE id=?", work.id), c.stored);
    }
    store.renameProject(project.id, "새 이름");
    store.renameWork(work.id, "새 제목");
    // A rename is the one step here that replaces the stored name.
    EXPECT_EQ(text(store, "SELECT name FROM projects WHERE id=?", project.id), QStringLiteral("새 이름"));
    EXPECT_EQ(store.projects().back().name, QStringLiteral("새 이름"));
    QStringList titles;
    for (const Work& w : store.works(project.id)) titles << w.title;
    titles.sort();
    EXPECT_EQ(titles, QStringList({QStringLiteral("둘째 작업"), QStringLiteral("새 제목")}));
}

TEST_F(Library, SelectingAProjectReusesItsLastWorkOnlyWhileThatStaysInIt) {
    auto [project, work] = library();
    EXPECT_EQ(work.title, QStringLiteral("새 작업"));
    // library() already made one work in the project, and selecting the project returns to it
    // without adding another.
    EXPECT_EQ(store.selectProject(project.id, std::nullopt, false).workID, work.id);
    EXPECT_EQ(store.works(project.id).size(), 1u);

    // The last argument asks for a new work even though the last one could be used.
    const Selection fresh = store.selectProject(project.id, std::nullopt, true);
    EXPECT_NE(fresh.workID, work.id);
    EXPECT_EQ(store.works(project.id).size(), 2u);

    // The last work moved to another project: a new work is made.
    const Project other = store.createProject("other");
    // The project still remembers this work as its last one, so the selection must check where the
    // work is now and not trust the remembered identifier.
    exec(store, "UPDATE works SET projectID=? WHERE id=?", other.id, fresh.workID);
    const Selection afterMove = store.selectProject(project.id, std::nullopt, false);
    EXPECT_NE(afterMove.workID, fresh.workID);
    // The older work is still in the project, but it is not taken as a substitute.
    EXPECT_NE(afterMove.workID, work.id);

    // The last work trashed: again a new work.
    store.trashWork(afterMove.workID);
    const Selection afterTrash = store.selectProject(project.id, std::nullopt, false);
    EXPECT_NE(afterTrash.workID, afterMove.workID);
    // The returned selection is also the stored one.
    EXPECT_EQ(store.selection(), afterTrash);
    expectStoreError([&] { store.selectProject("missing", std::nullopt, false); }, StoreError::notFound("missing"));
}

TEST_F(Library, AFailingDraftSaveLeavesSelectionAndNoteAlone) {
    auto [project, work] = library();
    const CaptureItem item = store.addItem(work.id, SourceKind::note, "old", std::nullopt);
    const Project other = store.createProject("other");
    const Selection before = store.selection().value();
    // The project is valid and only the draft's item is unknown. The error must still stop the
    // selection change, or the person would move on while the draft is lost.
    expectStoreError([&] { store.selectProject(other.id, DraftUpdate{"missing", "x"}, false); },
                     StoreError::notFound("missing"));
    EXPECT_EQ(store.selection(), before);

    // A draft on a valid item is saved with the selection change.
    store.selectProject(other.id, DraftUpdate{item.id, "new"}, false);
    EXPECT_EQ(store.item(item.id).note, QStringLiteral("new"));
    EXPECT_EQ(store.selection()->projectID, other.id);
}

TEST_F(Library, SelectingWorksAndItemsNeedsActiveRecords) {
    auto [project, work] = library();
    const Work second = store.createWork(project.id, "second");
    const CaptureItem item = store.addItem(second.id, SourceKind::note, "", std::nullopt);
    // Selecting an item selects the work it lies in and that work's project.
    EXPECT_EQ(store.selectItem(item.id), (Selection{1, project.id, second.id}));
    store.selectWork(work.id);
    EXPECT_EQ(store.selection()->workID, work.id);
    // The project remembers the selected work, which a later selectProject can return to.
    EXPECT_EQ(store.projects().at(0).lastActiveWorkID, work.id);

    store.trashItem(item.id);
    expectStoreError([&] { store.selectItem(item.id); }, StoreError::notFound(item.id));
    trashProjectRow(project.id);
    // The work itself is not in the trash, only its project. The error still names the work that
    // was asked for.
    expectStoreError([&] { store.selectWork(second.id); }, StoreError::notFound(second.id));
}

TEST_F(Library, ListingsOfInactiveRecordsAreEmpty) {
    auto [project, work] = library();
    const CaptureItem item = store.addItem(work.id, SourceKind::note, "n", std::nullopt);
    const Work trashed = store.createWork(project.id, "trashed");
    store.addItem(trashed.id, SourceKind::note, "n", std::nullopt);
    store.trashWork(trashed.id);
    // The item inside was not trashed itself; it is hidden because its work is.
    EXPECT_TRUE(store.items(trashed.id).empty());
    EXPECT_TRUE(store.items("unknown").empty());
    EXPECT_TRUE(store.works("unknown").empty());

    store.trashItem(item.id);
    // Reading one item by identifier still finds it in the trash, unlike the listings. Only an
    // unknown identifier is an error.
    EXPECT_TRUE(store.item(item.id).isTrashed);
    expectStoreError([&] { store.item("unknown"); }, StoreError::notFound("unknown"));

    const auto [other, otherWork] = library("other");
    store.addItem(otherWork.id, SourceKind::note, "n", std::nullopt);
    trashProjectRow(other.id);
    EXPECT_TRUE(store.items(otherWork.id).empty());
    EXPECT_TRUE(store.works(other.id).empty());
}

TEST_F(Library, AddedItemsGoLastAndCapturesCopyTheProjectDestination) {
    auto [project, work] = library();
    const CaptureItem a = store.addItem(work.id, SourceKind::capture, "Café", QStringLiteral("A"));
    const CaptureItem b = store.addItem(work.id, SourceKind::note, "", std::nullopt);
    const CaptureItem c = store.addItem(work.id, SourceKind::importedImage, "", QStringLiteral("C"));
    store.trashItem(c.id);
    // a=0, b=1, trashed c at 2 (still counts).
    exec(store, "UPDATE items SET position=2 WHERE id=?", c.id);
    const CaptureItem d = store.addItem(work.id, SourceKind::note, "", std::nullopt);
    // The new position is one above the highest, trashed items included: 2 + 1 = 3. Counting only
    // the active items would give 2, a position the trashed one already holds.
    EXPECT_EQ(d.position, 3);

    EXPECT_EQ(a.destinationJSON, project.destinationJSON);
    EXPECT_EQ(a.searchText, QStringLiteral("cafe"));
    EXPECT_EQ(a.revision, 1);
    // Only the capture took over the destination, though the note and the imported image are in
    // the same project.
    EXPECT_FALSE(b.destinationJSON.has_value());
    EXPECT_FALSE(c.destinationJSON.has_value());
    // The value returned on adding equals what a fresh read gives.
    EXPECT_EQ(store.item(a.id), a);

    const auto [plain, plainWork] = library("plain", std::nullopt);
    EXPECT_FALSE(store.addItem(plainWork.id, SourceKind::capture, "", QStringLiteral("X")).destinationJSON);
    expectStoreError([&] { store.addItem("missing", SourceKind::note, "", std::nullopt); },
                     StoreError::notFound("missing"));
}

TEST_F(Library, ReorderNeedsExactlyTheUntrashedItems) {
    auto [project, work] = library();
    const QString a = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString b = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString c = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    const QString t = store.addItem(work.id, SourceKind::note, "", std::nullopt).id;
    store.trashItem(t);

    // In turn: one missing, the trashed one included, a duplicate in place of `c`, a duplicate on
    // top, an unknown identifier, and nothing at all. {a, b, b} and {a, b, "x"} have the right
    // length, so comparing counts would not be enough.
    const std::vector<QStringList> invalid = {{a, b}, {a, b, c, t}, {a, b, b}, {a, b, c, c}, {a, b, "x"}, {}};
    for (const QStringList& list : invalid) {
        expectStoreError([&] { store.reorder(work.id, list); }, code(StoreError::Code::invalidOrder));
        EXPECT_EQ(itemIDs(work.id), QStringList({a, b, c}));
    }
    store.reorder(work.id, {c, a, b});
    EXPECT_EQ(itemIDs(work.id), QStringList({c, a, b}));

    const Work empty = store.createWork(project.id, "empty");
    // The empty list refused above is right for a work without items.
    store.reorder(empty.id, {});
    expectStoreError([&] { store.reorder("missing", {}); }, StoreError::notFound("missing"));
}

TEST_F(Library, NoteEditsRaiseTheRevisionAndPauseJobsOnlyWhenTheNoteChanges) {
    auto [project, work] = library();
    // Here the accent is part of one code point; the first save below sends "e" and a combining
    // accent instead.
    const CaptureItem item = capture(work.id, QStringLiteral("Caf\u00e9"));
    store.finalize(item.id);
    const TransferJob job = automaticJob(item.id).value();
    ASSERT_EQ(job.state, TransferState::preparing);

    // Canonically equivalent text is no change.
    store.updateNote(item.id, QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(store.item(item.id).revision, 1);
    EXPECT_TRUE(store.item(item.id).isFinalized);
    EXPECT_EQ(stateOf(job.id), TransferState::preparing);

    // Dates the details back, so that the later comparison does not depend on the clock having
    // moved during the test.
    exec(store, "UPDATE work_details SET modifiedAt='2000-01-01 00:00:00.000'");
    store.updateNote(item.id, QStringLiteral("  RÉSUMÉ "));
    const CaptureItem edited = store.item(item.id);
    // Unlike names, notes keep their outer spaces, and so does the search text, which only loses
    // case and accents.
    EXPECT_EQ(edited.note, QStringLiteral("  RÉSUMÉ "));
    EXPECT_EQ(edited.searchText, QStringLiteral("  resume "));
    EXPECT_EQ(edited.revision, 2);
    // The finalisation covered the old text, so the edit withdraws it and pauses the job.
    EXPECT_FALSE(edited.isFinalized);
    EXPECT_FALSE(edited.reviewedRevision.has_value());
    EXPECT_EQ(stateOf(job.id), TransferState::pausedForEdit);
    // Comparing as text works because the stored times have a fixed width and run from year to
    // millisecond.
    EXPECT_GT(text(store, "SELECT modifiedAt FROM work_details WHERE workID=?", work.id),
              QStringLiteral("2000-01-01 00:00:00.000"));

    store.trashItem(item.id);
    expectStoreError([&] { store.updateNote(item.id, "x"); }, StoreError::notFound(item.id));
}

TEST_F(Library, SeveralNotesAreWrittenAllOrNoneAndComeBackAsCommitted) {
    auto [project, work] = library();
    const Work other = store.createWork(project.id, "other");
    const CaptureItem a = capture(work.id, "a");
    const CaptureItem b = capture(other.id, "b");
    const CaptureItem c = capture(work.id, "c");

    // One unknown item: nothing is written.
    expectStoreError([&] { store.updateNotes({{a.id, "a2"}, {"missing", "x"}}); }, StoreError::notFound("missing"));
    // The valid edit stands first in the list, so an update that wrote one note after another
    // without undoing it would leave "a2" here.
    EXPECT_EQ(store.item(a.id).note, "a");

    // The results come in the order of the request. The text for `b` is the one it already has, so
    // it is returned with its revision unchanged.
    const NotebookStore::WrittenNotes written = store.updateNotes({{a.id, "a2"}, {b.id, "b"}, {c.id, "c2"}});
    ASSERT_EQ(written.items.size(), 3u);
    for (const CaptureItem& item : written.items) EXPECT_EQ(item, store.item(item.id));
    EXPECT_EQ(written.items[1].revision, 1);  // unchanged text
    EXPECT_EQ(written.items[2].note, "c2");
    // Each work's details once, as stored.
    ASSERT_EQ(written.workDetails.size(), 2u);
    std::vector<WorkDetails> details = store.workDetails(project.id);
    for (const WorkDetails& shown : written.workDetails)
        EXPECT_NE(std::find(details.begin(), details.end(), shown), details.end());
}

// A lone surrogate cannot be stored as it is (UTF-8 has no form for it): it
// is U+FFFD in notes, titles and queries alike, so a note that holds one is
// unchanged when saved again, and a query of one matches no "?".
TEST_F(Library, LoneSurrogatesAreStoredAsReplacementCharacters) {
    auto [project, work] = library();
    const QString lone = QStringLiteral("memo ") + QChar(0xD83D) + QStringLiteral(" end");
    const QString stored = QStringLiteral("memo \uFFFD end");
    const CaptureItem item = capture(work.id, lone);
    EXPECT_EQ(item.note, stored);
    store.finalize(item.id);
    // Compared as typed, the text would differ from the stored note on each save, raise the
    // revision and withdraw the finalisation. It has to be compared in its stored form.
    for (int save = 0; save < 2; ++save) store.updateNote(item.id, lone);
    const CaptureItem saved = store.item(item.id);
    EXPECT_EQ(saved.note, stored);
    EXPECT_EQ(saved.searchText, stored);
    EXPECT_EQ(saved.revision, 1);
    EXPECT_TRUE(saved.isFinalized);

    const QString question = store.addItem(work.id, SourceKind::note, "what?", std::nullopt).id;
    QStringList found;
    // The query holds another surrogate than the note does. It finds the note all the same,
    // because both turn into U+FFFD.
    for (const SearchHit& hit : store.searchItems(std::nullopt, QString(QChar(0xDC00)), std::nullopt, std::nullopt, 50, 0))
        found << hit.id();
    EXPECT_FALSE(found.contains(question));
    EXPECT_TRUE(found.contains(item.id));

    store.renameWork(work.id, QStringLiteral("title ") + QChar(0xDC00));
    EXPECT_EQ(store.works(project.id).front().title, QStringLiteral("title \uFFFD"));
}

TEST_F(Library, ActiveGuardsFollowTheTrashOfParents) {
    auto [project, work] = library();
    const CaptureItem item = store.addItem(work.id, SourceKind::note, "", std::nullopt);
    auto active = [&] {
        // One read transaction answers all three, so the results belong to the same state of the
        // library.
        return store.database().read([&](db::Transaction& tx) {
            return std::tuple(NotebookStore::activeProject(project.id, tx).has_value(),
                              NotebookStore::activeWork(work.id, tx).has_value(),
                              NotebookStore::activeItem(item.id, tx).has_value());
        });
    };
    EXPECT_EQ(active(), std::tuple(true, true, true));
    // Only the work's row changes. The item's own flag stays clear, so its guard has to look at
    // the parent.
    exec(store, "UPDATE works SET isTrashed=1 WHERE id=?", work.id);
    EXPECT_EQ(active(), std::tuple(true, false, false));
    // The work is taken out of the trash first, so that the project alone accounts for the next
    // result.
    exec(store, "UPDATE works SET isTrashed=0 WHERE id=?", work.id);
    trashProjectRow(project.id);
    EXPECT_EQ(active(), std::tuple(false, false, false));
}

TEST_F(Library, NormalizeOrderResolvesTiesByIdentifier) {
    auto [project, work] = library();
    const Work w = store.createWork(project.id, "w");
    // `b` goes in before `a` at the same position 5, so an order of insertion would give another
    // result than one by identifier. The trashed `t` lies between them and `c`.
    exec(store,
         "INSERT INTO items (id, workID, position, source, note, revision, isFinalized, isTrashed, hasRedaction) "
         "VALUES ('b', ?1, 5, 'note', '', 1, 0, 0, 0), ('a', ?1, 5, 'note', '', 1, 0, 0, 0), "
         "('c', ?1, 9, 'note', '', 1, 0, 0, 0), ('t', ?1, 7, 'note', '', 1, 0, 1, 0)",
         w.id);
    // The function works inside the caller's transaction, so a caller can renumber together with
    // its own changes.
    store.database().write([&](db::Transaction& tx) { NotebookStore::normalizeOrder(w.id, tx); });
    EXPECT_EQ(positionOf("a"), 0);
    EXPECT_EQ(positionOf("b"), 1);
    EXPECT_EQ(positionOf("c"), 2);
    // The active items go from 5, 5, 9 to 0, 1, 2. The trashed one keeps its 7 and takes no number
    // from them.
    EXPECT_EQ(positionOf("t"), 7);
}
