#include "annotation/annotation_error.h"
#include "annotation/annotation_renderer.h"
#include "storage/image_storage_error.h"
#include "scene_builders.h"
#include "test_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace quillstone;
using namespace quillstone::testing;

namespace {

// A busy opaque picture: a checkerboard of 8-pixel cells in two blues over a
// horizontal grey ramp, so blurs, pixelations and covered marks show.
QImage patterned(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool cell = ((x / 8) + (y / 8)) % 2 == 0;
            const int ramp = 80 + (x * 150) / std::max(1, width - 1);
            image.setPixel(x, y, cell ? qRgb(ramp, ramp, 255) : qRgb(20, 40, ramp));
        }
    }
    return image;
}

QImage plain(int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

bool near(QRgb actual, QRgb expected, int tolerance = 2) { return channelDistance(actual, expected) <= tolerance; }

bool isWhite(QRgb c) { return near(c, qRgb(255, 255, 255), 3); }

const AnnotationColor kRed{1, 0, 0};
const AnnotationColor kGreen{0, 1, 0};

// Bounding box of pixels matching a predicate inside a region.
QRect extentOf(const QImage& image, const QRect& region, const std::function<bool(QRgb)>& match) {
    QRect found;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (match(image.pixel(x, y))) found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

}  // namespace

TEST(AnnotationRenderer, BlankSceneIsTheOriginalOnWhite) {
    QImage original(40, 30, QImage::Format_ARGB32);
    original.fill(qRgba(10, 200, 30, 255));
    original.setPixel(5, 5, qRgba(0, 0, 0, 0));        // fully transparent
    original.setPixel(6, 5, qRgba(0, 0, 255, 128));    // half transparent blue
    const QImage out = AnnotationRenderer::image(original, AnnotationScene(40, 30));
    ASSERT_EQ(out.size(), QSize(40, 30));
    EXPECT_FALSE(out.hasAlphaChannel() && out.pixel(0, 0) >> 24 != 255);
    EXPECT_EQ(out.pixel(0, 0), qRgb(10, 200, 30));
    EXPECT_EQ(out.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_TRUE(near(out.pixel(6, 5), qRgb(127, 127, 255), 2));
    EXPECT_EQ(out.dotsPerMeterX(), 2835);  // 72 dpi
}

TEST(AnnotationRenderer, CropReturnsTheIntegralOutputRectangle) {
    const QImage original = patterned(100, 80);
    AnnotationScene scene(100, 80, AnnotationRect{10.2, 10.7, 20.5, 20.1});
    const QImage out = AnnotationRenderer::image(original, scene);
    ASSERT_EQ(out.size(), QSize(21, 21));
    for (const QPoint p : {QPoint(0, 0), QPoint(20, 20), QPoint(7, 13)})
        EXPECT_EQ(out.pixel(p), original.pixel(p + QPoint(10, 10))) << p.x() << "," << p.y();
}

TEST(AnnotationRenderer, RedactionIsExactOpaqueBlackOverEverythingDrawnBefore) {
    const QImage original = patterned(60, 60);
    AnnotationScene scene(60, 60);
    // The redaction comes first in the list, yet covers the marks after it.
    scene.objects.push_back(boxMark(AnnotationTool::redact, {10.5, 10.5, 5, 5}));
    scene.objects.push_back(boxMark(AnnotationTool::highlight, {5, 5, 20, 20}, AnnotationColor::yellow()));
    AnnotationObject text = boxMark(AnnotationTool::text, {8, 8, 40, 40}, kRed, 4);
    text.text = QStringLiteral("■■■■ 가나다");
    scene.objects.push_back(text);
    scene.objects.push_back(pathMark(AnnotationTool::arrow, {{0, 13}, {40, 13}}, kGreen, 6));
    const QImage out = AnnotationRenderer::image(original, scene);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 10 && x <= 15 && y >= 10 && y <= 15;
            if (inside) {
                ASSERT_EQ(out.pixel(x, y), 0xff000000u) << x << "," << y;
            } else if ((x == 9 || x == 16) && y >= 10 && y <= 15) {
                EXPECT_NE(out.pixel(x, y), 0xff000000u) << "no black beyond the box at " << x << "," << y;
            }
        }
    }
}

