// Scroll bars and tool bars drawn in tiles look exactly as the base style
// draws them, for sizes that end in a partial tile too.
#include "views/common/banded_paint_style.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdlib>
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
