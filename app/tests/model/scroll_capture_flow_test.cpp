#include "capture/scroll_frame_capturing.h"
#include "model_fixture.h"

#include <QCoreApplication>
#include <QFuture>

#include <stdexcept>

using namespace modeltest;

namespace {

class NoFrames : public quillstone::ScrollFrameCapturing {
public:
    QFuture<QByteArray> captureFrame(bool) override { return {}; }
    void cancel() override {}
};

// A model whose selected work lies in a project with a delivery destination.
struct ScrollFixture {
    Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    NotebookStore& store = *model->store();
    quillstone::Destination destination{"conn", "org", "team", "proj", quillstone::DeliveryPolicy::manual};
    quillstone::Project project = store.createProject("스크롤 프로젝트", destination);
    QString work = store.createWork(project.id, "긴 화면").id;

    ScrollFixture() {
        store.selectWork(work);
        model->load(*store.selection());
        model->quickPanel()->show(false);
    }
    std::shared_ptr<fakes::FakeScrollCapture> panel() const { return f.factory->scrollCapture; }
};

}  // namespace

TEST(ScrollCaptureFlow, StartMakesOnePanelForTheSelectedWorkAndASecondStartOnlyShowsIt) {
    ScrollFixture t;
    auto frames = std::make_unique<NoFrames>();
    quillstone::ScrollFrameCapturing* const source = frames.get();
    t.model->startScrollCapture(std::move(frames), false);

    ASSERT_TRUE(t.panel());
    EXPECT_TRUE(t.model->hasScrollCapture());
    const auto& request = *t.f.factory->scrollRequest;
    EXPECT_EQ(request.target.id, t.work);
    EXPECT_EQ(request.target.title, QStringLiteral("긴 화면"));
    EXPECT_EQ(request.destination, t.destination);
    EXPECT_EQ(request.frames.get(), source);
    EXPECT_FALSE(t.f.panel->visible);
    EXPECT_EQ(t.panel()->shown, std::vector<bool>{false});
    // Another capture is refused while the panel lives.
    t.model->capture(quillstone::CaptureMode::region, std::nullopt);
    EXPECT_FALSE(t.model->isCapturing());

    const auto first = t.panel();
    t.model->startScrollCapture();
    EXPECT_EQ(t.panel(), first);
    EXPECT_EQ(t.f.log().count(QStringLiteral("scroll.made ") + t.work), 1);
    EXPECT_EQ(first->shown, (std::vector<bool>{false, true}));
}

TEST(ScrollCaptureFlow, NothingStartsWhileTheLibraryIsBusyOrNoWorkIsSelected) {
    struct Case {
        const char* name;
        std::function<void(ScrollFixture&)> arrange;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"backup running", [](ScrollFixture& t) { t.model->testAccess().setBackingUp(true); }, std::nullopt},
        {"import draft open",
         [](ScrollFixture& t) { t.model->testAccess().workflows().importDraft = std::make_shared<fakes::FakeWorkflow>(); },
         std::nullopt},
        {"storage repair open",
         [](ScrollFixture& t) {
             t.model->testAccess().workflows().storageRepair = std::make_shared<fakes::FakeWorkflow>();
         },
         std::nullopt},
        {"selected work trashed",
         [](ScrollFixture& t) {
             t.store.trashWork(t.work);
             t.model->refreshWorkLists();
         },
         std::nullopt},
        {"panel cannot be made",
         [](ScrollFixture& t) { t.f.factory->scrollCaptureFailure = [] { throw std::runtime_error("no screen"); }; },
         QStringLiteral("예상하지 못한 오류가 발생했습니다.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollFixture t;
        c.arrange(t);
        t.model->startScrollCapture();
        EXPECT_FALSE(t.model->hasScrollCapture());
        EXPECT_FALSE(t.panel());
        EXPECT_EQ(t.model->errorMessage(), c.error);
        EXPECT_TRUE(t.f.panel->visible);
    }
}

TEST(ScrollCaptureFlow, ChangesReloadTheWorkAndTheCombinedImageIsSelected) {
    ScrollFixture t;
    t.model->startScrollCapture();
    ASSERT_TRUE(t.f.factory->scrollRequest);
    auto& request = *t.f.factory->scrollRequest;

    // A frame taken in: the raw-frame work appears, no status yet.
    const QString frames = t.store.createWork(t.project.id, "긴 화면 원본").id;
    const std::vector<quillstone::CaptureItem> added = addNotes(t.store, t.work, "합친 이미지", 2);
    request.onChange(std::nullopt);
    EXPECT_EQ(t.model->works().size(), 2u);
    EXPECT_EQ(t.model->items().size(), 2u);
    EXPECT_FALSE(t.model->statusMessage());
    EXPECT_TRUE(std::any_of(t.model->moveTargets().begin(), t.model->moveTargets().end(),
                            [&](const MoveTarget& target) { return target.work.id == frames; }));

    // The combined image saved: it becomes the selection.
    request.onChange(added.back().id);
    EXPECT_EQ(t.model->selectedItemID(), added.back().id);
    EXPECT_EQ(t.model->statusMessage(),
              QStringLiteral("합친 이미지를 원래 작업에 저장했습니다. 원본은 별도 작업에 보존했습니다."));
    EXPECT_FALSE(t.model->errorMessage());

    // Closing with the originals opens the raw-frame work, brings back the
    // sidebar that stepped aside and frees the model for the next scrolling
    // capture.
    EXPECT_FALSE(t.f.panel->visible);
    request.onClose(frames);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(t.model->hasScrollCapture());
    EXPECT_EQ(t.model->selectedWorkID(), frames);
    EXPECT_TRUE(t.f.panel->visible);
    t.model->startScrollCapture();
    EXPECT_TRUE(t.model->hasScrollCapture());
}

// The panel closing after the combined image was saved (or without it) brings
// the sidebar back only when it was up before the scrolling capture began.
TEST(ScrollCaptureFlow, TheSidebarComesBackWhenThePanelCloses) {
    for (const bool sidebarUp : {true, false}) {
        SCOPED_TRACE(sidebarUp ? "sidebar up" : "sidebar hidden");
        ScrollFixture t;
        if (!sidebarUp) t.model->quickPanel()->hide();
        t.model->startScrollCapture();
        ASSERT_TRUE(t.f.factory->scrollRequest);
        EXPECT_FALSE(t.f.panel->visible);
        const std::vector<quillstone::CaptureItem> saved = addNotes(t.store, t.work, "합친 이미지", 1);
        t.f.factory->scrollRequest->onChange(saved.back().id);
        t.f.factory->scrollRequest->onClose(std::nullopt);
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(t.model->hasScrollCapture());
        EXPECT_EQ(t.f.panel->visible, sidebarUp);
        EXPECT_EQ(t.model->selectedItemID(), saved.back().id);
    }
}

TEST(ScrollCaptureFlow, CallbacksAfterTheModelIsGoneDoNothing) {
    ScrollFixture t;
    t.model->startScrollCapture();
    auto request = std::move(*t.f.factory->scrollRequest);
    t.model.reset();
    request.onChange(std::nullopt);
    request.onClose(std::nullopt);
}
