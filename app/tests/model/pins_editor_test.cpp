/*
 * Tests pinning, the annotation editor and preview rendering through NotebookModel. PinFixture
 * opens a model and saves one 40 x 30 image into the selected work; the tests then call the model
 * and check the errors it shows, the calls its fakes recorded or the PNG it returns.
 */
#include "model/annotation/annotation_editor_model.h"
#include "model_fixture.h"
#include "pool_gate.h"
#include "settings_test_support.h"
#include "storage/capture_journal.h"
#include "storage/capture_storage.h"
#include "test_images.h"

using namespace modeltest;

namespace {

struct PinFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    QString workID = model->selectedWorkID().value_or(QString());
    quillstone::CaptureItem item = [this] {
        const quillstone::CaptureTicket ticket = quillstone::CaptureJournal(*model->store()).beginCapture(workID);
        return model->storage()->save(quillstone::testing::solidPng(40, 30, qRgb(1, 2, 3)), ticket);
    }();
    // The image was saved through the storage, past the model, so the list must be read again
    // before items() can show it.
    PinFixture() { model->reloadItems(); }
};

}  // namespace

TEST(PinsAndEditor, PinningWaitsForPreviewUpkeep) {
    PinFixture c;
    // Stands in for a running job. The refused pin is not kept for later: once the flag clears,
    // one more call leaves exactly one pinned entry.
    c.model->testAccess().setMaintainingPreviews(true);
    c.model->pinImage(c.item.id);
    EXPECT_EQ(c.model->errorMessage(), QStringLiteral("미리보기 정리를 마친 뒤 고정해 주세요."));
    EXPECT_TRUE(c.f.factory->pins->pinned.isEmpty());
    c.model->testAccess().setMaintainingPreviews(false);
    c.model->pinImage(c.item.id);
    EXPECT_EQ(c.f.factory->pins->pinned, QStringList{c.item.id});
}

TEST(PinsAndEditor, TheEditorOpensOnStoredImagesAndASaveReplacesTheListedItem) {
    PinFixture c;
    const std::vector<quillstone::CaptureItem> notes = addNotes(*c.model->store(), c.workID, "이미지 없음", 1);
    c.model->editImage(notes[0].id);
    EXPECT_FALSE(c.model->annotationEditor());
    EXPECT_TRUE(c.model->errorMessage());

    c.model->editImage(c.item.id);
    ASSERT_TRUE(c.model->annotationEditor());
    // An open editor also blocks the managing of backups.
    EXPECT_FALSE(c.model->canManageBackup());

    // The saved item is taken as given: no list reload.
    quillstone::CaptureItem saved = c.item;
    // Changed in this copy and not in the store, so a reload would bring the old note back.
    saved.note = QStringLiteral("편집 후");
    // Emptied so that the entry checked below can only come from the save.
    c.f.log().clear();
    c.model->annotationSaved(saved);
    ASSERT_FALSE(c.model->items().empty());
    EXPECT_EQ(c.model->items().front().note, QStringLiteral("편집 후"));
    EXPECT_TRUE(c.f.log().contains(QStringLiteral("pins.invalidate ") + c.item.id));
    c.model->closeAnnotationEditor();
    EXPECT_FALSE(c.model->annotationEditor());
}

TEST(PinsAndEditor, PreviewsAreRenderedOffTheGuiThread) {
    PinFixture c;
    QFuture<QByteArray> preview = c.model->previewPNG(c.item.id);
    ASSERT_TRUE(settingstest::waitFor([&] { return preview.isFinished(); }));
    QImage image;
    ASSERT_TRUE(image.loadFromData(preview.result(), "PNG"));
    EXPECT_EQ(image.size(), QSize(40, 30));
}

TEST(PinsAndEditor, APreviewOutlivesTheModelThatAskedForIt) {
    PinFixture c;
    // Taken before the request, so that the render is still waiting when the model is destroyed.
    glimmerpad::testing::PoolGate gate;
    QFuture<QByteArray> preview = c.model->previewPNG(c.item.id);
    c.model.reset();  // a library switch while the render waits
    // Lets the render run. result() below blocks until it is done, and it has to manage with what
    // it holds itself.
    gate.drain();
    QImage image;
    ASSERT_TRUE(image.loadFromData(preview.result(), "PNG"));
    EXPECT_EQ(image.size(), QSize(40, 30));
}