TEST(AnnotationRenderer, PrivacyEffectsReadTheOriginalPixels) {
    const QImage original = patterned(200, 100);
    const AnnotationRect boxA{20, 20, 80, 60};
    const AnnotationRect boxB{60, 30, 80, 60};

    AnnotationScene scene(200, 100);
    // An arrow across box A, drawn before the blur: hidden inside the box.
    scene.objects.push_back(pathMark(AnnotationTool::arrow, {{0, 50}, {190, 50}}, kRed, 4));
    scene.objects.push_back(boxMark(AnnotationTool::blur, boxA));
    scene.objects.push_back(boxMark(AnnotationTool::blur, boxB));
    // A pen stroke after the blurs stays visible over them.
    scene.objects.push_back(pathMark(AnnotationTool::pen, {{30, 70}, {130, 70}}, kGreen, 4));
    const QImage out = AnnotationRenderer::image(original, scene);

    // The same boxes alone, each over the untouched original.
    AnnotationScene onlyA(200, 100, std::nullopt, {boxMark(AnnotationTool::blur, boxA)});
    AnnotationScene onlyB(200, 100, std::nullopt, {boxMark(AnnotationTool::blur, boxB)});
    const QImage blurA = AnnotationRenderer::image(original, onlyA);
    const QImage blurB = AnnotationRenderer::image(original, onlyB);

    // Inside A only, the arrow is gone: exactly the blur of the original.
    EXPECT_EQ(out.pixel(40, 50), blurA.pixel(40, 50));
    EXPECT_EQ(out.pixel(50, 30), blurA.pixel(50, 30));
    // Where the boxes overlap the later box shows the original blurred once,
    // not the first blur blurred again.
    EXPECT_EQ(out.pixel(80, 50), blurB.pixel(80, 50));
    EXPECT_EQ(out.pixel(95, 35), blurB.pixel(95, 35));
    // The blur did smooth the checkerboard there.
    EXPECT_GT(channelDistance(blurB.pixel(80, 50), original.pixel(80, 50)), 20);
    // The arrow is still drawn outside the boxes; the pen over them.
    EXPECT_TRUE(near(out.pixel(10, 50), qRgb(255, 0, 0), 0));
    EXPECT_TRUE(near(out.pixel(180, 50), qRgb(255, 0, 0), 0));
    EXPECT_TRUE(near(out.pixel(80, 70), qRgb(0, 255, 0), 0));

    // A pixelation hides the arrow drawn before it just the same.
    AnnotationScene pixelScene(200, 100);
    pixelScene.objects.push_back(pathMark(AnnotationTool::arrow, {{0, 50}, {190, 50}}, kRed, 4));
    pixelScene.objects.push_back(boxMark(AnnotationTool::pixelate, boxA));
    const QImage pixel = AnnotationRenderer::image(original, pixelScene);
    AnnotationScene pixelAlone(200, 100, std::nullopt, {boxMark(AnnotationTool::pixelate, boxA)});
    const QImage pixelReference = AnnotationRenderer::image(original, pixelAlone);
    for (int x = 20; x < 100; x += 7) EXPECT_EQ(pixel.pixel(x, 50), pixelReference.pixel(x, 50)) << x;
}

TEST(AnnotationRenderer, BlurAtTheImageEdgeHasNoFringe) {
    const QImage original = plain(120, 80, qRgb(200, 120, 40));
    AnnotationScene scene(120, 80, std::nullopt,
                          {boxMark(AnnotationTool::blur, {0, 0, 120, 30}, kRed, 20),
                           boxMark(AnnotationTool::pixelate, {0, 50, 120, 30}, kRed, 20)});
    const QImage out = AnnotationRenderer::image(original, scene);
    for (const QPoint p : {QPoint(0, 0), QPoint(119, 0), QPoint(60, 0), QPoint(0, 29), QPoint(119, 79), QPoint(0, 79)})
        EXPECT_TRUE(near(out.pixel(p), qRgb(200, 120, 40), 1)) << p.x() << "," << p.y();
}

