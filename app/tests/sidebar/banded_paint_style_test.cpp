// Scroll bars and tool bars drawn in tiles look exactly as the base style
// draws them, for sizes that end in a partial tile too; a rounded menu button
// is drawn without waiting for Qt's shared pool.
#include "views/common/banded_paint_style.h"
#include "views/common/banded_push_button.h"
#include "views/common/menu_tool_button.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>
#include <memory>

using namespace glimmerpad;

namespace {

QImage rendered(QWidget& widget, QStyle* style) {
    widget.setStyle(style);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// The largest difference of one channel between the two images.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

}  // namespace

TEST(BandedPaintStyle, DrawsWhatTheBaseStyleDraws) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const auto scrollBar = [](int height) {
        return [height] {
            auto bar = std::make_unique<QScrollBar>(Qt::Vertical);
            bar->setRange(0, 1000);
            bar->setPageStep(180);
            bar->setValue(420);
            bar->resize(16, height);
            return std::unique_ptr<QWidget>(std::move(bar));
        };
    };
    const auto toolBar = [](Qt::Orientation orientation, QSize size) {
        return [orientation, size] {
            auto bar = std::make_unique<QToolBar>();
            bar->setOrientation(orientation);
            for (const char* text : {"가", "나", "다", "라", "마", "바"}) bar->addAction(QString::fromUtf8(text));
            bar->resize(size);
            return std::unique_ptr<QWidget>(std::move(bar));
        };
    };
    const std::vector<Case> cases = {
        {"a scroll bar of the note editor's height", scrollBar(214)},
        {"a list's scroll bar", scrollBar(700)},
        {"a vertical tool bar", toolBar(Qt::Vertical, {40, 300})},
        {"a window-wide tool bar", toolBar(Qt::Horizontal, {1000, 40})},
    };
    const QString baseName = QApplication::style()->name();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QStyle> base(QStyleFactory::create(baseName));
        BandedPaintStyle banded;
        std::unique_ptr<QWidget> widget = c.make();
        const QImage expected = rendered(*widget, base.get());
        const QImage drawn = rendered(*widget, &banded);
        widget->setStyle(nullptr);
        ASSERT_EQ(drawn.size(), expected.size());
        // Not a blank: the scroll bar's slider or the tool bar's buttons show.
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::white);
        EXPECT_GT(largestDifference(expected, blank), 0);
        EXPECT_LE(largestDifference(drawn, expected), 1);
    }
}

namespace {

// Whether `paint` waited for a thread of Qt's shared pool: every thread of
// the pool is held meanwhile, so a piece handed to it would wait until a
// watchdog lets them go.
bool waitsForQtsPool(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore held;
    QSemaphore started;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            started.release();
            held.acquire();
        });
    }
    started.acquire(threads);
    QSemaphore painted;
    std::atomic<bool> waited = false;
    std::thread watchdog([&] {
        if (!painted.tryAcquire(1, 3000)) {
            waited = true;
            held.release(threads);
        }
    });
    paint();
    painted.release();
    watchdog.join();
    if (!waited) held.release(threads);
    pool->waitForDone();
    return waited;
}

// `banded` is drawn without waiting for Qt's pool, and exactly as `plain`
// (the same button drawn the usual way).
::testing::AssertionResult drawnAsPlainWithoutQtsPool(QWidget& banded, QWidget& plain) {
    QImage drawn(banded.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::white);
    const bool waited = waitsForQtsPool([&] { banded.render(&drawn); });
    QImage expected(plain.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    plain.render(&expected);
    const int difference = largestDifference(drawn, expected);
    if (!waited && difference == 0) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (waited) failure << "waited for Qt's pool; ";
    if (difference != 0) failure << "differs from the plain one by up to " << difference;
    return failure;
}

}  // namespace

// The sidebar's project picker: a menu button whose style sheet gives it a
// translucent, fully rounded frame. Each row of its antialiased corners holds
// many spans; drawn whole, the painter splits them over Qt's pool.
TEST(BandedPaintStyle, ARoundedMenuButtonIsDrawnWithoutQtsPool) {
    const QString sheet = QStringLiteral(
        "QToolButton { padding: 0 12px; border-radius: 16px; background: rgba(127,127,127,0.12); border: none; }"
        " QToolButton::menu-indicator { subcontrol-position: right center; }");
    QMenu menu;
    for (const int height : {32, 44}) {
        SCOPED_TRACE(height);
        MenuToolButton banded;
        QToolButton plain;
        for (QToolButton* button : {static_cast<QToolButton*>(&banded), &plain}) {
            button->setText(QStringLiteral("기본 프로젝트"));
            button->setMenu(&menu);
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet(sheet);
            button->resize(220, height);
        }
        EXPECT_TRUE(drawnAsPlainWithoutQtsPool(banded, plain));
    }
}

// The sidebar's output button and the guide's main buttons: push buttons with
// a rounded style sheet.
TEST(BandedPaintStyle, ARoundedPushButtonIsDrawnWithoutQtsPool) {
    const QString sheet = QStringLiteral(
        "QPushButton { background: rgba(127,127,127,0.10); border: none; border-radius: 11px; }");
    for (const int height : {40, 44}) {
        SCOPED_TRACE(height);
        BandedPushButton banded(QStringLiteral("전달"));
        QPushButton plain(QStringLiteral("전달"));
        for (QPushButton* button : {static_cast<QPushButton*>(&banded), &plain}) {
            button->setStyleSheet(sheet);
            button->resize(180, height);
        }
        EXPECT_TRUE(drawnAsPlainWithoutQtsPool(banded, plain));
    }
}
