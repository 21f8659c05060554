/*
 * Runs NotebookModel's operations on projects, works and items over a NotebookStore and faked
 * services, and compares what the model shows with what the store holds. Tests prepare data
 * straight in the store, reload the model to pick it up, then act through the model. The recurring
 * questions are what stops an operation before it writes, which error or status text it leaves,
 * and what becomes of the selection, the search and the trash view. The fakes share a call log
 * that shows which pins, hot keys and deliveries were touched.
 */
#include "model_fixture.h"

using namespace modeltest;

namespace {

// Members are initialised in this order and each needs the one before: the fixture opens the
// model, the store is the model's own, and the two ids are copied from the selection at opening.
// The ids do not follow later selection changes.
struct Library {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    QString project = *model->selectedProjectID();
    QString work = *model->selectedWorkID();

    // Changes made directly in the store stay unknown to the model until this runs. The store must
    // have a selection, as it is dereferenced.
    void reload() { model->load(*store.selection()); }
    // Writes to the store only, so the model lists the work after a reload. Without a project id
    // the work goes to the project selected at opening.
    QString newWork(const QString& title, const QString& projectID = {}) {
        return store.createWork(projectID.isEmpty() ? project : projectID, title).id;
    }
    QStringList workTitles() {
        QStringList titles;
        for (const auto& w : model->works()) titles << w.title;
        return titles;
    }
    QStringList itemNotes() {
        QStringList notes;
        for (const auto& i : model->items()) notes << i.note;
        return notes;
    }
    void search(const QString& query) {
        model->setSearchSource(SearchSource::note);
        model->setSearchQuery(query);
    }
    // Either a query or a narrowed source counts as searching, so expecting false demands that
    // both were reset. The scope is left out because it outlives a search.
    bool searching() { return !model->searchQuery().isEmpty() || model->searchSource() != SearchSource::all; }
};

bool contains(const std::vector<quillstone::Work>& works, const QString& id) {
    return std::any_of(works.begin(), works.end(), [&](const auto& w) { return w.id == id; });
}

}  // namespace

// Every store-changing operation runs in the same frame: the repair window
// and a failing draft stop it before the store is touched; a failing final
// read of the work details keeps what the body did and its result.
TEST(OrganisationFrame, RefusalsAndFailuresAtEachStep) {
    // An operation without a result returns nullopt, which skips the result check. The second
    // function looks in the store, not in the model, to tell whether the body took effect.
    struct Operation {
        const char* name;
        std::function<std::optional<bool>(Library&, const QString& other)> run;
        std::function<bool(Library&, const QString& other)> ran;
    };
    const std::vector<Operation> operations{
        {"renameProject",
         [](Library& l, const QString&) { return std::optional(l.model->renameProject(l.project, "새 이름")); },
         [](Library& l, const QString&) { return l.store.projects().front().name == "새 이름"; }},
        {"setWorkPinned",
         [](Library& l, const QString& other) { l.model->setWorkPinned(other, true); return std::optional<bool>(); },
         [](Library& l, const QString& other) { return l.store.works(l.project).front().id == other; }},
        {"addNote",
         [](Library& l, const QString&) { l.model->addNote(); return std::optional<bool>(); },
         [](Library& l, const QString&) { return l.store.items(l.work).size() == 2; }},
        {"selectWork",
         [](Library& l, const QString& other) { l.model->selectWork(other); return std::optional<bool>(); },
         [](Library& l, const QString& other) { return l.store.selection()->workID == other; }},
    };
    enum class Step { repair, draft, finalRead };
    for (const Operation& op : operations) {
        for (Step step : {Step::repair, Step::draft, Step::finalRead}) {
            SCOPED_TRACE(std::string(op.name) + " step " + std::to_string(int(step)));
            // A fresh library for each pair, as the faults set up below are not undone.
            Library l;
            const QString note = addNotes(l.store, l.work, "메모", 1)[0].id;
            const QString other = l.newWork("다른 작업");
            // Makes the pin check meaningful. Manual order puts the newest work first, so the
            // other work can only come to the front by being pinned.
            l.newWork("셋째 작업");
            l.reload();
            // A draft is waiting in every case, so each operation has something to save before its
            // own change.
            l.model->updateNote(note, "초안");
            if (step == Step::repair) {
                // The window counts as open as long as this handle is set, whatever the fake does.
                l.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
                l.model->updateNote(note, "수리 중 초안");
            } else if (step == Step::draft) {
                // Only updates of items are made to fail, so saving the draft is what breaks. The
                // note that addNote would insert is never reached.
                failWrites(l.store, "items", "UPDATE");
                l.model->updateNote(note, "실패한 초안");
            } else {
                // Spoils a stored time so that reading the details fails while writes still
                // succeed. The operation therefore gets through its body before anything goes
                // wrong.
                l.store.database().write([](quillstone::db::Transaction& tx) {
                    tx.executeScript("UPDATE work_details SET modifiedAt='broken';");
                });
            }
            const std::optional<bool> result = op.run(l, other);
            ASSERT_TRUE(l.model->errorMessage());
            if (step == Step::repair) {
                EXPECT_EQ(*l.model->errorMessage(), "보관함 점검 창을 닫은 뒤 변경해 주세요.");
            } else {
                EXPECT_TRUE(l.model->errorMessage()->startsWith("저장하지 못했습니다. "));
            }
            // The draft is still held after the first two steps. By the final read it has been
            // saved, so the editor has none left.
            EXPECT_EQ(l.model->editorDrafts().isEmpty(), step == Step::finalRead);
            EXPECT_EQ(op.ran(l, other), step == Step::finalRead);
            if (result) {
                // A failed final read does not turn a finished change into a false result.
                EXPECT_EQ(*result, step == Step::finalRead);
            }
        }
    }
}