TEST(AnnotationRenderer, PixelationMakesUniformCells) {
    const QImage original = patterned(300, 300);
    // Line width 4 gives 12-pixel cells centred on (150, 150) counted from the
    // bottom, so in this 300-pixel-tall image one cell covers 144 to 155.
    AnnotationScene scene(300, 300, std::nullopt, {boxMark(AnnotationTool::pixelate, {100, 100, 100, 100}, kRed, 4)});
    const QImage out = AnnotationRenderer::image(original, scene);
    const QRgb cell = out.pixel(144, 144);
    for (int y = 144; y < 156; ++y) {
        for (int x = 144; x < 156; ++x) ASSERT_EQ(out.pixel(x, y), cell) << x << "," << y;
    }
    EXPECT_NE(out.pixel(143, 150), cell);
    EXPECT_NE(out.pixel(150, 143), cell);
}

TEST(AnnotationRenderer, ArrowHeadsPointAlongTheShaft) {
    const QImage original = plain(100, 100, qRgb(255, 255, 255));
    auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 120; };
    {
        // Line width 2: wings 12 long at 30° either side, ending near (69.6, 44) and (69.6, 56).
        AnnotationScene scene(100, 100, std::nullopt, {pathMark(AnnotationTool::arrow, {{20, 50}, {80, 50}}, kRed, 2)});
        const QImage out = AnnotationRenderer::image(original, scene);
        EXPECT_TRUE(red(out.pixel(70, 44)));
        EXPECT_TRUE(red(out.pixel(70, 56)));
        EXPECT_TRUE(red(out.pixel(75, 47)));
        EXPECT_TRUE(isWhite(out.pixel(70, 40)));
        EXPECT_TRUE(isWhite(out.pixel(86, 50)));  // the head ends at the tip
        EXPECT_TRUE(isWhite(out.pixel(20, 44)));  // no head at the tail
        const QRect ink = extentOf(out, out.rect(), red);
        EXPECT_NEAR(ink.top(), 43, 1);
        EXPECT_NEAR(ink.bottom(), 57, 1);
    }
    {
        // Line width 8: wings max(3.5 × 8, 12) = 28 long; a tip pointing up.
        AnnotationScene scene(100, 100, std::nullopt, {pathMark(AnnotationTool::arrow, {{50, 95}, {50, 40}}, kRed, 8)});
        const QImage out = AnnotationRenderer::image(original, scene);
        // Wing ends at (50 ± 14, 40 + 24.2).
        EXPECT_TRUE(red(out.pixel(37, 63)));
        EXPECT_TRUE(red(out.pixel(63, 63)));
        EXPECT_TRUE(isWhite(out.pixel(30, 70)));
    }
    {
        // Coincident points: the angle is 0, so the wings open towards smaller x.
        AnnotationScene scene(100, 100, std::nullopt, {pathMark(AnnotationTool::arrow, {{50, 50}, {50, 50}}, kRed, 2)});
        const QImage out = AnnotationRenderer::image(original, scene);
        EXPECT_TRUE(red(out.pixel(41, 45)));
        EXPECT_TRUE(red(out.pixel(41, 55)));
        EXPECT_TRUE(isWhite(out.pixel(59, 45)));
        EXPECT_TRUE(isWhite(out.pixel(59, 55)));
    }
}

