#include "capture/scroll_stitcher.h"
#include "scroll_frames.h"
#include "storage/image_storage_error.h"
#include "util/fs.h"

#include <QImageReader>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace quillstone;
using scrollframes::encodePng;
using scrollframes::Window;
using Code = ScrollStitchError::Code;
using Progress = ScrollStitcher::Progress;

namespace {

ScrollStitcher::Limits appLimits() { return {32'768, 20'000'000, 50}; }

QImage decoded(const QByteArray& png) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "png"));
    return scrollframes::rgba(image);
}

// The error code of a failing call, or nullopt when it did not fail that way.
std::optional<Code> stitchError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ScrollStitchError& error) {
        return error.code();
    }
    return std::nullopt;
}

Window koreanWindow(int width) {
    Window window;
    window.page = scrollframes::koreanPage(width, 2400);
    window.header = scrollframes::band(width, 40, QColor(225, 228, 235), QStringLiteral("도구 막대 · 문서 제목"));
    window.footer = scrollframes::band(width, 22, QColor(200, 205, 210), QStringLiteral("상태 표시줄"));
    window.viewport = 360;
    return window;
}

Window noiseWindow(int width, int viewport, int header = 0, int footer = 0) {
    Window window;
    window.page = scrollframes::noisePage(width, 3000);
    if (header > 0) window.header = scrollframes::band(width, header, QColor(90, 120, 160), QStringLiteral("머리글"));
    if (footer > 0) window.footer = scrollframes::band(width, footer, QColor(60, 60, 60), QString());
    window.viewport = viewport;
    return window;
}

// Copies the rows [from, to) of `previous` into `next`.
void copyRows(QImage& next, const QImage& previous, int from, int to) {
    for (int y = from; y < to; ++y) std::memcpy(next.scanLine(y), previous.constScanLine(y), next.width() * 4);
}

// Flips the colour bytes of the columns [from, to) in the rows [top, bottom).
void flipColumns(QImage& next, int from, int to, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = from; x < to; ++x)
            for (int c = 0; c < 3; ++c) next.scanLine(y)[4 * x + c] ^= 0x80;
}

}  // namespace

// Frames of a long Korean page, scrolled by uneven steps (a repeated frame in
// between), join back into exactly the page with one header and one footer.
TEST(ScrollStitcher, ReproducesKoreanPageScrolledByVaryingOffsets) {
    struct Case {
        int width;
        std::vector<int> offsets;
    };
    const std::vector<Case> cases = {
        // The first step is chosen so that no blank page rows next to the header
        // agree by chance: those would be taken into the fixed header for good.
        {640, {0, 37, 37, 38, 150, 151, 420, 690, 700, 903}},
        {48, {0, 90, 95, 300}},  // narrower than 50: one-pixel side margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Window window = koreanWindow(c.width);
        ScrollStitcher stitcher(appLimits());
        int frames = 0;
        int last = -1;
        for (int offset : c.offsets) {
            const QImage frame = window.frameAt(offset);
            const Progress progress = stitcher.append(encodePng(frame));
            if (offset != last) ++frames;
            const int added = last < 0 ? frame.height() : offset - last;
            EXPECT_EQ(progress, (Progress{frames, c.width, window.stitchedTo(offset).height(), added})) << offset;
            last = offset;
        }
        const QImage result = decoded(stitcher.png());
        const QImage expected = window.stitchedTo(last);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_TRUE(result == expected);
    }
}

TEST(ScrollStitcher, RefusesRepeatingContentBeforeAnyStep) {
    // One line of text repeated every 40 rows: shifts 40 rows apart match
    // equally well, and no step of the person tells them apart yet. The same
    // scroll over a page of different lines is stitched.
    const int width = 400;
    const QImage line = scrollframes::koreanPage(width, 40, 17, 40);
    Window periodic;
    periodic.page = scrollframes::stack(std::vector<QImage>(60, line));
    periodic.viewport = 300;
    Window prose = periodic;
    prose.page = scrollframes::koreanPage(width, periodic.page.height());

    for (const Window* window : {&prose, &periodic}) {
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(window->frameAt(0)));
        const QByteArray before = stitcher.png();
        const auto error = stitchError([&] { stitcher.append(encodePng(window->frameAt(90))); });
        if (window == &prose) {
            EXPECT_EQ(error, std::nullopt);
        } else {
            EXPECT_EQ(error, Code::repeatingContent);
            EXPECT_EQ(stitcher.png(), before);
        }
    }
}