TEST(OrganisationFrame, StoreRefusalsKeepWhatWasThereAndClearOnSuccess) {
    Library l;
    // An older error is in place so that the refusal has to replace it.
    l.model->setErrorMessage(QStringLiteral("이전 오류"));
    EXPECT_FALSE(l.model->renameProject(l.project, "   "));
    EXPECT_EQ(l.model->errorMessage(), "저장하지 못했습니다. 이름을 1~200자로 입력해 주세요.");
    // The refused name must not linger in the model's list either.
    EXPECT_EQ(l.model->projects().front().name, l.store.projects().front().name);
    l.model->createProject(" ");
    EXPECT_EQ(l.model->errorMessage(), "저장하지 못했습니다. 이름을 1~200자로 입력해 주세요.");
    EXPECT_EQ(l.store.projects().size(), 1u);
    EXPECT_EQ(l.model->selectedProjectID(), l.project);

    // A recent work trashed since the menu was built.
    const QString gone = l.newWork("지운 작업");
    // No reload follows, so the refusal has to come from the store.
    l.store.trashWork(gone);
    EXPECT_FALSE(l.model->openRecentWork(gone));
    EXPECT_TRUE(l.model->errorMessage()->startsWith("저장하지 못했습니다. "));

    // The name is trimmed before it is stored. Success also clears the last error and renews the
    // move targets, which carry project names of their own.
    EXPECT_TRUE(l.model->renameProject(l.project, " 회사 "));
    EXPECT_EQ(l.model->errorMessage(), std::nullopt);
    EXPECT_EQ(l.model->projects().front().name, "회사");
    EXPECT_EQ(l.model->moveTargets().front().projectName, "회사");
}