TEST(AnnotationRenderer, NumberBadgeDigitsAreCentredByTheirInk) {
    const QImage original = plain(100, 60, qRgb(255, 255, 255));
    AnnotationObject badge = boxMark(AnnotationTool::number, {30, 20, 40, 20}, {0, 0, 1}, 4);
    badge.number = 7;
    const QImage out = AnnotationRenderer::image(original, AnnotationScene(100, 60, std::nullopt, {badge}));
    // The disc: blue inside the box, white outside it.
    EXPECT_TRUE(near(out.pixel(35, 30), qRgb(0, 0, 255), 2));
    EXPECT_TRUE(isWhite(out.pixel(28, 30)));
    EXPECT_TRUE(isWhite(out.pixel(31, 21)));
    // The white digit: 11 pixels tall (0.55 × 20), its ink centred on (50, 30).
    auto whiteInk = [](QRgb c) { return qRed(c) > 128 && qBlue(c) > 200; };
    const QRect ink = extentOf(out, QRect(42, 22, 17, 17), whiteInk);  // inside the disc
    ASSERT_TRUE(ink.isValid());
    EXPECT_NEAR(ink.height(), 8, 1.5);  // the cap height of an 11-pixel face
    EXPECT_NEAR(ink.center().x() + 0.5, 50, 1);
    EXPECT_NEAR(ink.center().y() + 0.5, 30, 1);
}

TEST(AnnotationRenderer, TextStartsAtTheTopAndStaysInsideItsBox) {
    const QImage original = plain(200, 100, qRgb(255, 255, 255));
    auto ink = [](QRgb c) { return !near(c, qRgb(255, 255, 255), 40); };
    {
        // Line width 2 gives 12-pixel text; a box one and a half lines tall
        // shows only the first line.
        AnnotationObject text = boxMark(AnnotationTool::text, {20, 10, 120, 21}, {0, 0, 0}, 2);
        text.text = QStringLiteral("HHHH HHHH HHHH HHHH HHHH HHHH HHHH HHHH 한글");
        const QImage out = AnnotationRenderer::image(original, AnnotationScene(200, 100, std::nullopt, {text}));
        const QRect found = extentOf(out, out.rect(), ink);
        ASSERT_TRUE(found.isValid());
        EXPECT_GE(found.left(), 20);
        EXPECT_LE(found.right(), 139);
        EXPECT_GE(found.top(), 10);
        EXPECT_LE(found.top(), 15);      // the first line starts at the top
        EXPECT_LE(found.bottom(), 24);   // the second line does not fit and is not drawn
    }
    {
        // Line width 8 gives 32-pixel text: a 30-pixel box holds no whole
        // line, so nothing is drawn; a 60-pixel box holds one line of tall
        // glyphs, wrapped at the box width.
        AnnotationObject text = boxMark(AnnotationTool::text, {10, 10, 60, 30}, {0, 0, 0}, 8);
        text.text = QStringLiteral("WWWWWWWWWWWWWWWW");
        QImage out = AnnotationRenderer::image(original, AnnotationScene(200, 100, std::nullopt, {text}));
        EXPECT_FALSE(extentOf(out, out.rect(), ink).isValid());
        text.rect = AnnotationRect{10, 10, 60, 60};
        out = AnnotationRenderer::image(original, AnnotationScene(200, 100, std::nullopt, {text}));
        const QRect found = extentOf(out, out.rect(), ink);
        ASSERT_TRUE(found.isValid());
        EXPECT_GE(found.left(), 10);
        EXPECT_LE(found.right(), 69);
        EXPECT_GE(found.top(), 10);
        EXPECT_LE(found.bottom(), 69);
        EXPECT_GT(found.height(), 20);  // 32-pixel glyphs, not 12
    }
}

