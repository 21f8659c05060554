/*
 * Drives a notebook model through the fixture and checks the state it publishes: search pages,
 * selection, trash, status texts and the gates that busy work closes. Apart from the label test,
 * each test opens a model, then changes the library either through the model or directly in its
 * store. What goes directly into the store is followed by a model call that reads it again, and
 * that call is usually the thing under test. States that are hard to reach from outside, such as a
 * running export or an expired status, are set through testAccess or the fixture's fakes. The
 * trash is read in the background, so trashRead has to succeed before a test looks at the list.
 */
#include "model_fixture.h"

#include "model/library/ocr_controller.h"

#include <functional>
#include <set>

using namespace modeltest;

TEST(NotebookState, EveryAssignmentAnnouncesAChangeAndObservedOnesAct) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    int changes = 0;
    QObject::connect(model.get(), &NotebookModel::changed, [&] { ++changes; });
    model->setWorkSort(WorkSort::manual);
    EXPECT_EQ(changes, 1);

    // An equal query still reloads the first page.
    model->setSearchQuery("사과");
    // No note holds the word yet. The two notes then go into the store directly, so the count of 2
    // has to come from assigning the same query a second time.
    EXPECT_TRUE(model->searchResults().empty());
    addNotes(store, *model->selectedWorkID(), "사과 메모", 2);
    model->setSearchQuery("사과");
    EXPECT_EQ(model->searchResults().size(), 2u);
    // So does the scope.
    addNotes(store, *model->selectedWorkID(), "사과 메모", 1);
    model->setSearchScope(SearchScope::allProjects);
    EXPECT_EQ(model->searchResults().size(), 3u);

    // Showing the trash re-reads it, in the background; hiding it does not.
    store.trashItem(model->searchResults().front().id());
    // The item is already in the store's trash here, yet assigning false leaves the model's list
    // empty.
    model->setShowingTrash(false);
    EXPECT_TRUE(model->trashedItems().empty());
    model->setShowingTrash(true);
    // The reading flag is up as soon as the call returns, while the list is still the old, empty
    // one.
    EXPECT_TRUE(model->readingTrash());
    EXPECT_TRUE(model->trashedItems().empty());
    ASSERT_TRUE(trashRead(*model));
    EXPECT_EQ(model->trashedItems().size(), 1u);
    // Hiding the trash keeps what was read: the count stays at 1.
    model->setShowingTrash(false);
    EXPECT_EQ(model->trashedItems().size(), 1u);
}

// A library whose trash holds long notes opens without reading them: the
// trash is read only once shown, off the GUI thread, and holds only the
// start of each note. Whatever is read while it is hidden is not read.
TEST(NotebookState, TheTrashIsReadWhenShownAndOnlyTheStartOfItsNotes) {
    Fixture f;
    {
        // The block ends the first model before the library is opened again, so the second one
        // knows only what was stored.
        auto first = f.open();
        NotebookStore& store = *first->store();
        const QString work = *first->selectedWorkID();
        // addNotes returns the created items, and their ids are what the store needs to trash
        // them. Each of the five notes has 200000 characters, far more than a preview holds.
        for (const quillstone::CaptureItem& item : addNotes(store, work, QString(200000, QChar(0xAC00)), 5))
            store.trashItem(item.id);
        addNotes(store, work, QStringLiteral("남은 메모"), 1);
    }
    auto model = f.open();
    EXPECT_FALSE(model->readingTrash());
    EXPECT_TRUE(model->trashedItems().empty());
    // Only the note that was not trashed is listed.
    EXPECT_EQ(model->items().size(), 1u);
    // A load while hidden reads nothing either.
    model->load(*model->store()->selection());
    EXPECT_FALSE(model->readingTrash());
    EXPECT_TRUE(model->trashedItems().empty());

    model->setShowingTrash(true);
    EXPECT_TRUE(model->readingTrash());
    ASSERT_TRUE(trashRead(*model));
    ASSERT_EQ(model->trashedItems().size(), 5u);
    for (const quillstone::TrashedItemPreview& item : model->trashedItems()) {
        // U+AC00 is one UTF-16 unit but three bytes in UTF-8, so a cut counted in bytes would give
        // a different length than one counted in code points.
        EXPECT_EQ(item.noteStart, QString(NotebookModel::kTrashNoteCodePoints, QChar(0xAC00)));
        EXPECT_TRUE(item.noteContinues);
    }
    // Read again and overtaken before it ends: only the last read is shown.
    model->refreshTrash();
    // The first refresh may still count five items, while the second starts after the restore and
    // must find four. The id comes from the earlier list, which therefore has to stay in place
    // while a refresh runs.
    model->store()->restoreItem(model->trashedItems().front().id);
    model->refreshTrash();
    ASSERT_TRUE(trashRead(*model));
    EXPECT_EQ(model->trashedItems().size(), 4u);
}