// Trashing and restoring waits for every long or conflicting activity and for
// a staged import; its own text wins over the repair window's.
TEST(OrganisationGate, TrashAndRestoreAreRefusedWhileAnythingRuns) {
    Library l;
    const QString other = l.newWork("다른 작업");
    const QString second = l.store.createProject("둘째").id;
    l.reload();
    auto access = l.model->testAccess();
    auto handle = std::make_shared<fakes::FakeWorkflow>();
    auto scroll = std::make_shared<fakes::FakeScrollCapture>();
    // Each entry switches one condition on and off again, so a refusal can be traced to that
    // condition alone. For the workflow entries a handle that is not null means running.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> conditions{
        {"previews", [&](bool on) { access.setMaintainingPreviews(on); }},
        {"storage repair", [&](bool on) { access.workflows().storageRepair = on ? handle : nullptr; }},
        {"capture recovery", [&](bool on) { access.workflows().captureRecovery = on ? handle : nullptr; }},
        {"change review", [&](bool on) { l.f.factory->delivery->changeReview = on; }},
        {"scrolling capture", [&](bool on) { access.workflows().scrollCapture = on ? scroll : nullptr; }},
        {"backup", [&](bool on) { access.setBackingUp(on); }},
        {"capture", [&](bool on) { access.setCapturing(on); }},
        {"delivery draft", [&](bool on) { access.workflows().deliveryDraft = on ? handle : nullptr; }},
        {"busy Linear settings", [&](bool on) { l.f.factory->linearSettings->busy = on; }},
        {"import draft", [&](bool on) { access.workflows().importDraft = on ? handle : nullptr; }},
    };
    // The order matters for the last loop, where nothing blocks them: each trashing comes right
    // before its restoring, so every call finds the state it needs.
    const std::vector<std::pair<std::function<bool()>, const char*>> operations{
        {[&] { return l.model->trashProject(second); }, "진행 중인 캡처·편집·전달을 마친 뒤 프로젝트를 삭제해 주세요."},
        {[&] { return l.model->restoreProject(second); }, "진행 중인 캡처·편집·전달을 마친 뒤 프로젝트를 복원해 주세요."},
        {[&] { return l.model->trashWork(other); }, "진행 중인 캡처·편집·전달을 마친 뒤 작업을 삭제해 주세요."},
        {[&] { return l.model->restoreWork(other); }, "진행 중인 캡처·편집·전달을 마친 뒤 작업을 복원해 주세요."},
    };
    for (const auto& [name, set] : conditions) {
        SCOPED_TRACE(name);
        set(true);
        for (const auto& [run, refusal] : operations) {
            // Counted afresh for each call. Staying at 0 shows that the refusal comes before
            // pending editor input is committed.
            l.f.input->commits = 0;
            EXPECT_FALSE(run());
            EXPECT_EQ(l.model->errorMessage(), refusal);
            EXPECT_EQ(l.f.input->commits, 0);  // the drafts are not touched
        }
        set(false);
    }
    // After ten conditions with four refusals each, nothing in the store has moved.
    EXPECT_EQ(l.store.projects().size(), 2u);
    EXPECT_TRUE(contains(l.store.works(l.project), other));
    // The same calls now succeed, so the refusals above came from the conditions and not from the
    // ids.
    for (const auto& [run, refusal] : operations) EXPECT_TRUE(run());
}

