/*
 * Tests how pinned images are placed, rendered and closed, with fake panels in place of windows
 * and renders that finish on demand. Pins builds a controller over a test library; pinning an item
 * creates a FakePanel through the panel factory and starts a render through Renders. The tests
 * then finish that render by its index and read the session's state. The desktop is fixed at one
 * screen, so frames can be compared as plain numbers. One test puts in a renderer that really
 * works in the background.
 */
#include "../../../quillstone/tests/recognition/recognition_fixture.h"

#include "annotation/annotation_store.h"
#include "annotation/preview_source.h"
#include "model/annotation/pinned_image_controller.h"
#include "event_waits.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include "model/common/background_task.h"
#include <gtest/gtest.h>

using namespace quillstone;
using glimmerpad::PinDesktop;
using glimmerpad::PinnedImageController;
using glimmerpad::PinnedImageSession;
using glimmerpad::PinPanel;
using glimmerpad::PinPlacement;

namespace {

using glimmerpad::testing::waitUntil;

// One delivered event may post another, hence several passes. This does not wait for other
// threads; tests that depend on those use waitUntil.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Keeps the last values set and counts the calls, so a second raise or close can be told from the
// first.
struct FakePanel : PinPanel {
    QRectF rect;
    double opacity = 1;
    int raised = 0;
    int closed = 0;
    QRectF frame() const override { return rect; }
    void setFrame(const QRectF& frame) override { rect = frame; }
    void setOpacity(double value) override { opacity = value; }
    void raiseWithoutActivating() override { ++raised; }
    void close() override { ++closed; }
};

// Renders that finish when the test says so.
struct Renders {
    // In the order the renders were asked for. Finished ones stay in the list, so its size is the
    // number of renders started so far.
    std::vector<std::shared_ptr<QPromise<QImage>>> started;
    glimmerpad::PinRenderer renderer() {
        return [this](const CaptureStorage&, const QString&) {
            auto promise = std::make_shared<QPromise<QImage>>();
            // Marks the future as running at once, so the session sees a render in flight until
            // finish() is called.
            promise->start();
            started.push_back(promise);
            return promise->future();
        };
    }
    // Hands over the result and lets the session react before the caller's next check. at() throws
    // if that render was never started, instead of reading past the end.
    void finish(std::size_t index, const QImage& image) {
        started.at(index)->addResult(image);
        started.at(index)->finish();
        settle();
    }
};

QImage solid(QRgb color) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// One 1440 x 900 screen whose top 25 points are a panel.
PinDesktop desktop() {
    PinDesktop d;
    // The first rectangle is the full screen, the second the part below the panel: 25 + 875 = 900.
    d.screens = [] {
        return std::vector<PinDesktop::Screen>{{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
    };
    d.cursor = [] { return QPointF(200, 200); };
    return d;
}

// The controller comes last because its callbacks use panels and renders through this. It is also
// destroyed first, while the panels its sessions point to still exist.
struct Pins {
    ocrtest::Library lib;
    std::vector<std::unique_ptr<FakePanel>> panels;
    Renders renders;
    std::unique_ptr<PinnedImageController> controller = make({});

    // An empty renderer falls back to the one finished by hand. The factory returns a plain
    // pointer because the fixture owns the panels; closed ones are kept, so panels[i] is the i-th
    // window opened and can still be read after its close.
    std::unique_ptr<PinnedImageController> make(glimmerpad::PinRenderer renderer) {
        return std::make_unique<PinnedImageController>(
            lib.store, lib.storage,
            [this](PinnedImageSession&) {
                panels.push_back(std::make_unique<FakePanel>());
                return panels.back().get();
            },
            desktop(), renderer ? renderer : renders.renderer());
    }
    // Turns Qt's downward y into the upward y of ScreenRect on the 900 point high screen: a top of
    // 65 and a height of 360 give 900 - 65 - 360 = 475.
    ScreenRect frameOf(const FakePanel& panel) const { return PinPlacement::fromQt(panel.rect, {0, 0, 1440, 900}); }
};

// Zooming multiplies fractions, so the sides are compared with a small tolerance rather than
// exactly.
void expectRect(const ScreenRect& actual, const ScreenRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
    EXPECT_NEAR(actual.width, expected.width, 1e-6);
    EXPECT_NEAR(actual.height, expected.height, 1e-6);
}

}  // namespace

TEST(PinPlacement, FitsFramesOntoTheScreenTheyOverlapMost) {
    const ScreenRect a{0, 0, 1000, 800};
    const ScreenRect b{1000, 0, 1000, 800};
    const ScreenRect large{0, 0, 1440, 875};
    // The results follow from an inset of 12, a floor of 160 x 120 and a cap at the inset screen.
    // In the tie, screen a gives x = 1000 - 12 - 200 = 788. Off every screen, b gives x = 2000 -
    // 12 - 200 = 1788 and y = 800 - 12 - 120 = 668. On the 100 x 50 screen the insets are 10 and
    // 5, and the 80 x 40 that remains wins over the floor.
    const struct {
        ScreenRect frame;
        std::vector<ScreenRect> screens;
        ScreenRect fitted;
    } cases[] = {
        {{-5, 7, 30, 40}, {}, {-5, 7, 30, 40}},                      // no screens: unchanged
        {{900, 100, 200, 120}, {a, b}, {788, 100, 200, 120}},       // a tie keeps the earlier screen
        {{1100, 100, 200, 120}, {a, b}, {1100, 100, 200, 120}},     // mostly on the second
        {{5000, 5000, 200, 120}, {b, a}, {1788, 668, 200, 120}},    // on none: the first
        {{100, 100, 100, 80}, {large}, {100, 100, 160, 120}},       // enlarged to the floor
        {{-50, -50, 3000, 2000}, {large}, {12, 12, 1416, 851}},     // shrunk to the inset screen
        {{0, 0, 10, 10}, {{0, 0, 100, 50}}, {10, 5, 80, 40}},       // a small screen's inset is a tenth
    };
    for (const auto& c : cases) expectRect(PinPlacement::fit(c.frame, c.screens), c.fitted);
}

TEST(PinnedImageController, NewWindowStandsBelowTheTopRightCornerOfTheVisibleArea) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    PinnedImageSession* session = p.controller->pin(item.id);
    ASSERT_EQ(p.panels.size(), 1u);
    // In upward coordinates the window leaves 1440 - 976 - 440 = 24 points to its right and 875 -
    // 475 - 360 = 40 above it.
    expectRect(p.frameOf(*p.panels[0]), {976, 475, 440, 360});
    EXPECT_EQ(p.panels[0]->rect, QRectF(976, 65, 440, 360));  // the same frame in Qt's coordinates
    EXPECT_EQ(p.panels[0]->raised, 1);

    // Zoom steps about the centre, floored at 160 x 120, capped by the screen.
    const struct {
        double factor;
        int times;
        double width, height;
    } steps[] = {{0.8, 1, 352, 288}, {0.8, 1, 281.6, 230.4}, {0.8, 20, 160, 120}, {1.25, 40, 1416, 851}};
    // Each row goes on from the frame the one before left: 440 x 360 times 0.8 is 352 x 288, and
    // once more 281.6 x 230.4. The last two rows run into the floor and the cap, where width and
    // height are limited separately, so the proportions change.
    for (const auto& s : steps) {
        for (int i = 0; i < s.times; ++i) session->resize(s.factor);
        EXPECT_NEAR(p.frameOf(*p.panels[0]).width, s.width, 1e-6);
        EXPECT_NEAR(p.frameOf(*p.panels[0]).height, s.height, 1e-6);
    }
    expectRect(p.frameOf(*p.panels[0]), {12, 12, 1416, 851});

    // A smaller screen list re-places the window on it.
    p.controller->fitToScreens(std::vector<ScreenRect>{{0, 0, 800, 600}});
    // The inset takes 12 from each side: 800 - 24 = 776 and 600 - 24 = 576.
    expectRect(p.frameOf(*p.panels[0]), {12, 12, 776, 576});
}

TEST(PinnedImageController, OneWindowPerItemAndTheMonitorRunsOnlyWhileAnyIsPinned) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    const CaptureItem note = p.lib.store.addItem(p.lib.work.id, SourceKind::note, QStringLiteral("메모"), std::nullopt);

