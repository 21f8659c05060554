// Annotating: a capture marked up in the editor with an arrow, a Korean text
// typed through ibus-hangul, a redaction and a blur; its PNG saved from the
// library window carries the marks, with exactly opaque black pixels where
// the redaction is; the scene is in the library; a pinned window shows the
// annotated image and goes with Escape.
#include "journey_steps.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <tuple>

namespace {

using namespace e2e;

// The dragged tile as the capture holds it: image coordinates below are its
// own (the pattern's red box starts at 20, 20, its blue box at 240, 20, its
// words run along 180 … 300).
const QSize capturedSize = dragged.size();

// Where the marks go, in image pixels: each a drag from the top-left corner
// to just past the bottom-right one (the arrow points down to the right).
const QRect arrow(QPoint(480, 60), QPoint(699, 149));
const QRect textBox(QPoint(470, 305), QPoint(739, 354));
const QRect redaction(QPoint(60, 50), QPoint(179, 119));  // inside the red box
const QRect blur(QPoint(20, 180), QPoint(339, 299));      // over the first words

// The application's windows the server shows, untitled ones too.
std::vector<ShownWindow> applicationWindows(Journey& journey) { return shownWindows(journey, "--class"); }

// The first pixel, row by row, of this colour in the area.
std::optional<QPoint> firstPixel(Journey& journey, QRect area, QColor colour) {
    area &= QRect(0, 0, 3840, 1080);
    const QImage shown = journey.desktop().grab(area).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (QColor(shown.pixel(x, y)) == colour) return area.topLeft() + QPoint(x, y);
        }
    }
    return std::nullopt;
}