// Reloading the items returns the feedback to idle unless a copy is still being prepared. The
// status goes with it only when its text is the feedback's own; any other text came from elsewhere
// and stays.
TEST(NotebookState, ReplacingTheItemsResetsTheCopyFeedback) {
    struct Case {
        const char* name;
        CopyFeedback feedback;
        std::optional<QString> status;
        CopyFeedback feedbackAfter;
        std::optional<QString> statusAfter;
    };
    const QString copied = QStringLiteral("복사했습니다.");
    // In the second case status and feedback both carry the copied text, so both go. In the third
    // the status reads differently from the failure text, so only the feedback is reset.
    const std::vector<Case> cases{
        {"preparing keeps both", CopyFeedback::preparing(), QStringLiteral("준비 중"), CopyFeedback::preparing(),
         QStringLiteral("준비 중")},
        {"its own text goes", CopyFeedback::copied(copied), copied, CopyFeedback::idle(), std::nullopt},
        {"a newer text stays", CopyFeedback::failed(copied), QStringLiteral("자동 저장됨"), CopyFeedback::idle(),
         QStringLiteral("자동 저장됨")},
        {"cancelled text goes", CopyFeedback::cancelled(), CopyFeedback::cancelled().message(), CopyFeedback::idle(),
         std::nullopt},
    };
    Fixture f;
    auto model = f.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all cases, so both values are set anew each time and nothing carries
        // over from the case before.
        model->testAccess().setCopyFeedback(c.feedback);
        model->testAccess().setStatusMessage(c.status);
        model->reloadItems();
        EXPECT_EQ(model->copyFeedback(), c.feedbackAfter);
        EXPECT_EQ(model->statusMessage(), c.statusAfter);
    }
}