    // A note has no image to pin. The refusal comes before a panel is made or the monitor starts,
    // so there is nothing to undo.
    EXPECT_THROW(p.controller->pin(note.id), StoreError);
    EXPECT_TRUE(p.panels.empty());
    EXPECT_FALSE(p.controller->isMonitoring());

    PinnedImageSession* first = p.controller->pin(item.id);
    // Pinning again returns the existing session and brings its window forward, which is the
    // second raise counted below.
    EXPECT_EQ(p.controller->pin(item.id), first);
    EXPECT_EQ(p.panels.size(), 1u);
    EXPECT_EQ(p.panels[0]->raised, 2);
    EXPECT_EQ(p.renders.started.size(), 1u);  // the same key renders once
    EXPECT_TRUE(p.controller->isMonitoring());
    EXPECT_EQ(p.controller->pinnedItemIDs(), QStringList{item.id});

    p.controller->close(item.id);
    EXPECT_EQ(p.panels[0]->closed, 1);
    EXPECT_FALSE(p.controller->isMonitoring());
    EXPECT_TRUE(p.controller->pinnedItemIDs().isEmpty());
    p.controller->closeAll();  // nothing pinned: nothing happens
    p.controller->close(item.id);

    // After a close the item gets a new window. The closed panel stays at index 0, so the new one
    // is index 1.
    p.controller->pin(item.id);
    EXPECT_EQ(p.panels.size(), 2u);
    EXPECT_TRUE(p.controller->isMonitoring());
    p.controller->closeAll();
    EXPECT_EQ(p.panels[1]->closed, 1);
    EXPECT_FALSE(p.controller->isMonitoring());
}