// A screen that shows only a repeated block looks exactly the same after a
// scroll by whole repeats as when nothing moved: where it joins cannot be told,
// and it is refused as repeating content, the stitch left as it was, with or
// without a toolbar and a status line around it. Over text that does not
// repeat, the same screen again still adds nothing.
TEST(ScrollStitcher, TheSameScreenOverARepeatedBlockCannotBeTold) {
    constexpr int lineHeight = 12;
    constexpr int width = 240;
    struct Case {
        const char* name;
        QString lines;
        bool bands;
        std::optional<Code> refusal;
    };
    const std::vector<Case> cases = {
        {"block", QStringLiteral("0123").repeated(40), false, Code::repeatingContent},
        {"block between bands", QStringLiteral("0123").repeated(40), true, Code::repeatingContent},
        {"text", QString(160, QLatin1Char('t')), true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.page = scrollframes::pagerPage(c.lines, width, lineHeight);
        if (c.bands) {
            window.header = scrollframes::band(width, 30, QColor(225, 228, 235), QStringLiteral("도구 막대"));
            window.footer = scrollframes::band(width, 18, QColor(200, 205, 210), QStringLiteral("상태"));
        }
        window.viewport = 40 * lineHeight;
        ScrollStitcher stitcher(appLimits());
        const int height = stitcher.append(encodePng(window.frameAt(0))).height;
        const QByteArray before = stitcher.png();
        // Two whole repeats down: the same pixels as the first frame.
        const int scrolled = c.refusal ? 8 * lineHeight : 0;
        ASSERT_TRUE(window.frameAt(scrolled) == window.frameAt(0));
        for (const int offset : {scrolled, 0}) {
            SCOPED_TRACE(offset);
            Progress progress;
            EXPECT_EQ(stitchError([&] { progress = stitcher.append(encodePng(window.frameAt(offset))); }), c.refusal);
            if (!c.refusal) {
                EXPECT_EQ(progress, (Progress{1, width, height, 0}));
            }
            EXPECT_EQ(stitcher.png(), before);
        }
    }
}

// A frame that matches at several shifts before any step is known is kept;
// once a later frame overlaps it at one shift only, that step places it (the
// nearest of its matches) and both join.
TEST(ScrollStitcher, AKeptFrameJoinsOnceAStepIsKnown) {
    const int width = 400;
    const QImage line = scrollframes::koreanPage(width, 40, 17, 40);
    Window window;
    window.page = scrollframes::stack({scrollframes::stack(std::vector<QImage>(8, line)), scrollframes::noisePage(width, 600)});
    window.viewport = 300;
    ScrollStitcher stitcher(appLimits());
    stitcher.append(encodePng(window.frameAt(0)));
    const QByteArray before = stitcher.png();
    EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(90))); }), Code::repeatingContent);
    EXPECT_EQ(stitcher.png(), before);
    EXPECT_EQ(stitcher.append(encodePng(window.frameAt(180))), (Progress{3, width, 480, 180, true, {2}}));
    EXPECT_TRUE(decoded(stitcher.png()) == window.stitchedTo(180));
}

// A pager over 60 lines of text, 80 blank lines, a 4-line block 20 times and
// 60 lines of text, 40 lines a screen, the person changing step between half a
// screen and 10 lines. Every frame placed by the steps is named. A guessed
// shift is the latest step the frames allow: right where the step changed on
// content before a stretch, and where a step back to half a screen inside the
// block is no whole number of blocks from the step before. Only a change of
// step inside the blank stretch cannot be told: the stretch then takes the step
// before it, and the rest of the page is still exact.
TEST(ScrollStitcher, AGuessedJoinTakesTheLatestStepTheFramesAllowAndIsNamed) {
    constexpr int lineHeight = 12;
    constexpr int width = 240;
    const auto page = [](int blankLines) {
        return QString(60, QLatin1Char('t')) + QString(blankLines, QLatin1Char(' ')) +
               QStringLiteral("0123").repeated(20) + QString(60, QLatin1Char('t'));
    };
    struct Case {
        const char* name;
        std::vector<int> offsets;  // in lines
        std::vector<int> guessed;  // frame numbers
        int blankLinesShown;       // in the stitched page
    };
    const std::vector<Case> cases = {
        {"half a screen x5, 10 lines x4, half a screen x5",
         {0, 20, 40, 60, 80, 100, 110, 120, 130, 140, 160, 180, 200, 220, 240},
         {4, 5, 6, 7, 10, 11, 12, 13},
         90},
        {"half a screen x2, then 10 lines to the end",
         {0, 20, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240},
         {5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18},
         80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.page = scrollframes::pagerPage(page(80), width, lineHeight);
        window.viewport = 40 * lineHeight;
        ScrollStitcher stitcher(appLimits());
        Progress progress;
        for (const int offset : c.offsets) {
            SCOPED_TRACE(offset);
            ASSERT_EQ(stitchError([&] { progress = stitcher.append(encodePng(window.frameAt(offset * lineHeight))); }),
                      std::nullopt);
        }
        EXPECT_EQ(progress.estimatedFrames, c.guessed);
        EXPECT_EQ(progress.frameCount, int(c.offsets.size()));
        const QImage expected = scrollframes::pagerPage(page(c.blankLinesShown), width, lineHeight);
        const QImage result = decoded(stitcher.png());
        EXPECT_EQ(result.height(), expected.height());
        EXPECT_TRUE(result == expected);
    }
}

// After a frame refused as too far is joined behind the one the person took
// next, the frame after is judged against the screen taken last: scrolled on
// a little it lies inside the stitch already, the same screen adds nothing,
// above it is scrolled back, and past the stitch's end it joins.
TEST(ScrollStitcher, AFrameAfterALateJoinIsJudgedByTheScreenTakenLast) {
    const Window window = noiseWindow(300, 300, 30, 20);
    struct Step {
        int offset;
        std::optional<Code> refusal;
        int addedRows = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"scrolled on a little, twice, then past the end",
         {{190, Code::alreadyJoined}, {250, Code::alreadyJoined}, {400, std::nullopt, 74}}},
        {"the same screen", {{180, std::nullopt, 0}}},
        {"scrolled back", {{150, Code::scrolledBack}}},
        {"on from the late one", {{426, std::nullopt, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(window.frameAt(0)));
        stitcher.append(encodePng(window.frameAt(100)));
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(326))); }), Code::stepTooFar);
        EXPECT_EQ(stitcher.append(encodePng(window.frameAt(180))), (Progress{4, 300, 350 + 326, 226}));
        int reached = 326;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.offset);
            const QByteArray before = stitcher.png();
            int added = -1;
            EXPECT_EQ(stitchError([&] { added = stitcher.append(encodePng(window.frameAt(step.offset))).addedRows; }),
                      step.refusal);
            if (step.refusal) {
                EXPECT_EQ(stitcher.png(), before);
            } else {
                EXPECT_EQ(added, step.addedRows);
                reached += added;
            }
        }
        EXPECT_TRUE(decoded(stitcher.png()) == window.stitchedTo(reached));
    }
}