// How many pixels of the area differ between the two images.
int differing(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// Waits until the area has not changed for a second, but for a blinking
// text cursor: typing through the input method has settled.
void settled(Journey& journey, const QRect& area) {
    QImage last = journey.desktop().grab(area);
    QElapsedTimer still;
    still.start();
    waitFor([&] {
        const QImage now = journey.desktop().grab(area);
        if (differing(now, last, now.rect()) > 30) {
            last = now;
            still.restart();
        }
        return still.elapsed() >= scaled(1000);
    });
}

// The marks of the item's saved scene.
QJsonArray savedMarks(Journey& journey, const QString& itemID) {
    const auto rows = journey.query("SELECT sceneJSON FROM annotations WHERE itemID = '" + itemID + "'");
    if (rows.empty()) return {};
    return QJsonDocument::fromJson(rows[0][0].toString().toUtf8()).object().value("objects").toArray();
}

QRectF markRect(const QJsonObject& mark) {
    const QJsonArray rect = mark.value("rect").toArray();
    return {rect[0].toArray()[0].toDouble(), rect[0].toArray()[1].toDouble(), rect[1].toArray()[0].toDouble(),
            rect[1].toArray()[1].toDouble()};
}

TEST(Journey, AnAnnotatedCaptureIsRedactedWhereverItGoes) {
    Journey journey("annotating");
    auto& desktop = journey.desktop();
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const QString itemID = captureByDrag(journey);
    ASSERT_FALSE(itemID.isEmpty());
    const QImage original = screenPattern().copy(dragged.translated(-2400, 0)).convertToFormat(QImage::Format_ARGB32);

    // The library window from the sidebar's menu.
    ASSERT_TRUE(chooseInSidebarMenu(journey, "보관함 열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    const QRect library = journey.window(libraryTitle);
    journey.screenshot("03-library");

    // The capture's row: "이미지 편집" in its header, the "이미지 드래그"
    // handle at its foot. They stay where they are.
    std::optional<QRect> edit, handle;
    ASSERT_TRUE(waitFor([&] {
        if (!edit) edit = journey.locate(library, "이미지 편집");
        if (!handle) handle = journey.locate(library, "이미지 드래그");
        return edit && handle;
    })) << glimmerpad::testing::screenText(desktop.grab(library)).toStdString();
    const QRect header(library.left(), edit->top() - 10, library.width(), edit->height() + 20);

    // "이미지 편집": the editor opens over the window.
    ASSERT_TRUE(journey.click(edit->center()));
    // The editor's sheet over the library window, centred on it.
    ShownWindow editorWindow{};
    ASSERT_TRUE(waitFor([&] {
        for (const ShownWindow& shown : applicationWindows(journey)) {
            if (shown.rect.width() >= 880 && (shown.rect.center() - library.center()).manhattanLength() < 200 &&
                !namesLibrary(shown.title)) {
                editorWindow = shown;
                return true;
            }
        }
        return false;
    })) << [&] {
        std::string all;
        for (const ShownWindow& shown : applicationWindows(journey)) all += shown.title.toStdString() + "\n";
        return all;
    }();
    const QRect editor = editorWindow.rect;
    journey.screenshot("04-editor");

    // The canvas shows the capture at its own size (it fits the editor): the
    // red box's first pixel below the toolbar is the image's (20, 20). The
    // canvas moves when the text tool's row comes and goes.
    QPoint origin;
    // (Not the screen's own pattern showing through a window not yet
    // painted: the canvas lies on the scroll area's plain background.) The
    // image has to stay where it was found for a moment: a window still
    // being placed or laid out would take the drags that follow elsewhere.
    const auto findTheImage = [&] {
        std::optional<QPoint> found;
        QElapsedTimer still;
        ASSERT_TRUE(waitFor([&] {
            const std::optional<QPoint> red = firstPixel(journey, editor.adjusted(0, 60, 0, 0), QColor(200, 30, 30));
            std::optional<QPoint> now;
            if (red) {
                const QPoint at = *red - QPoint(20, 20);
                const QColor margin = desktop.pixel(at + QPoint(-2, 0));
                if (margin != QColor(Qt::white) && desktop.pixel(at + QPoint(-2, 300)) == margin &&
                    desktop.pixel(at + QPoint(0, -2)) == margin)
                    now = at;
            }
            if (now != found) {
                found = now;
                still.restart();
                return false;
            }
            return found && still.elapsed() >= scaled(500);
        }));
        origin = *found;
    };
    const auto onScreen = [&](QPoint image) { return origin + image; };
    findTheImage();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(desktop.pixel(onScreen(QPoint(239, 139))), QColor(Qt::white));
    ASSERT_EQ(desktop.pixel(onScreen(QPoint(240, 20))), QColor(30, 60, 200));

    const auto marks = [&] { return savedMarks(journey, itemID); };
    const QRect toolbar(editor.topLeft(), QSize(editor.width(), 70));
    // A tool is chosen in the toolbar's picker, which shows the current one.
    const auto chooseTool = [&](const QString& current, const QString& wanted) {
        // The picker stands right of its label "도구"; read by its value where
        // the two are read as one.
        const auto openPicker = [&] {
            if (journey.clickText(toolbar, current)) return true;
            const std::optional<QRect> label = journey.locate(toolbar, QStringLiteral("도구"));
            return label && journey.click(QPoint(label->right() + 12 + 75, label->center().y()));
        };
        ASSERT_TRUE(waitFor(openPicker));
        ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
        ASSERT_TRUE(chooseInList(journey, wanted));
        ASSERT_TRUE(waitFor([&] { return popups(journey).empty() && journey.reads(toolbar, wanted); }))
            << popups(journey).size() << " popups open, the toolbar reads: "
            << glimmerpad::testing::screenText(desktop.grab(toolbar)).toStdString();
        findTheImage();
    };

    // The arrow, the editor's first tool: a drag on the canvas.
    ASSERT_TRUE(waitFor([&] { return journey.reads(toolbar, "화살표"); }))
        << glimmerpad::testing::screenText(desktop.grab(toolbar)).toStdString();
    drag(desktop, arrow.translated(origin));
    ASSERT_TRUE(waitFor([&] { return marks().size() == 1; }));
    const QPoint arrowMiddle = arrow.center();
    ASSERT_TRUE(waitFor([&] { return desktop.pixel(onScreen(arrowMiddle)) != QColor(Qt::white); }));

    // A Korean text: the text row, typed through ibus-hangul ("한글" is
    // g k s r m f in Hangul mode), then a drag for its box.
    chooseTool("화살표", "텍스트");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", QString::number(editorWindow.id)}));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(editor, "표시할텍스트"); }));
    // What was typed reads back from the text mark in the library. Should an
    // earlier journey have left the input method in Hangul mode, the toggle
    // turns it off and Latin letters come out: a person sees them on the
    // image, undoes the mark with Ctrl+Z, clears the row and types again in
    // the mode the input method is in now.
    const QRect textRow(editor.topLeft() + QPoint(0, 50), QSize(editor.width(), 100));
    QStringList keys{"shift+space", "g", "k", "s", "r", "m", "f", "shift+space"};
    QString typed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const QString& key : keys) ASSERT_TRUE(xdotool({"key", "--delay", "40", key}));
        settled(journey, textRow);
        journey.screenshot("05-text-typed");
        drag(desktop, textBox.translated(origin));
        ASSERT_TRUE(waitFor([&] { return marks().size() == 2; }));
        typed = marks()[1].toObject().value("text").toString();
        if (typed == QStringLiteral("한글")) break;
        ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
        ASSERT_TRUE(waitFor([&] { return marks().size() == 1; }));
        ASSERT_TRUE(journey.click(textRow.topLeft() + QPoint(300, 30)));
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
        if (typed == QStringLiteral("gksrmf")) keys.removeFirst();
    }
    EXPECT_EQ(typed, QStringLiteral("한글"));

    // The redaction over the red box and the blur over the first words.
    chooseTool("텍스트", "완전가림");
    if (::testing::Test::HasFatalFailure()) return;
    drag(desktop, redaction.translated(origin));
    ASSERT_TRUE(waitFor([&] { return marks().size() == 3; }));
    ASSERT_TRUE(waitFor([&] { return desktop.pixel(onScreen(redaction.center())) == QColor(Qt::black); }));
    chooseTool("완전가림", "흐림");
    if (::testing::Test::HasFatalFailure()) return;
    drag(desktop, blur.translated(origin));
    ASSERT_TRUE(waitFor([&] { return marks().size() == 4; }));
    const QRect statusLine(editor.left(), editor.bottom() - 120, editor.width() / 2, 120);
    ASSERT_TRUE(waitFor([&] { return journey.reads(statusLine, "공유 전 설명 확인 필요"); }))
        << glimmerpad::testing::screenText(desktop.grab(statusLine)).toStdString();
    journey.screenshot("06-annotated");

    // The scene in the library: the four marks, in the order drawn, the text
    // as typed, and the item flagged as redacted.
    const QJsonArray saved = marks();
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[0].toObject().value("tool").toString(), "arrow");
    EXPECT_EQ(saved[1].toObject().value("tool").toString(), "text");
    EXPECT_EQ(saved[1].toObject().value("text").toString(), QStringLiteral("한글"));
    EXPECT_EQ(saved[2].toObject().value("tool").toString(), "redact");
    EXPECT_EQ(saved[3].toObject().value("tool").toString(), "blur");
    const QRect redacted = markRect(saved[2].toObject()).toAlignedRect();
    EXPECT_EQ(redacted, redaction);
    std::vector<QVariantList> flag;
    EXPECT_TRUE(waitFor([&] {
        flag = journey.query("SELECT hasRedaction FROM items WHERE id = '" + itemID + "'");
        return flag.size() == 1u && flag[0][0].toInt() == 1;
    }));
    ASSERT_EQ(flag.size(), 1u);
    EXPECT_EQ(flag[0][0].toInt(), 1);

    // Closed with its "닫기"; everything is already saved.
    const auto showing = [&](std::uint32_t id) {
        const auto windows = applicationWindows(journey);
        return std::any_of(windows.begin(), windows.end(), [&](const ShownWindow& shown) { return shown.id == id; });
    };
    ASSERT_TRUE(waitFor([&] { return journey.clickText(toolbar, "닫기"); }));
    ASSERT_TRUE(waitFor([&] { return !showing(editorWindow.id); }));

    // A redacted image leaves the library only with a reviewed description:
    // the row's "공유 설명 확인" opens the review over the window, whose
    // "이 설명 사용" keeps the (empty) note as the shared one.
    ASSERT_TRUE(waitFor([&] { return journey.clickText(header, "공유설명확인"); }));
    std::optional<ShownWindow> review;
    ASSERT_TRUE(waitFor([&] {
        review = descriptionReview(journey, applicationWindows(journey), library);
        return review.has_value();
    }));
    journey.screenshot("07-review");
    ASSERT_TRUE(waitFor([&] { return journey.clickText(review->rect, "이설명사용"); }));
    ASSERT_TRUE(waitFor([&] { return !showing(review->id); }));

    // A click on the row's "이미지 드래그" handle saves the PNG through the
    // save dialog: the path named in it.
    const QString exported = journey.outputFolder() + "/annotated.png";
    const QString dialogTitle = QStringLiteral("공유 이미지 PNG 저장");
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(journey.click(handle->center()));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(dialogTitle); }));
    chooseInFileDialog(journey, dialogTitle, exported);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(dialogTitle) && !QImage(exported).isNull(); }));

    // The exported PNG: the capture's size; the redaction exactly opaque
    // black, not a pixel beyond it; the blur, the arrow and the text changed
    // the pixels where they were drawn; elsewhere the capture as it was.
    const QImage png(exported);
    ASSERT_EQ(png.size(), capturedSize);
    const QImage out = png.convertToFormat(QImage::Format_ARGB32);
    int notOpaqueBlack = 0;
    for (int y = redacted.top(); y <= redacted.bottom(); ++y) {
        for (int x = redacted.left(); x <= redacted.right(); ++x) notOpaqueBlack += out.pixel(x, y) != 0xff000000u;
    }
    EXPECT_EQ(notOpaqueBlack, 0);
    EXPECT_EQ(differing(out, original, redacted.adjusted(-1, -1, 1, 1)), redacted.width() * redacted.height());
    EXPECT_GT(differing(out, original, blur), blur.width() * blur.height() / 10);
    EXPECT_NE(out.pixel(arrowMiddle), original.pixel(arrowMiddle));
    EXPECT_GT(differing(out, original, textBox), 50);
    EXPECT_EQ(differing(out, original, QRect(240, 20, 200, 120)), 0);  // the blue box
    journey.screenshot("09-exported");

    // Pinned from the row's menu: the window shows the annotated image,
    // scaled to its width, and goes with Escape.
    const QString pinTitle = QStringLiteral("고정한 캡처");
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(handle->center().x()),
                         QString::number(handle->top() - 60), "click", "3"}));
    ASSERT_TRUE(chooseInPopup(journey, "화면에고정"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(pinTitle); }));
    // The window is mapped before its image is ready and then fits itself
    // to the image, so its place is read again on every try.
    QRect pin;
    QImage scaled;
    int top = 0;
    double best = 1e9;
    const auto matching = [&](int candidate) {
        const QImage shown = desktop.grab(QRect(pin.left(), pin.top() + candidate, scaled.width(), scaled.height()));
        long long sum = 0;
        for (int y = 0; y < scaled.height(); y += 2) {
            for (int x = 0; x < scaled.width(); x += 2) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = scaled.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        }
        return double(sum) / (3.0 * (scaled.width() / 2) * (scaled.height() / 2));
    };
    ASSERT_TRUE(waitFor([&] {
        // Where the image is in the window: the placement of the exported
        // PNG, scaled to the window's width, that matches the screen best.
        pin = journey.window(pinTitle);
        if (pin.isEmpty()) return false;
        scaled = out.scaled(pin.width(), pin.width() * out.height() / out.width(), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
        best = 1e9;
        for (int candidate = 0; candidate + scaled.height() <= pin.height(); ++candidate) {
            const double difference = matching(candidate);
            if (difference < best) std::tie(best, top) = std::tie(difference, candidate);
        }
        return best < 4.0;
    })) << "mean difference " << best << " in " << pin.width() << "x" << pin.height() << "+" << pin.left() << "+"
        << pin.top();
    journey.screenshot("10-pinned");
    const double factor = double(scaled.width()) / out.width();
    const QPoint redactedInPin =
        pin.topLeft() + QPoint(0, top) + QPoint(int(redacted.center().x() * factor), int(redacted.center().y() * factor));
    EXPECT_EQ(desktop.pixel(redactedInPin), QColor(Qt::black));
    ASSERT_TRUE(journey.focus(pinTitle));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(pinTitle); }));
    journey.screenshot("11-unpinned");

    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