// A status belongs to its moment: the next change of the library ends it (with
// the copy feedback that said the same), and so does its lifetime, unless
// work under way reports its progress in it.
TEST(NotebookState, AStatusEndsWithTheNextChangeOrItsLifetime) {
    const QString handedOn = QStringLiteral("전달 완료 · 이전 캡처는 보관했습니다.");
    Fixture f;
    auto model = f.open();
    const auto notes = addNotes(*model->store(), *model->selectedWorkID(), "메모", 1);
    const QString other = model->store()->createWork(*model->selectedProjectID(), QStringLiteral("다른 작업")).id;
    // The note and the second work were written directly to the store. Both lists are read again
    // now, before the first status is set, so that this reading cannot end a status under test.
    model->refreshWorkLists();
    model->reloadItems();
    const QString item = notes[0].id;
    // An empty status means that the step ended it. The text handedOn means that it survived, and
    // another text that the step replaced it.
    struct Case {
        const char* name;
        std::function<void()> then;
        std::optional<QString> status;
    };
    // The order matters because the cases share one library: the item is trashed first, restored
    // next, and only then can it be moved to the other work.
    const std::vector<Case> cases{
        {"trashing an item", [&] { model->trashItem(item); }, std::nullopt},
        {"restoring it", [&] { model->restoreItem(item); }, std::nullopt},
        {"picking the same work", [&] { model->selectWork(*model->selectedWorkID()); }, std::nullopt},
        {"a change with its own status", [&] { model->moveItem(item, other); },
         QStringLiteral("이미지와 설명을 함께 옮겼습니다.")},
        {"its lifetime", [&] { model->testAccess().outliveStatus(); }, std::nullopt},
        {"its lifetime during an export",
         [&] {
             // The flag has to be up before the lifetime runs out, since work under way is what
             // keeps the status.
             model->testAccess().setExporting(true);
             model->testAccess().outliveStatus();
         },
         handedOn},
        {"a change during an import",
         [&] {
             // Pinning a work is a change of the library and would end the status if no import
             // were running.
             model->testAccess().setImporting(true);
             model->setWorkPinned(*model->selectedWorkID(), true);
         },
         handedOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->testAccess().setStatusMessage(handedOn);
        model->testAccess().setCopyFeedback(CopyFeedback::copied(handedOn));
        // Setting a status arms its expiry, which the check after the step relies on.
        EXPECT_TRUE(model->testAccess().statusExpiryArmed());
        c.then();
        EXPECT_EQ(model->statusMessage(), c.status);
        // With no status the line falls back to the standing text about automatic saving.
        EXPECT_EQ(model->statusLine(), c.status.value_or(QStringLiteral("캡처와 메모는 자동으로 저장됩니다.")));
        // Progress keeps its time running: the outcome that ends the work gets a lifetime of its own.
        EXPECT_EQ(model->testAccess().statusExpiryArmed(), c.status.has_value());
        // Both flags are lowered so that the next case starts with no work under way; otherwise
        // its status would survive for the wrong reason.
        model->testAccess().setExporting(false);
        model->testAccess().setImporting(false);
        EXPECT_FALSE(model->errorMessage());
    }
}

// In a library open for reading only, the reason stands: a moment's status
// gives way to it again, and it has no lifetime of its own.
TEST(NotebookState, TheReadOnlyReasonComesBackWhenAMomentsStatusEnds) {
    Fixture f;
    // Opened once and dropped at once while the folder is still writable, so that the read-only
    // open finds a library already there.
    f.open();
    f.readOnlyFolder = true;
    auto model = f.open();
    ASSERT_TRUE(model->isReadOnly());
    // Kept as a value, because the model's own status is overwritten below and then compared with
    // it.
    const std::optional<QString> reason = model->statusMessage();
    ASSERT_TRUE(reason && reason->contains(f.root));
    EXPECT_FALSE(model->testAccess().statusExpiryArmed());
    model->testAccess().setStatusMessage(QStringLiteral("공유용 설명을 복사했습니다."));
    model->testAccess().outliveStatus();
    EXPECT_EQ(model->statusMessage(), reason);
    EXPECT_FALSE(model->testAccess().statusExpiryArmed());
}

TEST(NotebookState, TheLabelsOfTheEnumerationsAndTheCopyFeedback) {
    // Every value has to survive the trip to its raw text and back, so a new value whose text is
    // missing or shared with another fails here.
    for (WorkSort value : allWorkSorts) EXPECT_EQ(workSortFromRaw(rawValue(value)), value);
    for (SearchScope value : allSearchScopes) EXPECT_EQ(searchScopeFromRaw(rawValue(value)), value);
    for (SearchSource value : allSearchSources) EXPECT_EQ(searchSourceFromRaw(rawValue(value)), value);
    for (SearchCompletion value : allSearchCompletions) EXPECT_EQ(searchCompletionFromRaw(rawValue(value)), value);
    EXPECT_EQ(workSortFromRaw("최근 수정순"), WorkSort::modified);
    // The raw text has to match exactly: without its space the same label yields no value.
    EXPECT_EQ(workSortFromRaw("최근수정순"), std::nullopt);
    EXPECT_EQ(searchSourceFromRaw("추가한 이미지"), SearchSource::imported);
    EXPECT_EQ(sourceKind(SearchSource::imported), quillstone::SourceKind::importedImage);
    EXPECT_EQ(finalizedFilter(SearchCompletion::draft), false);
    EXPECT_EQ(searchCompletionFromRaw("완료"), SearchCompletion::finalized);

    // A cancelled copy shows the same button as an idle one and differs in its message.
    EXPECT_EQ(CopyFeedback::cancelled().buttonTitle(), CopyFeedback::idle().buttonTitle());
    EXPECT_EQ(CopyFeedback::cancelled().message(), "복사를 중단했습니다. 기존 클립보드는 그대로입니다.");
    EXPECT_EQ(CopyFeedback::preparing().message(), "전달할 내용을 준비하고 있습니다.");
    // Equality covers the kind as well as the text, so comparing two feedbacks also tells success
    // from failure.
    EXPECT_NE(CopyFeedback::copied("a"), CopyFeedback::failed("a"));
    EXPECT_EQ(CopyFeedback::failed("a").buttonTitle(), "다시 복사");
    EXPECT_TRUE(CopyFeedback::failed("a").isFailure());
}

// Every activity listed closes the backup gate, while output is held back only by those that set
// blocksOutput: storage repair, backup and export.
TEST(NotebookState, AnyBusyActivityOrOpenWorkflowClosesTheGate) {
    Fixture f;
    auto model = f.open();
    auto access = model->testAccess();
    // One handle serves several workflow slots, because a slot counts as open as soon as it is not
    // null.
    auto handle = std::make_shared<fakes::FakeWorkflow>();
    auto scroll = std::make_shared<fakes::FakeScrollCapture>();
    struct Case {
        const char* name;
        std::function<void(bool)> set;
        bool blocksOutput = false;
    };
    const std::vector<Case> cases{
        {"previews", [&](bool on) { access.setMaintainingPreviews(on); }},
        {"storage repair", [&](bool on) { access.workflows().storageRepair = on ? handle : nullptr; }, true},
        {"capture recovery", [&](bool on) { access.workflows().captureRecovery = on ? handle : nullptr; }},
        {"change review", [&](bool on) { f.factory->delivery->changeReview = on; }},
        {"resolution", [&](bool on) { f.factory->delivery->resolution = on; }},
        {"scrolling capture", [&](bool on) { access.workflows().scrollCapture = on ? scroll : nullptr; }},
        {"backup", [&](bool on) { access.setBackingUp(on); }, true},
        {"export", [&](bool on) { access.setExporting(on); }, true},
        {"capture", [&](bool on) { access.setCapturing(on); }},
        {"import", [&](bool on) { access.setImporting(on); }},
        {"delivery preparation", [&](bool on) { access.setPreparingDelivery(on); }},
        {"delivery draft", [&](bool on) { access.workflows().deliveryDraft = on ? handle : nullptr; }},
        {"annotation editor", [&](bool on) { access.workflows().annotationEditor = on ? handle : nullptr; }},
        {"busy Linear settings", [&](bool on) { f.factory->linearSettings->busy = on; }},
    };
    // Both gates are open at the start, so a closed one in the loop is the doing of its case.
    EXPECT_TRUE(model->canManageBackup());
    EXPECT_TRUE(model->canOutput());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        EXPECT_FALSE(model->canManageBackup());
        EXPECT_EQ(model->canOutput(), !c.blocksOutput);
        // Each activity is switched off again before the next, and the gate must reopen, which
        // shows that no other activity was holding it shut.
        c.set(false);
        EXPECT_TRUE(model->canManageBackup());
    }
}