// A terminal's prompt line below the list, its cursor drawn filled (the
// terminal has the focus) or hollow.
QImage promptLine(int width, bool focused) {
    QImage line = scrollframes::band(width, 18, Qt::white, QStringLiteral(":"));
    QPainter painter(&line);
    const QRect cell(14, 2, 9, 15);
    if (focused) painter.fillRect(cell, Qt::black);
    else painter.drawRect(cell.adjusted(0, 0, -1, -1));
    return line;
}

// A terminal showing a numbered list (lines that differ only in a few digits),
// scrolled by half a frame, by 15 and by 10 lines: every frame is joined and
// the result is exactly the list down to the last frame, every line once, also
// when the cursor on the prompt line below it was filled in the first frame
// only. Where the numbers repeat every 10 lines, shifts 10 lines apart match
// equally and, with no step known yet, the frame is refused.
TEST(ScrollStitcher, JoinsANumberedListScrolledByWholeLines) {
    constexpr int lineHeight = 19;
    constexpr int viewLines = 38;  // a 722-row viewport above a 18-row prompt line
    struct Case {
        int width;
        int stepLines;
        int period;  // numbers repeat every `period` lines; 0: never
        int left;    // pixels before the text
        bool focusLeaves = false;  // the cursor is filled in the first frame only
    };
    // Text 10 pixels in: where a few samples a row miss the digits that differ.
    const std::vector<Case> cases = {
        {456, viewLines / 2, 0, 10}, {456, 15, 0, 10}, {456, 10, 0, 10}, {456, viewLines / 2, 0, 4},
        {1000, viewLines / 2, 0, 10}, {456, 15, 10, 10}, {456, viewLines / 2, 0, 10, true},
        {456, 10, 0, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.stepLines << " lines a step, period "
                                        << c.period << " left " << c.left << (c.focusLeaves ? ", focus leaves" : ""));
        Window window;
        window.page = scrollframes::numberedPage(c.width, 160, lineHeight, c.period, c.left);
        window.footer = promptLine(c.width, false);
        window.viewport = viewLines * lineHeight;
        Window first = window;
        if (c.focusLeaves) first.footer = promptLine(c.width, true);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(first.frameAt(0)));
        const int step = c.stepLines * lineHeight;
        if (c.period > 0) {
            const QByteArray before = stitcher.png();
            EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(step))); }), Code::repeatingContent);
            EXPECT_EQ(stitcher.png(), before);
            continue;
        }
        int last = 0;
        for (int offset = step; offset + window.viewport <= window.page.height(); offset += step) {
            SCOPED_TRACE(offset);
            int added = 0;
            EXPECT_EQ(stitchError([&] { added = stitcher.append(encodePng(window.frameAt(offset))).addedRows; }),
                      std::nullopt);
            EXPECT_EQ(added, step);
            if (added != step) break;
            last = offset;
        }
        EXPECT_GT(last, window.page.height() / 2);
        const QImage result = decoded(stitcher.png());
        const QImage expected = window.stitchedTo(last);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_TRUE(result == expected);
    }
}