TEST(ProjectTrash, SelectionSearchPinsAndHotKeysAfterTrashingAndRestoring) {
    Library l;
    const QString second = l.store.createProject("둘째").id;
    const QString secondA = l.store.selectProject(second, std::nullopt, false).workID;
    const QString secondB = l.newWork("둘째 B", second);
    const auto secondItems = addNotes(l.store, secondA, "둘째 메모", 2);
    const auto secondBItems = addNotes(l.store, secondB, "둘째 B 메모", 1);
    // Selecting the second project above moved the store's selection. It is put back here, as the
    // reload opens whatever the store has selected.
    l.store.selectWork(l.work);
    const auto ownItems = addNotes(l.store, l.work, "내 메모", 2);
    l.reload();
    // The second item, so that a fall back to the first one would be noticed.
    l.model->setSelectedItemID(ownItems[1].id);
    l.model->setShowingTrash(true);
    l.search("메모");
    l.model->enableShortcuts();

    // Another project: the selection, search and trash view stay.
    l.f.log().clear();
    EXPECT_TRUE(l.model->trashProject(second));
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_EQ(l.model->selectedItemID(), ownItems[1].id);
    EXPECT_TRUE(l.searching());
    EXPECT_TRUE(l.model->showingTrash());
    EXPECT_EQ(l.model->projects().size(), 1u);
    EXPECT_EQ(l.model->trashedProjects().size(), 1u);
    EXPECT_EQ(l.model->statusMessage(), "프로젝트를 휴지통으로 옮겼습니다. 캡처와 메모는 복원할 수 있습니다.");
    const QStringList expectedLog{"pins.close " + secondItems[0].id, "pins.close " + secondItems[1].id,
                                  "pins.close " + secondBItems[0].id, "shortcuts.retry", "delivery.refresh"};
    // The works come in manual order, the newest first.
    EXPECT_EQ(QSet<QString>(l.f.log().begin(), l.f.log().end()),
              QSet<QString>(expectedLog.begin(), expectedLog.end()));
    // The pins of the two works may close in either order, so the first three entries are compared
    // as a set only. What follows them has a fixed order: the hot keys are retried, then the
    // delivery is refreshed.
    EXPECT_EQ(l.f.log().mid(3), expectedLog.mid(3));

    // Restoring keeps the selection and adds a failing hot key to the status.
    l.f.factory->shortcuts->failure = QStringLiteral("단축키를 등록하지 못했습니다.");
    // A hot key that cannot be registered does not fail the restore: the result stays true and the
    // text is added to the status.
    EXPECT_TRUE(l.model->restoreProject(second));
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_EQ(l.model->selectedItemID(), ownItems[1].id);
    EXPECT_EQ(l.model->projects().size(), 2u);
    EXPECT_EQ(l.model->statusMessage(),
              "프로젝트를 복원했습니다. 전송은 자동으로 재개하지 않습니다. 단축키를 등록하지 못했습니다.");
    l.f.factory->shortcuts->failure.reset();

    // The selected project: the store chooses, the search ends, the trash
    // view closes; the scope stays.
    l.model->setSearchScope(SearchScope::allProjects);
    EXPECT_TRUE(l.model->trashProject(l.project));
    // The second project is the one left for the store to choose.
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_FALSE(l.searching());
    EXPECT_EQ(l.model->searchScope(), SearchScope::allProjects);
    EXPECT_FALSE(l.model->showingTrash());

    // The last project: the store makes "개인" with "새 작업".
    EXPECT_TRUE(l.model->trashProject(second));
    // Trashing the last project still leaves one to work in, with a work already selected.
    ASSERT_EQ(l.model->projects().size(), 1u);
    EXPECT_EQ(l.model->projects().front().name, "개인");
    EXPECT_EQ(l.workTitles(), QStringList{"새 작업"});
    EXPECT_EQ(l.model->selectedWorkID(), l.model->works().front().id);
}

TEST(WorkOperations, NewSelectAddNoteRecentAndRename) {
    Library l;
    const QString second = l.store.createProject("둘째").id;
    const QString foreign = l.newWork("남의 작업", second);
    const QString other = l.newWork("다른 작업");
    addNotes(l.store, other, "다른 메모", 2);
    l.reload();
    l.search("메모");
    l.model->setShowingTrash(true);

    l.model->selectWork(foreign);  // another project's work: nothing
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_TRUE(l.searching());
    l.model->selectWork(other);
    EXPECT_EQ(l.model->selectedWorkID(), other);
    // Selecting a work also selects its first item.
    EXPECT_EQ(l.model->selectedItemID(), l.model->items().front().id);
    EXPECT_EQ(l.store.selection()->workID, other);
    EXPECT_FALSE(l.searching());
    EXPECT_FALSE(l.model->showingTrash());

    l.model->addNote();
    // The work had two notes. The new one is empty, goes to the end and becomes the selected item.
    ASSERT_EQ(l.model->items().size(), 3u);
    EXPECT_EQ(l.model->items().back().note, "");
    EXPECT_EQ(l.model->selectedItemID(), l.model->items().back().id);

    l.search("메모");
    l.model->newWork();
    // In manual order a new work goes to the front.
    EXPECT_EQ(l.workTitles().front(), "새 작업");
    EXPECT_EQ(l.model->selectedWorkID(), l.model->works().front().id);
    EXPECT_NE(l.model->selectedWorkID(), l.work);
    EXPECT_FALSE(l.searching());

    // Unlike selectWork, which ignored this same id above, opening a recent work may cross into
    // another project and selects that project too.
    EXPECT_TRUE(l.model->openRecentWork(foreign));
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_EQ(l.model->selectedWorkID(), foreign);

    // Renaming is not refused by the repair window and shows the store's text alone.
    l.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    // The title is trimmed before it is stored. The next one, made of blanks and a tab, trims to
    // nothing and is refused, leaving the title as it was.
    EXPECT_TRUE(l.model->renameWork(foreign, " 고친 작업 "));
    EXPECT_EQ(l.workTitles(), QStringList{"고친 작업"});
    EXPECT_FALSE(l.model->renameWork(foreign, "  \t "));
    EXPECT_EQ(l.model->errorMessage(), "이름을 1~200자로 입력해 주세요.");
    EXPECT_EQ(l.workTitles(), QStringList{"고친 작업"});
}