TEST(NotebookState, LoadingASelectionPublishesWhatTheStoreHasForIt) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    const QString projectID = *model->selectedProjectID();
    const QString firstWork = *model->selectedWorkID();
    const auto notes = addNotes(store, firstWork, "메모", 3);
    const quillstone::Work second = store.createWork(projectID, QStringLiteral("둘째"));
    const quillstone::Project other = store.createProject(QStringLiteral("다른"));
    const quillstone::Work otherWork = store.createWork(other.id, QStringLiteral("다른 작업"));

    // The first item is selected, whatever was selected before.
    model->setSelectedItemID(notes[2].id);
    // The third note was selected, yet the load picks the first. The second work, created directly
    // in the store, now shows up too.
    model->load({1, projectID, firstWork});
    EXPECT_EQ(model->selectedItemID(), notes[0].id);
    EXPECT_EQ(model->works().size(), 2u);
    // Move targets: projects by name, works in stored order.
    ASSERT_EQ(model->moveTargets().size(), 3u);
    // The three targets are the two works of the first project, followed by the single work of the
    // other one.
    EXPECT_EQ(model->moveTargets()[0].projectName, "개인");
    EXPECT_EQ(model->moveTargets()[2].work.id, otherWork.id);
    EXPECT_EQ(model->moveTargets()[2].projectName, "다른");

    // A trashed work: the project's works, nothing else.
    store.trashWork(second.id);
    model->load({1, projectID, second.id});
    EXPECT_EQ(model->works().size(), 1u);
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(model->selectedItemID(), std::nullopt);
    // The selection keeps the trashed work's id, but no listed work matches it, so the name falls
    // back to the prompt to choose one.
    EXPECT_EQ(model->selectedWorkID(), second.id);
    EXPECT_EQ(model->currentWorkName(), "작업 선택");
    // The trash is read on a load only while it is shown.
    EXPECT_TRUE(model->trashedWorks().empty());
    model->setShowingTrash(true);
    ASSERT_TRUE(trashRead(*model));
    EXPECT_EQ(model->trashedWorks().size(), 1u);
    model->setShowingTrash(false);

    // A trashed project keeps its identifier but lists nothing.
    store.trashProject(other.id);
    model->load({1, other.id, otherWork.id});
    EXPECT_TRUE(model->works().empty());
    EXPECT_EQ(model->selectedProjectID(), other.id);
    EXPECT_EQ(model->currentProjectName(), "프로젝트 선택");
    // The trash was hidden again before this load, and still the project is listed: trashed
    // projects do not wait for the trash to be shown.
    EXPECT_EQ(model->trashedProjects().size(), 1u);

    // Without a store nothing happens.
    Fixture broken;
    QDir().mkpath(broken.root);
    // An SQLite file starts with a fixed header, so 4096 bytes of x cannot be opened as a
    // database. The folder is made first because the file has to be there before the model opens.
    writeFile(broken.root + "/notebook.sqlite", QByteArray(4096, 'x'));
    auto closed = broken.open();
    closed->load({1, projectID, firstWork});
    EXPECT_TRUE(closed->projects().empty());
}