// Each refused frame leaves the stitch as it was: the next good frame is
// compared with the last joined one and the result is as if the refused one
// had never come, unless the refused frame follows on from it (a step too far
// for the last joined frame is joined after the frame in between).
TEST(ScrollStitcher, RefusedFramesLeaveTheStitchUnchanged) {
    const Window window = noiseWindow(300, 300, 30, 20);
    const auto frame = [&](int offset) { return window.frameAt(offset); };
    const QByteArray first = encodePng(frame(0));
    const QByteArray second = encodePng(frame(100));
    const QByteArray third = encodePng(frame(180));
    QImage staticTop = frame(200);  // 90 rows agree at the top: more than a quarter of 350
    for (int y = 30; y < 90; ++y) std::memcpy(staticTop.scanLine(y), frame(100).constScanLine(y), 300 * 4);

    struct Case {
        const char* name;
        QByteArray png;
        Code code;
        int reached;  // the offset the stitch reaches once the third frame came
    };
    const std::vector<Case> cases = {
        {"other size", encodePng(window.frameAt(150).copy(0, 0, 300, 349)), Code::dimensionsChanged, 180},
        {"scrolled back up", encodePng(frame(60)), Code::scrolledBack, 180},
        {"static band over a quarter", encodePng(staticTop), Code::stepTooFar, 180},
        {"too far for the overlap", encodePng(frame(100 + 226)), Code::stepTooFar, 326},
        {"too narrow", encodePng(scrollframes::noisePage(15, 350)), Code::limitReached, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(first);
        stitcher.append(second);
        const QByteArray before = stitcher.png();
        EXPECT_EQ(stitchError([&] { stitcher.append(c.png); }), c.code);
        EXPECT_EQ(stitcher.png(), before);
        const int frames = c.reached == 180 ? 3 : 4;
        EXPECT_EQ(stitcher.append(third), (Progress{frames, 300, 350 + c.reached, c.reached - 100}));
        EXPECT_TRUE(decoded(stitcher.png()) == window.stitchedTo(c.reached));
    }
    // Content that did not move, whatever changed in the outer margin columns
    // (a scroll bar), is the same screen.
    QImage marginOnly = frame(100);
    for (int y = 0; y < marginOnly.height(); ++y) marginOnly.scanLine(y)[0] ^= 0xff;  // column 0 only
    ScrollStitcher stitcher(appLimits());
    stitcher.append(first);
    stitcher.append(second);
    EXPECT_EQ(stitcher.append(encodePng(marginOnly)), (Progress{2, 300, 450, 0}));
}

TEST(ScrollStitcher, RefusesWhatIsNotAPngAndStopsWhenCancelled) {
    const Window window = noiseWindow(200, 200);
    ScrollStitcher stitcher(appLimits());
    stitcher.append(encodePng(window.frameAt(0)));
    const QByteArray before = stitcher.png();

    QByteArray truncated = encodePng(window.frameAt(50));
    truncated.chop(truncated.size() / 2);
    QImage jpegSource = window.frameAt(50);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        jpegSource.convertToFormat(QImage::Format_RGB32).save(&buffer, "jpg");
    }
    // Bytes whose size cannot be read at all count as beyond the limits.
    EXPECT_EQ(stitchError([&] { stitcher.append(QByteArray("not an image")); }), Code::limitReached);
    EXPECT_EQ(stitchError([&] { stitcher.append(QByteArray()); }), Code::limitReached);
    for (const QByteArray& bad : {truncated, jpeg}) {
        try {
            stitcher.append(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ImageStorageError& error) {
            EXPECT_EQ(error.code(), ImageStorageError::Code::invalidImage);
        }
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(stitcher.append(encodePng(window.frameAt(50)), stop.get_token()), Cancelled);
    EXPECT_EQ(stitcher.png(), before);
    EXPECT_EQ(stitcher.append(encodePng(window.frameAt(50))).addedRows, 50);
}

// A log of one message repeated line after line, its minute changing every 30
// lines, 20 rows a line, as a pager 37 lines high shows it.
Window repeatedLogWindow() {
    constexpr int lineHeight = 20;
    const int width = 780;
    QImage page(width, 300 * lineHeight, QImage::Format_RGB32);
    page.setDotsPerMeterX(2835);  // 72 dpi: point sizes equal pixels
    page.setDotsPerMeterY(2835);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 300; ++line) {
        painter.drawText(QRect(2, line * lineHeight, width - 2, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("2026-12-16 09:%1 WARN  upstream gateway timed out, request queued for retry")
                             .arg(line / 30, 2, 10, QLatin1Char('0')));
    }
    painter.end();
    Window window;
    window.page = scrollframes::rgba(page);
    window.viewport = 37 * lineHeight;
    return window;
}

// Over a log whose lines repeat, a frame scrolled past the region by Page
// Down also matches ten lines further up, every one of them the same line:
// rows that repeat place it no better there than past the overlap, so it is
// refused as too far and kept, as it is where such lines match at several
// shifts, each leaving less than half the screen in common; a frame taken
// between, whose overlaps hold the lines where the minute changes, joins both. Text whose lines differ is
// joined at once, as is a frame scrolled past it refused.
TEST(ScrollStitcher, RowsThatRepeatAreNoEvidenceOfWhereAFrameBelongs) {
    const Window log = repeatedLogWindow();
    const Window prose = koreanWindow(400);
    struct Step {
        int offset;
        std::optional<Code> refusal;
        int stitchedTo;  // the offset the stitch reaches
    };
    struct Case {
        const char* name;
        const Window& window;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        // 47 lines down from line 3: lines 30 to 39 of the first frame are the
        // same minute as the first ten of the second, 27 lines further.
        {"log", log, {{60, std::nullopt, 60}, {1000, Code::stepTooFar, 60}, {500, std::nullopt, 1000}}},
        // 39 lines down from line 5: 10, 11 and 12 lines of one minute match,
        // less than half the screen each.
        {"log, three short matches", log, {{100, std::nullopt, 100}, {880, Code::stepTooFar, 100}, {480, std::nullopt, 880}}},
        {"prose", prose, {{0, std::nullopt, 0}, {420, Code::stepTooFar, 0}, {150, std::nullopt, 420}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStitcher stitcher(appLimits());
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.offset);
            Progress progress;
            EXPECT_EQ(stitchError([&] { progress = stitcher.append(encodePng(c.window.frameAt(step.offset))); }),
                      step.refusal);
            EXPECT_EQ(progress.estimatedFrames, std::vector<int>{});
            const int first = c.steps.front().offset;
            const QImage expected = c.window.stitchedTo(step.stitchedTo);
            EXPECT_TRUE(decoded(stitcher.png()) == expected.copy(0, first, expected.width(), expected.height() - first));
        }
    }
}

// A frame scrolled back up past its overlap with the one before, to content
// the stitch holds, is refused with the advice to scroll down; one scrolled
// down too far is told to go back up.
TEST(ScrollStitcher, AFrameScrolledUpPastTheOverlapIsToldToGoDown) {
    const Window window = koreanWindow(400);
    ScrollStitcher stitcher(appLimits());
    for (const int offset : {0, 150, 300, 450, 600}) stitcher.append(encodePng(window.frameAt(offset)));
    const QByteArray before = stitcher.png();
    EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(100))); }), Code::scrolledBack);
    EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(1200))); }), Code::stepTooFar);
    EXPECT_EQ(stitcher.png(), before);
}