TEST(WorkOperations, MovesSwapTwoPlacesWithinThePinnedGroupInManualOrderOnly) {
    Library l;
    // Manual order, newest first: E D C B A 새 작업; D and C pinned.
    QStringList ids;
    for (const char* title : {"A", "B", "C", "D", "E"}) ids << l.newWork(title);
    // Pinning C before D does not put C first: within the pinned group the manual order still
    // decides, giving D, C.
    l.store.setWorkPinned(ids[2], true);
    l.store.setWorkPinned(ids[3], true);
    l.reload();
    ASSERT_EQ(l.workTitles(), (QStringList{"D", "C", "E", "B", "A", "새 작업"}));
    struct Case {
        const char* title;
        int offset;
        bool can;
        QStringList after;
    };
    // The cases build on each other, each starting from the order the last one left. In the sixth,
    // E at index 2 moves by 2 and trades places with A at index 4, giving C D A B E.
    const std::vector<Case> cases{
        {"D", -1, false, {"D", "C", "E", "B", "A", "새 작업"}},        // first, up
        {"새 작업", 1, false, {"D", "C", "E", "B", "A", "새 작업"}},   // last, down
        {"C", 1, false, {"D", "C", "E", "B", "A", "새 작업"}},         // pinned past unpinned
        {"E", -1, false, {"D", "C", "E", "B", "A", "새 작업"}},        // unpinned past pinned
        {"D", 1, true, {"C", "D", "E", "B", "A", "새 작업"}},
        {"E", 2, true, {"C", "D", "A", "B", "E", "새 작업"}},          // B keeps its place
        {"새 작업", -1, true, {"C", "D", "A", "B", "새 작업", "E"}},
    };
    // Looks the id up by title each time, because places change from case to case. An unknown
    // title gives an empty id.
    const auto idOf = [&](const char* title) {
        for (const auto& w : l.model->works())
            if (w.title == title) return w.id;
        return QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.offset));
        EXPECT_EQ(l.model->canMoveWork(idOf(c.title), c.offset), c.can);
        // Called even when the move is not allowed, since moveWork has to refuse by itself and not
        // count on the caller asking first.
        l.model->moveWork(idOf(c.title), c.offset);
        EXPECT_EQ(l.workTitles(), c.after);
        l.reload();
        EXPECT_EQ(l.workTitles(), c.after);  // stored
    }
    // Places can be changed under the manual sort only. works() keeps the manual order whichever
    // sort is set, so the expected list is the same for all three.
    for (WorkSort sort : {WorkSort::modified, WorkSort::created, WorkSort::title}) {
        l.model->setWorkSort(sort);
        EXPECT_FALSE(l.model->canMoveWork(idOf("A"), 1));
        EXPECT_FALSE(l.model->canMoveWork(idOf("A"), -1));
        l.model->moveWork(idOf("A"), 1);
        EXPECT_EQ(l.workTitles(), cases.back().after);
    }
    l.model->setWorkSort(WorkSort::manual);
    // The order is now C D A with A the last pinned work, then B. Moving A by -2 reaches C inside
    // the group, while +1 would cross to the unpinned B.
    l.model->setWorkPinned(idOf("A"), true);
    EXPECT_EQ(l.workTitles().first(4), (QStringList{"C", "D", "A", "B"}));
    EXPECT_TRUE(l.model->canMoveWork(idOf("A"), -2));
    EXPECT_FALSE(l.model->canMoveWork(idOf("A"), 1));
}