TEST(NotebookState, SearchPagesOfTwoHundred) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    const QString work = *model->selectedWorkID();
    // The three counts stand around the page size of 200: one page and 37 more, one short of a
    // page, and exactly one page.
    addNotes(store, work, "사과", 237);
    addNotes(store, work, "배", 199);
    addNotes(store, work, "감", 200);

    struct Case {
        const char* query;
        // The totals are cumulative: 237 notes give 200 after the first page and 237 after the
        // second.
        std::vector<std::size_t> pages;  // results after each page
        std::vector<bool> more;
    };
    // A full page is taken as a sign that more may follow. With exactly 200 notes the first page
    // therefore reports more, and the second adds nothing and clears the flag.
    for (const Case& c : std::vector<Case>{{"사과", {200, 237}, {true, false}},
                                           {"배", {199}, {false}},
                                           {"감", {200, 200}, {true, false}}}) {
        SCOPED_TRACE(c.query);
        model->setSearchQuery(QString::fromUtf8(c.query));
        for (std::size_t page = 0; page < c.pages.size(); ++page) {
            // Setting the query has already loaded the first page, so only the later ones are
            // asked for.
            if (page > 0) model->loadMoreSearch();
            EXPECT_EQ(model->searchResults().size(), c.pages[page]);
            EXPECT_EQ(model->searchHasMore(), c.more[page]);
        }
        model->loadMoreSearch();  // nothing more to ask for
        EXPECT_EQ(model->searchResults().size(), c.pages.back());
    }

    // Only spaces is no search; a filter alone is one.
    model->setSearchQuery("  \n ");
    EXPECT_FALSE(model->hasSearch());
    EXPECT_TRUE(model->searchResults().empty());
    model->setSearchSource(SearchSource::note);
    EXPECT_TRUE(model->hasSearch());
    // The filter matches all 636 notes, so the first page is full. Without query text no project
    // name can match.
    EXPECT_EQ(model->searchResults().size(), 200u);
    EXPECT_TRUE(model->searchProjectMatches().empty());
    model->clearSearch();
    EXPECT_FALSE(model->hasSearch());
    EXPECT_TRUE(model->searchResults().empty());
    EXPECT_EQ(model->searchScope(), SearchScope::currentProject);
}