TEST(AnnotationRenderer, SizeAndSceneErrors) {
    const QImage original = patterned(30, 20);
    const AnnotationScene scene(30, 20);

    auto storageCode = [](auto&& call) {
        try {
            call();
        } catch (const ImageStorageError& e) {
            return e.code() == ImageStorageError::Code::invalidImage;
        }
        return false;
    };
    auto annotationCode = [](auto&& call) -> std::optional<AnnotationError::Code> {
        try {
            call();
        } catch (const AnnotationError& e) {
            return e.code();
        }
        return std::nullopt;
    };

    // A JPEG of the scene's size is accepted and comes back as PNG.
    const QByteArray png = AnnotationRenderer::png(encodeImage(original, "JPG"), scene);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage back = QImage::fromData(png);
    EXPECT_EQ(back.size(), QSize(30, 20));
    EXPECT_FALSE(back.hasAlphaChannel());

    EXPECT_TRUE(storageCode([&] { AnnotationRenderer::png(encodeImage(patterned(31, 20), "PNG"), scene); }));
    EXPECT_TRUE(storageCode([&] { AnnotationRenderer::png(QByteArray("not an image"), scene); }));
    EXPECT_TRUE(storageCode([&] {
        QByteArray huge = encodeImage(original, "PNG");
        huge.resize(AnnotationRenderer::kMaxInputBytes + 1);
        AnnotationRenderer::png(huge, scene);
    }));
    EXPECT_EQ(annotationCode([&] { AnnotationRenderer::image(patterned(30, 21), scene); }),
              AnnotationError::Code::imageMismatch);

    // An invalid scene is refused before the bytes are looked at.
    AnnotationScene version2 = scene;
    version2.schemaVersion = 2;
    EXPECT_EQ(annotationCode([&] { AnnotationRenderer::png(QByteArray("not an image"), version2); }),
              AnnotationError::Code::invalidScene);
    EXPECT_EQ(annotationCode([&] { AnnotationRenderer::image(original, version2); }), AnnotationError::Code::invalidScene);
}

// ---- Reference pictures, one per tool ----
//
// Each is compared with a small per-channel tolerance; a failing comparison
// writes the actual picture next to the expected one as "<name>.actual.png".
// Set GLIMMERPAD_UPDATE_REFERENCES=1 to write missing or changed references.

namespace {

AnnotationScene referenceScene(AnnotationTool tool) {
    AnnotationScene scene(160, 120);
    switch (tool) {
    case AnnotationTool::arrow:
        scene.objects.push_back(pathMark(tool, {{20, 100}, {130, 25}}, AnnotationColor::accent(), 4));
        scene.objects.push_back(pathMark(tool, {{140, 100}, {60, 100}}, AnnotationColor::yellow(), 2));
        break;
    case AnnotationTool::pen:
        scene.objects.push_back(pathMark(tool, {{15, 60}, {40, 20}, {70, 90}, {100, 30}, {140, 70}, {145, 110}},
                                         AnnotationColor::accent(), 5));
        break;
    case AnnotationTool::rectangle:
    case AnnotationTool::ellipse:
        scene.objects.push_back(boxMark(tool, {20.5, 15.5, 120, 90}, AnnotationColor::accent(), 6));
        scene.objects.push_back(boxMark(tool, {60, 40, -30, -20}, AnnotationColor::yellow(), 2));
        break;
    case AnnotationTool::highlight:
        scene.objects.push_back(boxMark(tool, {10, 30, 140, 30}, AnnotationColor::yellow(), 4));
        scene.objects.push_back(boxMark(tool, {40, 50, 40, 60}, AnnotationColor::accent(), 4));
        break;
    case AnnotationTool::text: {
        AnnotationObject text = boxMark(tool, {10, 10, 140, 50}, AnnotationColor::accent(), 3);
        text.text = QStringLiteral("Glimmer 메모 text wraps at the box and is cut at its bottom edge 끝까지");
        scene.objects.push_back(text);
        break;
    }
    case AnnotationTool::number: {
        int n = 1;
        for (const AnnotationRect& r : {AnnotationRect{10, 10, 30, 30}, AnnotationRect{60, 20, 40, 20},
                                        AnnotationRect{110, 60, 40, 50}}) {
            AnnotationObject badge = boxMark(tool, r, AnnotationColor::accent(), 4);
            badge.number = n == 3 ? 128 : n;
            ++n;
            scene.objects.push_back(badge);
        }
        break;
    }
    case AnnotationTool::redact:
    case AnnotationTool::blur:
    case AnnotationTool::pixelate:
        scene.objects.push_back(pathMark(AnnotationTool::arrow, {{5, 60}, {155, 60}}, AnnotationColor::accent(), 4));
        scene.objects.push_back(boxMark(tool, {30.5, 20.5, 100, 70}, AnnotationColor::accent(), 4));
        scene.objects.push_back(pathMark(AnnotationTool::pen, {{5, 80}, {155, 80}}, AnnotationColor::yellow(), 3));
        break;
    }
    return scene;
}

}  // namespace