namespace {

// Draws a scroll bar over the right `columns` of `frame` as a view of
// `viewport` rows scrolled to `offset` in a page of `pageHeight` rows shows
// it: a track, and a thumb whose place and length follow the view, shaded
// across its width and rounded at its ends.
void drawScrollBar(QImage& frame, int columns, int offset, int viewport, int pageHeight) {
    QPainter painter(&frame);
    const int x = frame.width() - columns;
    painter.fillRect(QRect(x, 0, columns, frame.height()), QColor(232, 232, 232));
    painter.setPen(QColor(200, 200, 200));
    painter.drawLine(x, 0, x, frame.height() - 1);
    const double scale = double(frame.height()) / pageHeight;
    const QRectF thumb(x + 2, offset * scale, columns - 4, std::max(20.0, viewport * scale));
    QLinearGradient shade(thumb.topLeft(), thumb.topRight());
    shade.setColorAt(0, QColor(250, 250, 250));
    shade.setColorAt(1, QColor(205, 205, 205));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(shade);
    painter.drawRoundedRect(thumb, 3, 3);
}

}  // namespace

// A view whose scroll bar lies inside the region, scrolled by the wheel: its
// thumb moves and changes the rows at its ends, which the content's rows do
// not explain. Every frame joins as sure, with a long page (a short thumb)
// and a short one (a tall thumb), and the stitch is the page.
TEST(ScrollStitcher, AScrollBarInsideTheRegionChangesAsAScrollBarDoes) {
    for (const int pageHeight : {4000, 1500}) {
        SCOPED_TRACE(pageHeight);
        Window window;
        window.page = scrollframes::koreanPage(750, pageHeight);
        window.viewport = 900;
        const auto frame = [&](int offset) {
            QImage image = window.frameAt(offset);
            drawScrollBar(image, 14, offset, window.viewport, pageHeight);
            return image;
        };
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(frame(0)));
        int offset = 0;
        for (; offset + 189 + window.viewport <= pageHeight;) {
            offset += 189;
            SCOPED_TRACE(offset);
            Progress progress;
            ASSERT_EQ(stitchError([&] { progress = stitcher.append(encodePng(frame(offset))); }), std::nullopt);
            EXPECT_EQ(progress.addedRows, 189);
            EXPECT_EQ(progress.estimatedFrames, std::vector<int>{});
        }
        const QImage result = decoded(stitcher.png());
        const QImage expected = window.stitchedTo(offset);
        ASSERT_EQ(result.size(), expected.size());
        const QRect content(0, 0, 750 - 14, expected.height());
        EXPECT_TRUE(result.copy(content) == expected.copy(content));
    }
}