TEST(PinnedImageController, MonitorClosesATrashedItemWithinOnePass) {
    Pins p;
    const CaptureItem kept = p.lib.capture();
    const CaptureItem trashed = p.lib.capture();
    p.controller->pin(kept.id);
    p.controller->pin(trashed.id);
    settle();
    // Only the store is told, not the controller, so the monitor has to find the change by itself.
    p.lib.store.trashItem(trashed.id);
    // The requirement is the 1000 ms checked below. The wait allows 2000 ms, so a close that is
    // merely late fails on its time and not as one that never came.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return p.panels[1]->closed == 1; }, 2000));
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(p.controller->pinnedItemIDs(), QStringList{kept.id});
    EXPECT_TRUE(p.controller->isMonitoring());
    // Losing the last pinned item this way must also stop the monitor, just as an explicit close
    // does.
    p.lib.store.trashItem(kept.id);
    ASSERT_TRUE(waitUntil([&] { return !p.controller->isMonitoring(); }, 2000));
    EXPECT_EQ(p.panels[0]->closed, 1);
}

TEST(PinnedImageController, SavedAnnotationsShowPreparingAndThenTheNewImage) {
    Pins p;
    // Replaces the controller before anything is pinned. storage and id are copied into the task,
    // since the references may be gone by the time it runs.
    p.controller = p.make([](const CaptureStorage& storage, const QString& id) {
        return glimmerpad::runOnBackgroundThread([storage, id] { return QImage::fromData(previewPNG(storage, id, 4096)); });
    });
    const CaptureItem item = p.lib.capture(quillstone::testing::solidPng(40, 30, 0xff0000ff));
    PinnedImageSession* session = p.controller->pin(item.id);
    ASSERT_TRUE(waitUntil([&] { return !session->image().isNull(); }));
    EXPECT_EQ(session->image().size(), QSize(40, 30));

    // The scene cuts the 40 x 30 picture to 20 x 10, so the size alone tells which image is shown.
    saveAnnotations(p.lib.store, item.id, item.revision, AnnotationScene(40, 30, AnnotationRect{0, 0, 20, 10}));
    p.controller->invalidate(item.id);
    // The outdated image goes at once and does not stay up until the new one is ready. No events
    // run between invalidate() and these checks.
    EXPECT_TRUE(session->image().isNull());
    EXPECT_FALSE(session->error());
    EXPECT_TRUE(session->isRendering());
    ASSERT_TRUE(waitUntil([&] { return !session->image().isNull(); }));
    EXPECT_EQ(session->image().size(), QSize(20, 10));
}