TEST(WorkTrash, SelectionPinsAndSearchAfterTrashingAndRestoringWorks) {
    Library l;
    const QString other = l.newWork("다른 작업");
    const auto otherItems = addNotes(l.store, other, "다른 메모", 1);
    const auto ownItems = addNotes(l.store, l.work, "내 메모", 2);
    l.store.selectWork(l.work);
    l.reload();
    // Not the first item, so that keeping the selection differs from resetting it.
    l.model->setSelectedItemID(ownItems[1].id);
    l.model->setShowingTrash(true);
    l.search("메모");
    l.f.log().clear();

    EXPECT_TRUE(l.model->trashWork(other));
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_EQ(l.model->selectedItemID(), ownItems[1].id);
    EXPECT_TRUE(l.searching());
    EXPECT_TRUE(l.model->showingTrash());
    ASSERT_TRUE(trashRead(*l.model));
    EXPECT_EQ(l.model->trashedWorks().size(), 1u);
    // One pin is closed for the work's one item. Hot keys are not retried here, as they are when a
    // whole project is trashed.
    EXPECT_EQ(l.f.log(), (QStringList{"pins.close " + otherItems[0].id, "delivery.refresh"}));
    EXPECT_EQ(l.model->statusMessage(), "작업을 휴지통으로 옮겼습니다. 캡처와 메모는 복원할 수 있습니다.");

    EXPECT_TRUE(l.model->restoreWork(other));
    EXPECT_TRUE(contains(l.model->works(), other));
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_EQ(l.model->selectedItemID(), ownItems[1].id);
    EXPECT_EQ(l.model->statusMessage(), "작업을 복원했습니다. 전송은 자동으로 재개하지 않습니다.");

    // Trashing the selected work has to move the selection elsewhere, and that ends the search and
    // closes the trash view. Trashing another work above did neither.
    EXPECT_TRUE(l.model->trashWork(l.work));
    EXPECT_NE(l.model->selectedWorkID(), l.work);
    EXPECT_FALSE(l.searching());
    EXPECT_FALSE(l.model->showingTrash());
}

TEST(ItemOperations, ReorderTrashRestoreAndMoves) {
    Library l;
    std::vector<quillstone::CaptureItem> items;
    // Added one at a time so that the index stays tied to the note: items[0] holds "1" and
    // items[3] holds "4", wherever they move later.
    for (const char* note : {"1", "2", "3", "4"}) items.push_back(addNotes(l.store, l.work, note, 1)[0]);
    const QString other = l.newWork("다른 작업");
    const QString second = l.store.createProject("둘째").id;
    l.store.selectWork(l.work);
    l.reload();

    struct Case {
        int index;
        int offset;
        QStringList after;
    };
    // The index names an item, not its current place, and the cases build on each other. Moving by
    // 2 swaps "1" with "3" and leaves "2" where it was. Then "4", in the last place, swaps with
    // "1". Moves past either end change nothing and report no error.
    for (const Case& c : std::vector<Case>{{0, -1, {"1", "2", "3", "4"}},
                                           {3, 1, {"1", "2", "3", "4"}},
                                           {0, 2, {"3", "2", "1", "4"}},
                                           {3, -1, {"3", "2", "4", "1"}}}) {
        l.model->reorderItem(items[c.index].id, c.offset);
        EXPECT_EQ(l.itemNotes(), c.after);
        EXPECT_EQ(l.model->errorMessage(), std::nullopt);
    }

    // Marks note "2" as pinned, so that trashing it has a pin to close.
    l.f.factory->pins->pinned = {items[1].id};
    l.model->setSelectedItemID(items[1].id);
    l.model->trashItem(items[1].id);
    EXPECT_EQ(l.itemNotes(), (QStringList{"3", "4", "1"}));
    EXPECT_TRUE(l.f.factory->pins->pinned.isEmpty());
    l.model->setShowingTrash(true);
    ASSERT_TRUE(trashRead(*l.model));
    EXPECT_EQ(l.model->trashedItems().size(), 1u);
    l.model->restoreItem(items[1].id);
    // A restored item goes to the end, not back to its old second place.
    EXPECT_EQ(l.itemNotes(), (QStringList{"3", "4", "1", "2"}));
    ASSERT_TRUE(trashRead(*l.model));
    EXPECT_TRUE(l.model->trashedItems().empty());
    // The restore emptied the trash: it is left once read.
    EXPECT_FALSE(l.model->showingTrash());

    // moveItem keeps the work; the moved selected item hands over to the first.
    l.model->setSelectedItemID(items[3].id);
    l.model->moveItem(items[3].id, other);
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_EQ(l.itemNotes(), (QStringList{"3", "1", "2"}));
    EXPECT_EQ(l.model->selectedItemID(), items[2].id);
    EXPECT_EQ(l.model->statusMessage(), "이미지와 설명을 함께 옮겼습니다.");
    EXPECT_EQ(l.store.items(other).size(), 1u);

    // moveCapture follows the item (named here by the model's own selection).
    l.model->setSelectedItemID(items[0].id);
    // The target is a project here, where moveItem took a work.
    l.model->moveCapture(*l.model->selectedItemID(), second);
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_EQ(l.model->selectedItemID(), items[0].id);
    EXPECT_EQ(l.model->items().front().id, items[0].id);
    EXPECT_EQ(l.model->statusMessage(), "캡처와 메모의 프로젝트를 변경했습니다.");
}