TEST(ScrollStitcher, SizeAndFrameLimits) {
    // Frames narrower than 16 or lower than 64 pixels are refused, even first.
    for (const QSize size : {QSize(15, 200), QSize(200, 63)}) {
        ScrollStitcher stitcher(appLimits());
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(scrollframes::noisePage(size.width(), size.height()))); }),
                  Code::limitReached);
        EXPECT_EQ(stitchError([&] { stitcher.png(); }), Code::empty);
    }
    {
        ScrollStitcher stitcher(appLimits());
        EXPECT_EQ(stitcher.append(encodePng(scrollframes::noisePage(16, 64))), (Progress{1, 16, 64, 64}));
    }
    // A frame already beyond the pixel budget is refused from its header.
    {
        ScrollStitcher stitcher({32'768, 200 * 99, 50});
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(scrollframes::noisePage(200, 100))); }),
                  Code::limitReached);
    }
    // Pixel budget of 200 × 500: frames 200 wide make at most 500 rows.
    {
        const Window window = noiseWindow(200, 100);
        ScrollStitcher stitcher({32'768, 200 * 500, 50});
        int offset = 0;
        stitcher.append(encodePng(window.frameAt(0)));
        for (; offset + 60 + 100 <= 500; offset += 60) stitcher.append(encodePng(window.frameAt(offset + 60)));
        ASSERT_EQ(offset + 100, 460);
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(offset + 60))); }), Code::limitReached);
        EXPECT_EQ(decoded(stitcher.png()).height(), 460);
        EXPECT_EQ(stitcher.append(encodePng(window.frameAt(offset + 40))), (Progress{8, 200, 500, 40}));
    }
    // Height limit.
    {
        const Window window = noiseWindow(200, 100);
        ScrollStitcher stitcher({150, 40'000'000, 50});
        stitcher.append(encodePng(window.frameAt(0)));
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(51))); }), Code::limitReached);
        EXPECT_EQ(stitcher.append(encodePng(window.frameAt(50))).height, 150);
    }
    // Three merged frames at most; a repeated frame is not counted.
    {
        const Window window = noiseWindow(200, 100);
        ScrollStitcher stitcher({32'768, 40'000'000, 3});
        stitcher.append(encodePng(window.frameAt(0)));
        stitcher.append(encodePng(window.frameAt(50)));
        EXPECT_EQ(stitcher.append(encodePng(window.frameAt(50))), (Progress{2, 200, 150, 0}));
        stitcher.append(encodePng(window.frameAt(100)));
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(150))); }), Code::limitReached);
        EXPECT_EQ(decoded(stitcher.png()).height(), 200);
        // Full: a frame too far to overlap is refused for the limit, not kept
        // to be matched with every later frame; the same screen adds nothing.
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(400))); }), Code::limitReached);
        EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(window.frameAt(480))); }), Code::limitReached);
        EXPECT_EQ(stitcher.append(encodePng(window.frameAt(100))), (Progress{3, 200, 200, 0}));
        EXPECT_EQ(decoded(stitcher.png()).height(), 200);
    }
}

TEST(ScrollStitcher, OverlapBounds) {
    // A body of 100 rows must overlap by 32 rows (shifts 1 … 68); from 128 rows
    // on by a quarter of the body: 300 rows allow shifts up to 225.
    struct Case {
        int viewport;
        int shift;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{100, 1, true}, {100, 68, true}, {100, 69, false}, {300, 225, true},
                                           {300, 226, false}}) {
        SCOPED_TRACE(testing::Message() << c.viewport << " rows shifted by " << c.shift);
        const Window window = noiseWindow(120, c.viewport);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(window.frameAt(0)));
        const auto error = stitchError([&] { stitcher.append(encodePng(window.frameAt(c.shift))); });
        EXPECT_EQ(error, c.accepted ? std::nullopt : std::optional(Code::stepTooFar));
    }
}