TEST(NotebookState, SearchOverAllProjectsPagesThroughEveryProject) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    // With 150 notes here and 100 in the other project, the first page of 200 has to cross from
    // one project into the other, and the second brings the last 50.
    addNotes(store, *model->selectedWorkID(), "사과", 150);
    const quillstone::Project other = store.createProject(QStringLiteral("다른"));
    const quillstone::Work elsewhere = store.createWork(other.id, QStringLiteral("다른 작업"));
    addNotes(store, elsewhere.id, "사과", 100);

    model->setSearchScope(SearchScope::allProjects);
    model->setSearchQuery("사과");
    ASSERT_EQ(model->searchResults().size(), 200u);
    EXPECT_TRUE(model->searchHasMore());
    model->loadMoreSearch();
    EXPECT_EQ(model->searchResults().size(), 250u);
    EXPECT_FALSE(model->searchHasMore());
    // The set exposes overlapping pages: a hit delivered twice would leave fewer than 250 distinct
    // ids.
    std::set<QString> ids;
    int inOther = 0;
    for (const quillstone::SearchHit& hit : model->searchResults()) {
        ids.insert(hit.id());
        if (hit.projectID == other.id) ++inOther;
    }
    EXPECT_EQ(ids.size(), 250u);
    EXPECT_EQ(inOther, 100);

    // The selected project alone is one page.
    model->setSearchScope(SearchScope::currentProject);
    // Narrowing the scope starts again from the first page, so the 250 loaded hits are replaced by
    // the project's 150 and not filtered in place.
    EXPECT_EQ(model->searchResults().size(), 150u);
    EXPECT_FALSE(model->searchHasMore());
}

TEST(NotebookState, SearchFailuresKeepWhatWasLoaded) {
    Fixture f;
    auto model = f.open();
    NotebookStore& store = *model->store();
    addNotes(store, *model->selectedWorkID(), "사과", 250);
    model->setSearchQuery("사과");
    ASSERT_EQ(model->searchResults().size(), 200u);

    // A table of the same name in the connection's own schema hides the real one.
    const auto breakItems = [&](bool broken) {
        store.database().write([&](quillstone::db::Transaction& tx) {
            tx.executeScript(broken ? "CREATE TEMP TABLE items (x);" : "DROP TABLE temp.items;");
        });
    };
    breakItems(true);
    model->loadMoreSearch();
    ASSERT_TRUE(model->errorMessage());
    EXPECT_FALSE(model->errorMessage()->startsWith("검색하지 못했습니다."));
    // A failed further page leaves the 200 hits and the flag alone, so the same page can be asked
    // for again.
    EXPECT_EQ(model->searchResults().size(), 200u);
    EXPECT_TRUE(model->searchHasMore());

    // A new query has nothing to keep: when its first page fails, the old hits go, no more are
    // promised, and the error carries the search prefix.
    model->setSearchQuery("사과");
    EXPECT_TRUE(model->errorMessage()->startsWith("검색하지 못했습니다. "));
    EXPECT_TRUE(model->searchResults().empty());
    EXPECT_FALSE(model->searchHasMore());
    breakItems(false);
}

TEST(NotebookState, TheDeliveryQueueStaysWhereItIsShown) {
    Fixture f;
    auto model = f.open();
    model->presentDeliveryQueue(DeliveryPresentation::library);
    // While the queue is showing, a second request does not move it. Only after it is hidden does
    // the next request choose the place.
    model->presentDeliveryQueue(DeliveryPresentation::sidebar);
    EXPECT_TRUE(model->showingDeliveryQueue());
    EXPECT_EQ(model->deliveryPresentation(), DeliveryPresentation::library);
    model->setShowingDeliveryQueue(false);
    model->presentDeliveryQueue(DeliveryPresentation::sidebar);
    EXPECT_EQ(model->deliveryPresentation(), DeliveryPresentation::sidebar);
    EXPECT_EQ(model->previewCacheDirectory(), f.root + "/assets/thumbnails");
}