TEST(ItemOperations, SplitTitles) {
    const QString hundred = QString(100, QChar(u'가'));
    // One visible character made of four emoji and three joiners, 11 UTF-16 units in all. It shows
    // whether a title is cut by characters or by units.
    const QString emoji = QString::fromUtf8("👩‍👩‍👧‍👦");
    struct Case {
        QString note;
        QString title;
    };
    // The title is the first line that is not empty, cut to 60 characters and not trimmed, so
    // leading blanks stay. If that line holds only blanks the default title is used, even when
    // text follows. Two Korean letters and 58 times "a" make 60, so "bc" is dropped.
    const std::vector<Case> cases{
        {"", "새 작업"},
        {"\n\n", "새 작업"},
        {"\n\n  셋째 줄\n넷째", "  셋째 줄"},
        {hundred, hundred.left(60)},
        {emoji.repeated(70), emoji.repeated(60)},
        {QString::fromUtf8("한글") + QString(58, 'a') + "bc", QString::fromUtf8("한글") + QString(58, 'a')},
        {"   \n둘째 줄", "새 작업"},  // a first line of blanks only
        {"\t \n", "새 작업"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.toStdString());
        EXPECT_EQ(NotebookModel::splitTitle(c.note), c.title);
    }
}

TEST(ItemOperations, SplitMakesTheItemTheOnlyOneOfANewSelectedWork) {
    Library l;
    const auto items = addNotes(l.store, l.work, "   ", 2);  // a blank note can be split too
    l.reload();
    l.search("메모");
    l.model->splitItem(l.model->items()[1]);
    EXPECT_EQ(l.model->errorMessage(), std::nullopt);
    EXPECT_NE(l.model->selectedWorkID(), l.work);
    // The blank note gives no title of its own, so the new work gets the default one.
    EXPECT_EQ(l.model->currentWorkName(), "새 작업");
    ASSERT_EQ(l.model->items().size(), 1u);
    EXPECT_EQ(l.model->selectedItemID(), items[1].id);
    // The item was moved and not copied: one of the two notes is left behind.
    EXPECT_EQ(l.store.items(l.work).size(), 1u);
    EXPECT_FALSE(l.searching());
}