TEST(PinnedImageSession, OnlyTheCurrentRequestForTheCurrentKeyIsShown) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    PinnedImageSession* session = p.controller->pin(item.id);
    ASSERT_EQ(p.renders.started.size(), 1u);

    // A newer request waits for the one in flight, whose result is dropped.
    p.lib.annotate(item.id, ocrtest::croppedScene(4));
    // The annotation changed the key, so this refresh needs a new render, but only one runs at a
    // time. The count stays at 1 until render 0 ends, and then render 1 starts without another
    // call.
    session->refresh();
    EXPECT_EQ(p.renders.started.size(), 1u);
    p.renders.finish(0, solid(0xffff0000));
    EXPECT_TRUE(session->image().isNull());
    ASSERT_EQ(p.renders.started.size(), 2u);

    // A result whose key changed meanwhile is dropped without a change.
    p.lib.annotate(item.id, ocrtest::croppedScene(5));
    // No refresh followed the second annotation, so nothing is waiting: the session ends idle with
    // neither image nor error, and the next refresh starts render 2.
    p.renders.finish(1, solid(0xff00ff00));
    EXPECT_TRUE(session->image().isNull());
    EXPECT_FALSE(session->error());
    EXPECT_FALSE(session->isRendering());

    session->refresh();
    ASSERT_EQ(p.renders.started.size(), 3u);
    p.renders.finish(2, solid(0xff0000ff));
    EXPECT_EQ(session->image().pixel(0, 0), 0xff0000ff);

    // The same key again renders nothing.
    session->refresh();
    EXPECT_EQ(p.renders.started.size(), 3u);
}

TEST(PinnedImageSession, FailedRenderShowsItsTextAndRetryRendersTheSameKeyAgain) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    PinnedImageSession* session = p.controller->pin(item.id);
    // A null image is how a renderer reports failure.
    p.renders.finish(0, QImage());
    EXPECT_EQ(session->error(), QStringLiteral("고정할 이미지를 읽지 못했습니다."));
    // A failed key counts as answered, so refreshing does not render a broken image over and over.
    // retry() clears the error and starts again for the same key.
    session->refresh();
    EXPECT_EQ(p.renders.started.size(), 1u);
    session->retry();
    EXPECT_FALSE(session->error());
    ASSERT_EQ(p.renders.started.size(), 2u);
    p.renders.finish(1, solid(0xffffffff));
    EXPECT_FALSE(session->image().isNull());

    // An item that becomes unavailable says so at its own refresh.
    p.lib.store.trashItem(item.id);
    // The image on show is dropped as well, and the text differs from that of a failed render.
    session->refresh();
    EXPECT_EQ(session->error(), QStringLiteral("이미지를 사용할 수 없습니다."));
    EXPECT_TRUE(session->image().isNull());
}

TEST(PinnedImageSession, DisposedSessionIgnoresLateResultsAndCallsNothingBack) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    PinnedImageSession* session = p.controller->pin(item.id);
    int closes = 0;
    session->onClose = [&] { ++closes; };

    // The panel is held at 0.3 or more, so the window stays visible, while opacity() returns the
    // value as it was set.
    session->setOpacity(0);
    EXPECT_EQ(p.panels[0]->opacity, 0.3);
    EXPECT_EQ(session->opacity(), 0);
    session->setOpacity(0.55);
    EXPECT_EQ(p.panels[0]->opacity, 0.55);

    session->dispose();
    // Disposing twice closes the panel once. From here on a close request, the render still in
    // flight and a refresh must all have no effect.
    session->dispose();
    EXPECT_EQ(p.panels[0]->closed, 1);
    session->requestClose();
    EXPECT_EQ(closes, 0);
    p.renders.finish(0, solid(0xffffffff));
    EXPECT_TRUE(session->image().isNull());
    session->refresh();
    EXPECT_EQ(p.renders.started.size(), 1u);
}

TEST(PinnedImageController, ClosingFromTheWindowRemovesTheSessionOnce) {
    Pins p;
    const CaptureItem item = p.lib.capture();
    // QPointer becomes null when the session is deleted, so the test can watch for that without
    // keeping a dangling pointer.
    QPointer<PinnedImageSession> session = p.controller->pin(item.id);
    session->requestClose();
    EXPECT_TRUE(p.controller->pinnedItemIDs().isEmpty());
    EXPECT_EQ(p.panels[0]->closed, 1);
    // The session may be deleted some time after requestClose() returns, as that call runs inside
    // the session itself. Hence the wait.
    ASSERT_TRUE(waitUntil([&] { return session.isNull(); }));
    // A result arriving after the window went is dropped.
    p.renders.finish(0, solid(0xffffffff));
    EXPECT_FALSE(p.controller->isMonitoring());
}
