#include "model_fixture.h"

using namespace modeltest;

namespace {

struct DraftFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    std::vector<quillstone::CaptureItem> notes = addNotes(store, *model->selectedWorkID(), "처음", 2);

    DraftFixture() { model->reloadItems(); }
    quillstone::CaptureItem stored(int index) { return store.item(notes[index].id); }
};

}  // namespace

TEST(NoteDrafts, EachChangeIsWrittenAtOnce) {
    DraftFixture d;
    const QString id = d.notes[0].id;
    for (const char* typed : {"처", "처음 메", "처음 메모"}) {
        d.model->updateNote(id, QString::fromUtf8(typed));
        EXPECT_TRUE(d.model->editorDrafts().isEmpty());
        EXPECT_EQ(d.stored(0).note, QString::fromUtf8(typed));
        EXPECT_EQ(d.model->items()[0], d.stored(0));
        EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");
    }
    EXPECT_EQ(d.model->selectedItemID(), id);
    const std::int64_t revision = d.stored(0).revision;
    EXPECT_EQ(revision, 4);

    // The same text again writes nothing but still reports the save.
    d.model->testAccess().setStatusMessage(std::nullopt);
    d.model->updateNote(id, "처음 메모");
    EXPECT_EQ(d.stored(0).revision, revision);
    EXPECT_EQ(d.model->statusMessage(), "자동 저장됨");

    EXPECT_EQ(d.model->note(id), "처음 메모");
    EXPECT_EQ(d.model->note("unknown"), "");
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
    ASSERT_TRUE(d.model->errorMessage());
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

TEST(NoteDrafts, AnEditReloadsAnActiveSearchFromItsFirstPage) {
    DraftFixture d;
    addNotes(d.store, *d.model->selectedWorkID(), "처음 검색", 300);
    d.model->setSearchQuery("처음");
    d.model->loadMoreSearch();
    ASSERT_EQ(d.model->searchResults().size(), 302u);
    d.model->updateNote(d.notes[0].id, "바뀐 글");
    EXPECT_EQ(d.model->searchResults().size(), 200u);
    EXPECT_TRUE(d.model->searchHasMore());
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