TEST(Reveal, HitsAndProjectsFoundBySearch) {
    Library l;
    const QString second = l.store.createProject("둘째").id;
    const QString far = l.newWork("먼 작업", second);
    const auto hits = addNotes(l.store, far, "찾을 메모", 2);
    l.store.selectWork(l.work);
    l.reload();
    l.model->setSearchScope(SearchScope::allProjects);
    l.search("찾을");
    ASSERT_EQ(l.model->searchResults().size(), 2u);
    // Held by value, since the model may replace its results while the test goes on.
    const quillstone::SearchHit hit = l.model->searchResults()[1];
    l.model->setShowingTrash(true);

    // Under the repair window nothing moves.
    l.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
    l.model->reveal(hit);
    EXPECT_EQ(l.model->errorMessage(), "보관함 점검 창을 닫은 뒤 변경해 주세요.");
    EXPECT_EQ(l.model->selectedProjectID(), l.project);
    EXPECT_TRUE(l.searching());
    l.model->testAccess().workflows().storageRepair.reset();

    // Trashed since the search: the store's text, the search stays.
    l.store.trashItem(hits[0].id);
    // Picks the hit of the trashed item by id, without relying on the order of the results.
    l.model->reveal(l.model->searchResults()[0].item.id == hits[0].id ? l.model->searchResults()[0]
                                                                      : l.model->searchResults()[1]);
    EXPECT_EQ(l.model->errorMessage(), "저장하지 못했습니다. 항목을 찾을 수 없습니다. 보관함을 다시 열어 주세요.");
    EXPECT_TRUE(l.searching());

    const quillstone::SearchHit live = hit.item.id == hits[1].id ? hit : l.model->searchResults()[1];
    l.model->reveal(live);
    // Revealing crosses from the first project to the hit's own project and work, selects the
    // item, and ends both the search and the trash view.
    EXPECT_EQ(l.model->selectedProjectID(), second);
    EXPECT_EQ(l.model->selectedWorkID(), far);
    EXPECT_EQ(l.model->selectedItemID(), hits[1].id);
    EXPECT_FALSE(l.searching());
    EXPECT_FALSE(l.model->showingTrash());

    l.model->setShowingTrash(true);
    l.search("찾을");
    // Only a project is named. Its single work becomes the selected one, and the search and trash
    // view end as they do for a hit.
    l.model->revealProject(l.project);
    EXPECT_EQ(l.model->selectedProjectID(), l.project);
    EXPECT_EQ(l.model->selectedWorkID(), l.work);
    EXPECT_FALSE(l.searching());
    EXPECT_FALSE(l.model->showingTrash());
}

TEST(OrganisationFrame, WithoutAStoreEveryOperationSaysSoButRenamingAWorkStaysSilent) {
    Fixture f;
    QDir().mkpath(f.root);
    // These bytes are not an SQLite database, so the model opens without a store.
    writeFile(f.root + "/notebook.sqlite", QByteArray(4096, 'x'));
    auto model = f.open();
    ASSERT_EQ(model->store(), nullptr);
    // Operations without a result return false here to fit the shared check, so for them the error
    // text is the real test.
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"createProject", [&] { model->createProject("새 프로젝트"); return false; }},
        {"renameProject", [&] { return model->renameProject("p", "이름"); }},
        {"trashProject", [&] { return model->trashProject("p"); }},
        {"restoreWork", [&] { return model->restoreWork("w"); }},
        {"openRecentWork", [&] { return model->openRecentWork("w"); }},
        {"moveItem", [&] { model->moveItem("i", "w"); return false; }},
        {"revealProject", [&] { model->revealProject("p"); return false; }},
    };
    for (const auto& [name, run] : operations) {
        SCOPED_TRACE(name);
        // Cleared each time, so that every operation has to set the text itself.
        model->setErrorMessage(std::nullopt);
        EXPECT_FALSE(run());
        EXPECT_EQ(model->errorMessage(), "저장소를 열지 못했습니다.");
    }
    model->setErrorMessage(std::nullopt);
    EXPECT_FALSE(model->renameWork("w", "제목"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// A view may hand the model an id it holds by reference into the model's own
// lists; every change reloads those lists, so the model keeps its own copy of
// the id (the sanitizer build sees a read after the reload otherwise).
TEST(OrganisationFrame, AnIdHeldInTheModelsOwnListsOutlivesTheReload) {
    Library l;
    addNotes(l.store, l.work, "메모", 3);
    const QString other = l.newWork("다른 작업");
    l.reload();
    // Ids are passed straight from the model's lists here and below, without a copy in the test,
    // as a view would do.
    l.model->updateNote(l.model->items()[0].id, "바뀐 메모");
    l.model->flushDrafts();
    l.model->reorderItem(l.model->items()[2].id, -1);
    l.model->trashItem(l.model->items()[0].id);
    EXPECT_EQ(l.model->items().size(), 2u);
    // The last work moves to the front once pinned, so the list the id came from is reordered as
    // well as reloaded.
    l.model->setWorkPinned(l.model->works().back().id, true);
    EXPECT_TRUE(l.model->renameWork(l.model->works().front().id, "새 제목"));
    l.model->selectWork(l.model->works().back().id);
    // Selecting the last work above leaves the pinned one in front unselected. Trashing it leaves
    // one work.
    EXPECT_TRUE(l.model->trashWork(l.model->works().front().id));
    EXPECT_EQ(l.model->works().size(), 1u);
}
