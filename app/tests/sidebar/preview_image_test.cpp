// The shared preview cache and the item image view over it.
#include "../model/model_fixture.h"
#include "pool_gate.h"
#include "store/store_error.h"
#include "time_scale.h"
#include "views/common/item_image_view.h"
#include "views/common/preview_image_cache.h"
#include "views/sidebar/sidebar_item_list_model.h"
#include "views/sidebar/sidebar_item_stack.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

using quillstone::testing::scaled;

using namespace glimmerpad;

namespace {

QByteArray png(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The continuation that fills the cache runs on this thread's event loop.
PreviewImageCache::Result wait(QFuture<PreviewImageCache::Result> future) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, scaled(5000)));
    return future.result();
}

}  // namespace

TEST(PreviewImageCache, ScalesOnceServesFromMemoryAndReportsFailures) {
    PreviewImageCache cache;
    std::atomic<int> loads = 0;
    const auto loader = [&] {
        ++loads;
        return png(400, 200, Qt::red);
    };
    const PreviewImageCache::Result result = wait(cache.image("item-1", 36, 2.0, loader));
    EXPECT_EQ(result.image.height(), 72);  // the asked height times the pixel ratio
    EXPECT_EQ(result.image.width(), 144);
    EXPECT_EQ(result.image.devicePixelRatio(), 2.0);
    ASSERT_TRUE(cache.cached("item-1", 36, 2.0));
    wait(cache.image("item-1", 36, 2.0, loader));
    EXPECT_EQ(loads, 1);
    // Another revision is another key.
    wait(cache.image("item-2", 36, 2.0, loader));
    EXPECT_EQ(loads, 2);

    struct Failure {
        const char* name;
        std::function<QByteArray()> loader;
        QString error;
    };
    const std::vector<Failure> failures = {
        {"not a PNG", [] { return QByteArray("nonsense"); }, "이미지를 읽을 수 없습니다. 다시 캡처해 주세요."},
        {"no image store", []() -> QByteArray { throw quillstone::StoreError(quillstone::StoreError::Code::missingImage); },
         "캡처 이미지를 저장한 뒤 완료해 주세요."},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const PreviewImageCache::Result failed = wait(cache.image(QString("bad-") + f.name, 36, 1.0, f.loader));
        EXPECT_TRUE(failed.image.isNull());
        EXPECT_EQ(failed.error, f.error);
        EXPECT_FALSE(cache.cached(QString("bad-") + f.name, 36, 1.0));
    }
}

TEST(PreviewImageCache, EvictsTheLeastRecentlyUsedBeyondItsCapacity) {
    PreviewImageCache cache(3 * 100 * 100 * 4 + 1024);  // room for three 100 × 100 images
    for (const char* key : {"a", "b", "c"})
        wait(cache.image(key, 100, 1.0, [] { return png(100, 100, Qt::blue); }));
    ASSERT_TRUE(cache.cached("a", 100, 1.0));  // touches "a"
    wait(cache.image("d", 100, 1.0, [] { return png(100, 100, Qt::blue); }));
    EXPECT_TRUE(cache.cached("a", 100, 1.0));
    EXPECT_FALSE(cache.cached("b", 100, 1.0));
    EXPECT_TRUE(cache.cached("d", 100, 1.0));

    // Trimmed when the application is left alone: the most recent stay, the
    // others load again, and the capacity is whole afterwards.
    cache.trim(100 * 100 * 4 + 1024);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.cached("d", 100, 1.0));
    const PreviewImageCache::Result again = wait(cache.image("a", 100, 1.0, [] { return png(100, 100, Qt::blue); }));
    EXPECT_EQ(again.image.size(), QSize(100, 100));
    wait(cache.image("b", 100, 1.0, [] { return png(100, 100, Qt::blue); }));
    EXPECT_EQ(cache.count(), 3);
    cache.trim(0);
    EXPECT_EQ(cache.count(), 0);
}

TEST(ItemImageView, DropsTheResultOfAKeyItNoLongerShows) {
    PreviewImageCache cache;
    ItemImageView view(cache, 80);
    QSemaphore release;
    view.setSource("old-1", [&] {
        release.acquire();
        return png(50, 50, Qt::red);
    });
    EXPECT_EQ(view.state(), ItemImageView::State::loading);
    view.setSource("new-2", [] { return png(50, 50, Qt::green); });
    release.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.state() == ItemImageView::State::loaded; }, scaled(5000)));
    QTest::qWait(50);
    EXPECT_EQ(view.key(), "new-2");
    EXPECT_EQ(view.image().pixelColor(1, 1), QColor(Qt::green));

    // The same key again does not reload.
    int loads = 0;
    view.setSource("new-2", [&] {
        ++loads;
        return png(50, 50, Qt::blue);
    });
    QTest::qWait(20);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(view.state(), ItemImageView::State::loaded);

    view.setSource("broken-3", [] { return QByteArray("x"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.state() == ItemImageView::State::failed; }, scaled(5000)));
    EXPECT_EQ(view.error(), "이미지를 읽을 수 없습니다. 다시 캡처해 주세요.");
}

