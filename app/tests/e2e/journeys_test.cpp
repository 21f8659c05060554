// Journeys of the application as a person uses it. The main road: a fresh
// library, the first-use guide, a region captured with the hot key and a drag
// over known pixels, the item on disk, a Korean note typed through ibus-hangul
// and completed, the capture found in the library window by a word of its
// text. Crash safety: the process killed a second after a note was typed, and
// the note there after a restart.
#include "e2e_driver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using e2e::waitFor;
using e2e::xdotool;

const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");
const QString libraryTitle = QStringLiteral("글리머패드");
const QRect leftMonitor(0, 0, 1920, 1080);
const QRect rightMonitor(1920, 0, 1920, 1080);

// What the screen shows (the root window's tile): two colours and words the
// recogniser can read. The server repaints it at once wherever a window goes.
QImage screenPattern() {
    QImage image(800, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.fillRect(QRect(40, 40, 200, 120), QColor(200, 30, 30));
    painter.fillRect(QRect(260, 40, 200, 120), QColor(30, 60, 200));
    QFont font = painter.font();
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(40, 200, 720, 120), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LANTERN HARBOUR"));
    return image;
}

bool overlayCovers(glimmerpad::testing::DesktopClient& desktop, const QRect& monitor) {
    for (const QRect& window : desktop.overrideRedirectWindows()) {
        if (window.contains(monitor)) return true;
    }
    return false;
}

// Starts the application with the pointer on the left monitor and passes the
// first-use guide with "시작하기" and "메모부터 시작".
void startThroughTheGuide(e2e::Journey& journey) {
    ASSERT_TRUE(xdotool({"mousemove", "600", "500"}));
    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    const QRect sidebar = journey.window(sidebarTitle);
    const bool guide = waitFor([&] { return journey.reads(sidebar, "시작하기"); });
    journey.screenshot("01-first-use-guide");
    ASSERT_TRUE(guide) << glimmerpad::testing::screenText(journey.desktop().grab(sidebar)).toStdString();
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "시작하기"); }));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "메모부터"); }));
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar, "새 작업"); }));
    journey.screenshot("02-sidebar");
}