TEST(AnnotationRenderer, ReferencePicturePerTool) {
    const QString folder = QStringLiteral(QUILLSTONE_TEST_DATA);
    const bool update = qEnvironmentVariableIntValue("GLIMMERPAD_UPDATE_REFERENCES") == 1;
    const QImage original = patterned(160, 120);
    constexpr int kTolerance = 6;      // per channel
    constexpr int kAllowedOutliers = 12;  // glyph rasterisation may differ at a few edge pixels
    for (AnnotationTool tool : kAllAnnotationTools) {
        const QString name = annotationToolStoredValue(tool);
        const QString expectedPath = folder + u'/' + name + QStringLiteral(".png");
        const QString actualPath = folder + u'/' + name + QStringLiteral(".actual.png");
        const QImage actual = AnnotationRenderer::image(original, referenceScene(tool)).convertToFormat(QImage::Format_RGB32);
        QImage expected(expectedPath);
        if (update && expected.isNull()) {
            QDir().mkpath(folder);
            ASSERT_TRUE(actual.save(expectedPath)) << expectedPath.toStdString();
            continue;
        }
        ASSERT_FALSE(expected.isNull()) << "missing reference " << expectedPath.toStdString();
        expected = expected.convertToFormat(QImage::Format_RGB32);
        int outliers = expected.size() == actual.size() ? 0 : INT_MAX;
        for (int y = 0; outliers != INT_MAX && y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                if (channelDistance(actual.pixel(x, y), expected.pixel(x, y)) > kTolerance) ++outliers;
            }
        }
        if (outliers > kAllowedOutliers) {
            actual.save(actualPath);
            if (update) actual.save(expectedPath);
            ADD_FAILURE() << name.toStdString() << ": " << outliers << " pixels differ; see " << actualPath.toStdString();
        } else {
            QFile::remove(actualPath);
        }
    }
}

TEST(AnnotationRenderer, BlurStrengthFollowsTheLineWidth) {
    // A black-to-white step at x = 100, blurred over the whole image: a
    // Gaussian of deviation s gives 255·Φ(d/s) at d pixels from the step.
    QImage step(200, 40, QImage::Format_RGB32);
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 40; ++y) step.setPixel(x, y, x < 100 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    struct Case {
        double lineWidth;
        double deviation;  // max(3 × line width, 10)
    };
    for (const Case& c : {Case{1, 10}, Case{2, 10}, Case{8, 24}}) {
        AnnotationScene scene(200, 40, std::nullopt, {boxMark(AnnotationTool::blur, {0, 0, 200, 40}, kRed, c.lineWidth)});
        const QImage out = AnnotationRenderer::image(step, scene);
        // Pixel centres at 100.5 + d: Φ(0.5/s), Φ(1), Φ(2) and mirrored.
        const int d = static_cast<int>(c.deviation);
        EXPECT_NEAR(qRed(out.pixel(100 + d, 20)), 255 * 0.8413, 8) << c.lineWidth;
        EXPECT_NEAR(qRed(out.pixel(99 - d, 20)), 255 * 0.1587, 8) << c.lineWidth;
        EXPECT_NEAR(qRed(out.pixel(100 + 2 * d, 20)), 255 * 0.9772, 6) << c.lineWidth;
    }
}