// While loading, a progress indicator turns above "이미지 준비 중" (and stops
// once the view is hidden); a failure shows a picture symbol with a red
// exclamation badge above the error's text.
TEST(ItemImageView, ShowsAProgressIndicatorWhileLoadingAndASymbolOnFailure) {
    PreviewImageCache cache;
    ItemImageView view(cache, 200);
    view.resize(260, 160);
    QSemaphore release;
    view.setSource("slow-1", [&] {
        release.acquire();
        return QByteArray("x");
    });
    view.show();
    EXPECT_TRUE(view.spinnerTurning());
    const auto symbolArea = [&] {
        // The band above the text's line, where the symbol is drawn.
        return view.grab().toImage().copy(0, 0, view.width(), view.height() / 2 - 2);
    };
    const QImage first = symbolArea();
    EXPECT_TRUE(QTest::qWaitFor([&] { return symbolArea() != first; }, scaled(5000))) << "the indicator does not turn";
    view.hide();
    EXPECT_FALSE(view.spinnerTurning());
    view.show();
    release.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.state() == ItemImageView::State::failed; }, scaled(5000)));
    EXPECT_FALSE(view.spinnerTurning());
    const QImage failed = view.grab().toImage();
    int badge = 0;
    for (int y = 0; y < failed.height(); ++y)
        for (int x = 0; x < failed.width(); ++x) {
            const QColor c = failed.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110) ++badge;
        }
    EXPECT_GT(badge, 20) << "no exclamation badge";
}

// A view closed while its image still loads (the sidebar hidden, the
// application quitting): the load's end finds no view and does nothing.
// "이미지 크게 보기": a small capture is shown at its own size, never blown
// up to a blur; a large one is fitted to the view.
TEST(ItemImageView, ShowsAnImageAtMostAtItsOwnSize) {
    PreviewImageCache cache;
    struct Case {
        QSize image;
        QSizeF shown;
    };
    for (const Case& c : {Case{{120, 60}, {120, 60}}, Case{{1200, 600}, {640, 320}}}) {
        ItemImageView view(cache, 640);
        view.resize(640, 480);
        view.setSource(QStringLiteral("size-%1").arg(c.image.width()), [&] { return png(c.image.width(), c.image.height(), Qt::blue); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.state() == ItemImageView::State::loaded; }, scaled(5000)));
        EXPECT_EQ(view.imageRect().size(), c.shown) << c.image.width();
        EXPECT_EQ(view.imageRect().center(), QRectF(view.rect()).center());
    }
}

TEST(ItemImageView, AViewGoneBeforeItsLoadEndsIsLeftAlone) {
    PreviewImageCache cache;
    QSemaphore release;
    auto view = std::make_unique<ItemImageView>(cache, 80);
    view->setSource("slow-1", [&] {
        release.acquire();
        return png(50, 50, Qt::red);
    });
    view.reset();
    release.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.cached("slow-1", 80, 1.0).has_value(); }, scaled(5000)));
}

// Each owner goes while its load waits in the pool; the load then ends and
// must touch nothing of it. A caller of the cache still gets the image.
TEST(PreviewLoads, AnOwnerGoneBeforeItsLoadEndsIsLeftAlone) {
    modeltest::Fixture f;
    std::unique_ptr<NotebookModel> model = f.open();
    PreviewImageCache shared;
    QStandardItemModel rows;
    auto* row = new QStandardItem;
    row->setData("item-1", SidebarItemListModel::ItemIDRole);
    row->setData(1, SidebarItemListModel::RevisionRole);
    row->setData(true, SidebarItemListModel::HasImageRole);
    rows.appendRow(row);

    struct Case {
        const char* name;
        // Starts a load owned by the returned object.
        std::function<std::unique_ptr<QObject>()> start;
    };
    QFuture<PreviewImageCache::Result> fromGoneCache;
    const std::vector<Case> cases = {
        {"cache",
         [&] {
             auto cache = std::make_unique<PreviewImageCache>();
             fromGoneCache = cache->image("item-1", 36, 1.0, [] { return png(80, 72, Qt::red); });
             return cache;
         }},
        {"sidebar row",
         [&] {
             auto delegate = std::make_unique<SidebarItemDelegate>(*model, shared);
             QPicture canvas;  // raster painting would itself wait for the held pool
             QPainter painter(&canvas);
             QStyleOptionViewItem option;
             option.rect = QRect(0, 0, 300, SidebarItemDelegate::kRowHeight);
             delegate->paint(&painter, option, rows.index(0, 0));
             return delegate;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glimmerpad::testing::PoolGate gate;
        std::unique_ptr<QObject> owner = c.start();
        owner.reset();
        gate.drain();
    }
    ASSERT_TRUE(fromGoneCache.isFinished());
    EXPECT_EQ(fromGoneCache.result().image.height(), 36);
}