// Which second frames are trusted: the rows set aside as static bands (compared
// without the side margins) may take at most a quarter of the frame each and
// leave a body of more than 32 rows, and the compared rows must match pixel for
// pixel.
TEST(ScrollStitcher, TrustsOnlyAClearOverlap) {
    const Window banded = noiseWindow(300, 200, 30, 20);  // frames of 250 rows, side margin 6 columns
    Window shaded;  // one grey level more on every row: no visible structure
    shaded.page = QImage(300, 255, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 255; ++y) {
        for (int x = 0; x < 300; ++x) {
            uchar* p = shaded.page.scanLine(y) + 4 * x;
            p[0] = p[1] = p[2] = uchar(y);
            p[3] = 255;
        }
    }
    shaded.viewport = 100;

    struct Case {
        const char* name;
        const Window& window;
        int viewport;  // replaces the window's own when not 0
        int offset;
        std::function<void(QImage& next, const QImage& previous)> edit;
        int addedRows;  // 0: refused as not reliable
    };
    const std::vector<Case> cases = {
        // A window edge and a scroll bar drawn over the side margins.
        {"bands differ only in the side margins", banded, 0, 40,
         [&](QImage& next, const QImage&) {
             for (int y = 0; y < next.height(); ++y) {
                 std::fill_n(reinterpret_cast<quint32*>(next.scanLine(y)), 6, 0xff404040u);
                 std::fill_n(reinterpret_cast<quint32*>(next.scanLine(y)) + 294, 6, 0xffc0c0c0u);
             }
         },
         40},
        // Text in the margins that differs is content that does not match.
        {"margins differ as text does", banded, 0, 40,
         [&](QImage& next, const QImage&) {
             flipColumns(next, 0, 6, 0, next.height());
             flipColumns(next, 294, 300, 0, next.height());
         },
         0},
        // The header changed in place while the content scrolled: still joined.
        {"bands differ in the first column inside the margins", banded, 0, 40,
         [&](QImage& next, const QImage&) { flipColumns(next, 6, 7, 0, 30); }, 40},
        {"static top rows: a quarter", banded, 100, 20, [&](QImage& n, const QImage& p) { copyRows(n, p, 0, 25); },
         20},
        {"static top rows: one more than a quarter", banded, 100, 20,
         [&](QImage& n, const QImage& p) { copyRows(n, p, 0, 26); }, 0},
        {"static top rows: 70 of 100", banded, 100, 20, [&](QImage& n, const QImage& p) { copyRows(n, p, 0, 70); }, 0},
        {"static bottom rows: a quarter", banded, 100, 20,
         [&](QImage& n, const QImage& p) { copyRows(n, p, 75, 100); }, 20},
        {"static bottom rows: one more than a quarter", banded, 100, 20,
         [&](QImage& n, const QImage& p) { copyRows(n, p, 74, 100); }, 0},
        {"body of 33 rows", banded, 64, 1,
         [&](QImage& n, const QImage& p) {
             copyRows(n, p, 0, 16);
             copyRows(n, p, 49, 64);
         },
         1},
        {"body of 32 rows", banded, 64, 1,
         [&](QImage& n, const QImage& p) {
             copyRows(n, p, 0, 16);
             copyRows(n, p, 48, 64);
         },
         0},
        // Every row its own grey: one shift matches exactly.
        {"smooth shading, one grey a row", shaded, 0, 30, {}, 30},
        {"everything slightly brighter", banded, 200, 40,
         [&](QImage& next, const QImage&) {
             for (int y = 0; y < next.height(); ++y) {
                 for (int x = 0; x < next.width() * 4; ++x) {
                     if (x % 4 != 3) next.scanLine(y)[x] = uchar(std::min(255, next.scanLine(y)[x] + 3));
                 }
             }
         },
         0},
        // Columns 16 … 22 lie between two signature samples: only the pixel check sees them.
        {"a changed strip the signatures do not sample", banded, 200, 40,
         [&](QImage& next, const QImage&) { flipColumns(next, 16, 23, 0, next.height()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window = c.window;
        if (c.viewport > 0) {
            window.viewport = c.viewport;
            window.header = window.footer = QImage();
        }
        const QImage previous = window.frameAt(0);
        QImage next = window.frameAt(c.offset);
        if (c.edit) c.edit(next, previous);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(previous));
        if (c.addedRows > 0) {
            EXPECT_EQ(stitcher.append(encodePng(next)),
                      (Progress{2, 300, previous.height() + c.addedRows, c.addedRows}));
        } else {
            EXPECT_EQ(stitchError([&] { stitcher.append(encodePng(next)); }), Code::stepTooFar);
        }
    }
}

// Rows at the top or bottom that differ are set aside as bands only to join
// as sure when they stayed put on the screen (a heading, a status line) or
// changed in place in one narrow patch (a clock). Bands that hide rows which
// changed across the width (text that moved on) leave the join guessed.
TEST(ScrollStitcher, BandsThatHideMovedContentLeaveTheJoinGuessed) {
    // The bottom rows of the frame before as a status line (other than the
    // page rows the frame after shows there).
    const auto statusLine = [&](QImage& previous) {
        flipColumns(previous, 0, previous.width(), previous.height() - 20, previous.height());
    };
    struct Case {
        const char* name;
        std::function<void(QImage& next, QImage& previous)> edit;
        bool guessed;
    };
    const std::vector<Case> cases = {
        {"top rows as they were on the screen", [&](QImage& n, QImage& p) { copyRows(n, p, 0, 20); }, false},
        {"a status line as it was on the screen",
         [&](QImage& n, QImage& p) {
             statusLine(p);
             copyRows(n, p, n.height() - 20, n.height());
         },
         false},
        {"a status line as it was but for a clock",
         [&](QImage& n, QImage& p) {
             statusLine(p);
             copyRows(n, p, n.height() - 20, n.height());
             flipColumns(n, 200, 260, n.height() - 16, n.height() - 4);
         },
         false},
        {"top rows changed across the width",
         [&](QImage& n, QImage& p) {
             copyRows(n, p, 0, 20);
             flipColumns(n, 0, n.width(), 0, 20);
         },
         true},
        {"bottom rows before that nothing after shows", [&](QImage&, QImage& p) { statusLine(p); }, true},
    };
    const Window window = noiseWindow(300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage previous = window.frameAt(0);
        QImage next = window.frameAt(60);
        c.edit(next, previous);
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(previous));
        const std::vector<int> named = c.guessed ? std::vector<int>{2} : std::vector<int>{};
        EXPECT_EQ(stitcher.append(encodePng(next)), (Progress{2, 300, previous.height() + 60, 60, c.guessed, named}));
    }
}

// The static bands are found anew for every pair of frames: a header that
// shrinks (its lower rows changed) or a sticky heading inside the page that
// agrees with the previous frame over more rows never refuses a frame whose
// content matches; the stitch keeps the first frame's header.
TEST(ScrollStitcher, BandsAreFoundForEveryPairOfFrames) {
    Window window = noiseWindow(300, 300, 60, 0);
    // Page rows 100 … 119 repeat rows 40 … 59, so the frame scrolled to 100
    // agrees with the one at 40 over 80 top rows.
    for (int y = 0; y < 20; ++y) std::memcpy(window.page.scanLine(100 + y), window.page.constScanLine(40 + y), 300 * 4);
    QImage fewer = window.frameAt(100);  // only 50 top rows agree
    for (int y = 50; y < 60; ++y) fewer.scanLine(y)[40] ^= 0x80;
    for (const QImage& next : {window.frameAt(100), fewer}) {
        ScrollStitcher stitcher(appLimits());
        stitcher.append(encodePng(window.frameAt(0)));
        stitcher.append(encodePng(window.frameAt(40)));
        EXPECT_EQ(stitcher.append(encodePng(next)), (Progress{3, 300, 460, 60}));
        EXPECT_TRUE(decoded(stitcher.png()) == window.stitchedTo(100));
    }
}

// Translucent frames come back with their colours and alpha (PNG stores
// un-premultiplied colours; the stitch works on premultiplied ones).
TEST(ScrollStitcher, TranslucentFramesKeepTheirColours) {
    Window window = noiseWindow(100, 100);
    for (int y = 0; y < window.page.height(); ++y) {
        uchar* row = window.page.scanLine(y);
        for (int x = 0; x < window.page.width(); ++x) {
            const int alpha = (x + y) % 3 == 0 ? 0 : 96 + (x * 7 + y) % 160;
            for (int c = 0; c < 3; ++c) row[4 * x + c] = uchar(row[4 * x + c] * alpha / 255);
            row[4 * x + 3] = uchar(alpha);
        }
    }
    ScrollStitcher stitcher(appLimits());
    // Encoded from straight colours, as a capture would be.
    const auto straight = [](const QImage& image) { return encodePng(image.convertToFormat(QImage::Format_RGBA8888)); };
    stitcher.append(straight(window.frameAt(0)));
    ASSERT_EQ(stitcher.append(straight(window.frameAt(40))).height, 140);
    const QImage result = decoded(stitcher.png());
    const QImage expected = window.stitchedTo(40);
    ASSERT_EQ(result.size(), expected.size());
    int worst = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width() * 4; ++x) {
            worst = std::max(worst, std::abs(int(result.constScanLine(y)[x]) - int(expected.constScanLine(y)[x])));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(ScrollStitcher, LimitsAreClamped) {
    struct Case {
        std::int64_t height, pixels, frames;
        int wantHeight;
        std::int64_t wantPixels;
        int wantFrames;
    };
    for (const Case& c : std::vector<Case>{{0, 50'000'000, 500, 1, 40'000'000, 100},
                                           {-3, 0, -1, 1, 1, 1},
                                           {32'768, 20'000'000, 50, 32'768, 20'000'000, 50},
                                           {40'000, 1, 1, 32'768, 1, 1}}) {
        const ScrollStitcher::Limits limits(c.height, c.pixels, c.frames);
        EXPECT_EQ(limits.maxHeight, c.wantHeight);
        EXPECT_EQ(limits.maxPixels, c.wantPixels);
        EXPECT_EQ(limits.maxFrames, c.wantFrames);
    }
}

TEST(ScrollStitchError, Descriptions) {
    EXPECT_EQ(ScrollStitchError(Code::empty).description(), QStringLiteral("먼저 첫 화면을 촬영하세요."));
    EXPECT_EQ(ScrollStitchError(Code::dimensionsChanged).description(),
              QStringLiteral("촬영 영역이나 배율이 바뀌었습니다. 원본은 보존되어 있습니다."));
    // Where a frame kept earlier joined after the screen taken last, the next
    // one is told about that screen.
    EXPECT_EQ(ScrollStitchError(Code::alreadyJoined).description(),
              QStringLiteral("마지막으로 촬영한 화면에 이어지는 부분이지만, 앞서 보류했던 아래쪽 화면까지 이미 이어 "
                             "붙였습니다. 더 아래로 스크롤해 촬영하세요."));
    EXPECT_TRUE(ScrollStitchError(Code::limitReached) == ScrollStitchError(Code::limitReached));
    EXPECT_FALSE(ScrollStitchError(Code::limitReached) == ScrollStitchError(Code::empty));
}