TEST(AnnotationRenderer, PenStrokeOfOnePlaceLeavesARoundDot) {
    // A click with the pen gives two equal points; the round caps of a
    // zero-length stroke make a dot of the line width.
    const QImage original = plain(60, 60, qRgb(255, 255, 255));
    auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 120; };
    AnnotationScene scene(60, 60, std::nullopt, {pathMark(AnnotationTool::pen, {{30, 30}, {30, 30}, {30, 30}}, kRed, 10)});
    const QImage out = AnnotationRenderer::image(original, scene);
    const QRect ink = extentOf(out, out.rect(), red);
    ASSERT_TRUE(ink.isValid());
    EXPECT_NEAR(ink.width(), 10, 1.5);
    EXPECT_NEAR(ink.height(), 10, 1.5);
    EXPECT_NEAR(ink.center().x() + 0.5, 30, 1);
    EXPECT_NEAR(ink.center().y() + 0.5, 30, 1);
    // Round, not square: the corners of the dot's box stay white.
    EXPECT_TRUE(isWhite(out.pixel(ink.topLeft())));
    EXPECT_TRUE(isWhite(out.pixel(ink.bottomRight())));
}

TEST(AnnotationRenderer, LineBreaksInATextStartNewLines) {
    const QImage original = plain(200, 120, qRgb(255, 255, 255));
    auto ink = [](QRgb c) { return !near(c, qRgb(255, 255, 255), 40); };
    auto inkBands = [&](const QImage& image) {
        int bands = 0;
        bool previous = false;
        for (int y = 0; y < image.height(); ++y) {
            bool any = false;
            for (int x = 0; x < image.width() && !any; ++x) any = ink(image.pixel(x, y));
            bands += any && !previous;
            previous = any;
        }
        return bands;
    };
    AnnotationObject single = boxMark(AnnotationTool::text, {10, 10, 180, 100}, {0, 0, 0}, 2);
    single.text = QStringLiteral("HH");
    const QRect one = extentOf(AnnotationRenderer::image(original, AnnotationScene(200, 120, std::nullopt, {single})),
                               original.rect(), ink);
    for (const QString& text : {QStringLiteral("HH\nHH\nHH"), QStringLiteral("HH\r\nHH\rHH"),
                                QStringLiteral("HH\u2029HH\u2028HH")}) {
        AnnotationObject mark = single;
        mark.text = text;
        const QImage out = AnnotationRenderer::image(original, AnnotationScene(200, 120, std::nullopt, {mark}));
        EXPECT_EQ(inkBands(out), 3) << text.toStdString();
        EXPECT_NEAR(extentOf(out, out.rect(), ink).width(), one.width(), 1) << text.toStdString();
    }
}

// A box as wide as the measured widest line and as high as the measured
// text draws the text exactly as a box with room to spare does; a pixel less
// wide wraps a line, a pixel less high leaves a line out.
TEST(AnnotationRenderer, MeasuredTextBoxHoldsTheTextWhole) {
    const QImage original = plain(400, 300, qRgb(255, 255, 255));
    const struct {
        const char* text;
        double lineWidth;
    } cases[] = {{"MAGNOLIA", 4}, {"HH\nHHHH HH\nH", 2}, {"확인 필요", 4}, {"Wj 목련", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AnnotationObject mark = boxMark(AnnotationTool::text, {20, 20, 360, 260}, {0, 0, 0}, c.lineWidth);
        mark.text = QString::fromUtf8(c.text);
        const QImage roomy = AnnotationRenderer::image(original, AnnotationScene(400, 300, std::nullopt, {mark}));
        const double width = std::ceil(AnnotationRenderer::textWidth(mark));
        mark.rect = AnnotationRect{20, 20, width, 260};
        const double height = std::ceil(AnnotationRenderer::textHeight(mark));
        mark.rect = AnnotationRect{20, 20, width, height};
        EXPECT_TRUE(AnnotationRenderer::textFitsWhole(mark));
        EXPECT_EQ(AnnotationRenderer::image(original, AnnotationScene(400, 300, std::nullopt, {mark})), roomy);

        AnnotationObject lower = mark;
        lower.rect->height = height - 1;
        EXPECT_FALSE(AnnotationRenderer::textFitsWhole(lower));
        AnnotationObject narrower = mark;
        narrower.rect->width = width - 1;
        narrower.rect->height = 260;
        EXPECT_GT(AnnotationRenderer::textHeight(narrower), height);
    }
}