TEST(Journey, TheMainRoad) {
    e2e::Journey journey("main-road");
    const QImage pattern = screenPattern();
    journey.desktop().setRootBackground(pattern);
    ASSERT_TRUE(waitFor([&] { return journey.desktop().pixel(QPoint(2400 + 100, 100)) == QColor(200, 30, 30); }));

    // At start the sidebar shows the first-use guide, beside the pointer.
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    QRect sidebar = journey.window(sidebarTitle);

    // Ctrl+Alt+Super+C: the region overlay on both monitors, painted (the
    // pattern's white dimmed on each).
    journey.desktop().pressChord(54);
    ASSERT_TRUE(waitFor([&] {
        return overlayCovers(journey.desktop(), leftMonitor) && overlayCovers(journey.desktop(), rightMonitor);
    }));
    ASSERT_TRUE(waitFor([&] {
        return journey.desktop().pixel(QPoint(700, 430)) != QColor(Qt::white) &&
               journey.desktop().pixel(QPoint(3000, 430)) != QColor(Qt::white);
    }));
    journey.screenshot("03-region-overlay");

    // A drag over one tile of the pattern (at 2400, 0 on the right monitor)
    // captures exactly its pixels.
    const QRect dragged(QPoint(2420, 20), QPoint(3179, 379));
    const QImage expected = pattern.copy(dragged.translated(-2400, 0));
    auto& desktop = journey.desktop();
    desktop.pointerTo(dragged.topLeft());
    desktop.button(1, true);
    for (int step = 1; step <= 10; ++step) desktop.pointerTo(dragged.topLeft() + (dragged.bottomRight() - dragged.topLeft()) * step / 10);
    desktop.pointerTo(dragged.bottomRight() + QPoint(1, 1));
    desktop.button(1, false);
    ASSERT_TRUE(waitFor([&] {
        return !overlayCovers(desktop, leftMonitor) && !overlayCovers(desktop, rightMonitor) &&
               journey.mapped(sidebarTitle);
    }));

    // The item in notebook.sqlite, its PNG in "originals" with the recorded
    // SHA-256 and the dragged pixels.
    std::vector<QVariantList> rows;
    ASSERT_TRUE(waitFor([&] {
        rows = journey.query("SELECT items.id, image_assets.id, image_assets.sha256, image_assets.width, "
                             "image_assets.height FROM items JOIN image_assets ON image_assets.id = items.assetID "
                             "WHERE items.source = 'capture' AND image_assets.status = 'ready'");
        return !rows.empty();
    }));
    ASSERT_EQ(rows.size(), 1u);
    const QString itemID = rows[0][0].toString();
    const QString png = QFileInfo(journey.database()).absolutePath() + "/assets/originals/" + rows[0][1].toString() + ".png";
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << png.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), rows[0][2].toString().toLatin1());
    const QImage captured = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(captured.size(), QSize(rows[0][3].toInt(), rows[0][4].toInt()));
    EXPECT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected.convertToFormat(QImage::Format_RGB32)) << "see captured.png and expected.png";
    captured.save(journey.outputFolder() + "/captured.png");
    expected.save(journey.outputFolder() + "/expected.png");
    journey.screenshot("04-captured");

    // A Korean note through ibus-hangul in the focused note editor; Ctrl+Return
    // ends the note ("한글" on disk, back to the list), a second one completes
    // the work's items and closes the sidebar.
    for (const char* key : {"shift+space", "g", "k", "s", "r", "m", "f", "ctrl+Return", "shift+space"}) {
        ASSERT_TRUE(xdotool({"key", "--delay", "40", key}));
    }
    const auto note = [&] {
        const auto rows = journey.query("SELECT note, isFinalized FROM items WHERE id = '" + itemID + "'");
        return rows.empty() ? QVariantList() : rows.front();
    };
    ASSERT_TRUE(waitFor([&] { return note().value(0).toString() == QStringLiteral("한글"); }))
        << note().value(0).toString().toStdString();
    journey.screenshot("05-note");
    EXPECT_EQ(note().value(1).toInt(), 0);
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    ASSERT_TRUE(waitFor([&] { return note().value(1).toInt() == 1 && !journey.mapped(sidebarTitle); }));
    journey.screenshot("06-completed");

    // The recogniser reads the capture's words; within 5 s the library
    // window's search finds the capture by one of them.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto ocr = journey.query("SELECT text FROM ocr_results WHERE state = 'ready' AND itemID = '" +
                                           itemID + "'");
            return !ocr.empty() && ocr[0][0].toString().contains("LANTERN");
        },
        60000));
    journey.desktop().pressChord(57);  // Ctrl+Alt+Super+N: the sidebar again
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }));
    sidebar = journey.window(sidebarTitle);
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "메뉴"); }));
    ASSERT_TRUE(waitFor([&] {
        const auto popups = journey.desktop().overrideRedirectWindows();
        return std::any_of(popups.begin(), popups.end(), [](const QRect& popup) { return popup.width() < 600; });
    }));
    journey.screenshot("07-sidebar-menu");
    ASSERT_TRUE(waitFor([&] {
        for (const QRect& popup : journey.desktop().overrideRedirectWindows()) {
            if (popup.width() < 600 && journey.clickText(popup, "보관함 열기")) return true;
        }
        return false;
    }));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    // The sidebar, above every window, goes with its "닫기".
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "닫기"); }));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(sidebarTitle); }));
    const QRect library = journey.window(libraryTitle);
    journey.screenshot("08-library");
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library, "글자 검색"); }));
    // Latin letters: the input method may still be in Hangul mode here; a
    // person sees that, clears the field and switches.
    const QRect toolbar(library.topLeft(), QSize(library.width(), 70));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(xdotool({"type", "--delay", "30", "LANTERN"}));
        if (waitFor([&] { return journey.reads(toolbar, "LANTERN"); }, 3000)) break;
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace", "shift+space"}));
    }
    // The capture is found: in the right-hand pane, which shows the selected
    // work's items until a search has hits, a hit names its project ("개인").
    const QRect results(library.x() + library.width() * 3 / 8, library.y() + 70, library.width() * 5 / 8, 90);
    EXPECT_TRUE(waitFor(
        [&] {
            QString text = glimmerpad::testing::screenText(journey.desktop().grab(results));
            text.remove(QLatin1Char(' '));
            return text.contains(QStringLiteral("개인"));
        },
        5000))
        << glimmerpad::testing::screenText(journey.desktop().grab(results)).toStdString();
    journey.screenshot("09-library-search");

    EXPECT_TRUE(journey.stop(SIGTERM));
}

TEST(Journey, ANoteTypedASecondBeforeAKillIsThereAfterARestart) {
    e2e::Journey journey("killed-after-a-note");
    journey.desktop().setRootBackground(screenPattern());
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;

    // "메모 추가": a note of its own, its editor focused.
    const QRect sidebar = journey.window(sidebarTitle);
    ASSERT_TRUE(journey.focus(sidebarTitle));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "메모 추가"); }));
    const auto notes = [&] { return journey.query("SELECT note FROM items WHERE source = 'note'"); };
    ASSERT_TRUE(waitFor([&] { return notes().size() == 1; }));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "kept after a kill"}));
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar, "kept after a kill"); }));
    journey.screenshot("03-note-typed");
    QThread::sleep(1);  // the journey's own wait: one second after typing
    ASSERT_TRUE(journey.kill());

    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0][0].toString(), "kept after a kill");
    EXPECT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), "kept after a kill"); }));
    journey.screenshot("04-after-restart");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
