// Journeys of the application as a person uses it. The main road: a fresh
// library, the first-use guide, a region captured with the hot key and a drag
// over known pixels, the item on disk, a Korean note typed through ibus-hangul
// and completed, the capture found in the library window by a word of its
// text; the tracker's key typed into the settings and a completed capture
// delivered as one issue. Crash safety: the process killed between a grab and
// its save, while the tracker holds the issue's creation, and a second after a
// note was typed; each time the library, the capture, the one issue and the
// note are there after a restart.
#include "journey_steps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>

namespace {

using namespace e2e;

TEST(Journey, TheMainRoad) {
    Journey journey("main-road");
    journey.exposeToScreenReaders();
    const QImage pattern = screenPattern();
    journey.desktop().setRootBackground(pattern);
    ASSERT_TRUE(waitFor([&] { return journey.desktop().pixel(QPoint(2400 + 100, 100)) == QColor(200, 30, 30); }));

    // At start the sidebar shows the first-use guide, beside the pointer.
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    QRect sidebar = journey.window(sidebarTitle);

    // Ctrl+Alt+Super+C: the region overlay on both monitors, painted (the
    // pattern's white dimmed on each).
    ASSERT_TRUE(pressForTheOverlay(journey, {leftMonitor, rightMonitor}));
    ASSERT_TRUE(waitFor([&] {
        return journey.desktop().pixel(QPoint(700, 430)) != QColor(Qt::white) &&
               journey.desktop().pixel(QPoint(3000, 430)) != QColor(Qt::white);
    }));
    journey.screenshot("03-region-overlay");

    // A drag over one tile of the pattern (at 2400, 0 on the right monitor)
    // captures exactly its pixels.
    const QImage expected = pattern.copy(dragged.translated(-2400, 0));
    auto& desktop = journey.desktop();
    drag(desktop, dragged);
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
    ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
    journey.screenshot("07-sidebar-menu");
    ASSERT_TRUE(chooseInPopup(journey, "보관함 열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    // The sidebar, above every window, goes with its "닫기".
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "닫기"); }));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(sidebarTitle); }));
    const QRect library = journey.window(libraryTitle);
    journey.screenshot("08-library");
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(library, "글자 검색"); }));
    typeIntoField(journey, "LANTERN");
    if (::testing::Test::HasFatalFailure()) return;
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

// The main road's last step: the key typed into the settings, the project's
// destination chosen there, and a completed capture becomes one issue with
// its image.
TEST(Journey, ACompletedCaptureBecomesOneIssueWithItsImage) {
    Journey journey("linear");
    addTrackerProject(journey);
    const QString itemID = completeACaptureOfAConnectedProject(journey, "door is stuck");
    if (itemID.isEmpty()) return;
    const QString jobID = jobIn(journey, itemID, "completed");
    journey.screenshot("delivered");
    ASSERT_FALSE(jobID.isEmpty()) << trackerStory(journey);
    expectOneIssue(journey, jobID, "door is stuck");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

// Killed while the tracker holds the issue's creation (it creates the issue
// once the client is gone): after a restart the send goes on to its end and
// the tracker holds exactly one issue.
TEST(Journey, AKillWhileTheTrackerHoldsTheIssueCreateLeavesOneIssue) {
    Journey journey("killed-during-issue-create");
    addTrackerProject(journey);
    quillstone::testing::FakeLinearScript hold;
    hold.hold = true;
    journey.linear().script("GlimmerpadIssueCreate", hold, 1);
    const QString itemID = completeACaptureOfAConnectedProject(journey, "held then killed");
    if (itemID.isEmpty()) return;
    ASSERT_TRUE(journey.linear().waitForHeld(1, std::chrono::seconds(60)));
    ASSERT_TRUE(journey.kill());
    journey.linear().release();
    ASSERT_TRUE(waitFor([&] { return journey.linear().issues().size() == 1u; }));

    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    const QString jobID = jobIn(journey, itemID, "completed", 60000);
    journey.screenshot("after-restart");
    ASSERT_FALSE(jobID.isEmpty());
    expectOneIssue(journey, jobID, "held then killed", true);
    EXPECT_EQ(journey.query("SELECT id FROM transfer_jobs").size(), 1u);
    EXPECT_TRUE(journey.stop(SIGTERM));
}

// Killed between the grab and the save's commit: the moment the grabbed image
// is staged in "pending". After a restart the library is sound, no ticket is
// left open, and the capture is an item with the dragged pixels' size. (Should
// the save finish before the stage is seen, the kill comes right after it.)
TEST(Journey, AKillBetweenTheGrabAndTheCommitKeepsTheCapture) {
    Journey journey("killed-during-a-capture");
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const QString assets = QFileInfo(journey.database()).absolutePath() + "/assets/";
    ASSERT_TRUE(pressForTheOverlay(journey, {rightMonitor}));
    drag(journey.desktop(), dragged);
    journey.desktop().flush();
    bool staged = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < scaled(15000)) {
        staged = !QDir(assets + "pending").entryList({"*.png"}, QDir::Files).isEmpty();
        if (staged || !QDir(assets + "originals").entryList({"*.png"}, QDir::Files).isEmpty()) break;
        QThread::usleep(200);
    }
    ASSERT_TRUE(journey.kill());
    std::cout << (staged ? "killed with the grab staged\n" : "killed after the save\n");

    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    journey.screenshot("after-restart");
    const auto integrity = journey.query("PRAGMA integrity_check");
    ASSERT_EQ(integrity.size(), 1u);
    EXPECT_EQ(integrity[0][0].toString(), "ok");
    // Recovery runs as the library opens, before the sidebar shows.
    EXPECT_TRUE(journey.query("SELECT id FROM capture_tickets WHERE status IN ('capturing', 'prepared')").empty());
    const auto rows = journey.query("SELECT image_assets.id FROM items JOIN image_assets ON image_assets.id = "
                                    "items.assetID WHERE items.source = 'capture' AND image_assets.status = 'ready'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(QImage(assets + "originals/" + rows[0][0].toString() + ".png").size(), dragged.size());
    EXPECT_TRUE(QDir(assets + "pending").entryList({"*.png"}, QDir::Files).isEmpty());
    EXPECT_TRUE(journey.stop(SIGTERM));
}

// "종료" (Ctrl+Q) ends the process with 0; the next start shows the work that
// was selected (a second one, made from the menu).
TEST(Journey, QuittingKeepsTheSelectionForTheNextStart) {
    Journey journey("quit");
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const auto selection = [&] { return journey.query("SELECT projectID, workID FROM selection"); };
    ASSERT_EQ(selection().size(), 1u);
    const QVariantList first = selection()[0];
    ASSERT_TRUE(chooseInSidebarMenu(journey, "새 작업"));
    ASSERT_TRUE(waitFor([&] { return journey.query("SELECT id FROM works").size() == 2u; }));
    ASSERT_TRUE(waitFor([&] { return selection().size() == 1u && selection()[0][1] != first[1]; }));
    const QVariantList chosen = selection()[0];
    // The menu's "새 작업" opened the library window over the sidebar; its
    // "종료" is Ctrl+Q there.
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    journey.screenshot("second-work");
    ASSERT_TRUE(journey.focus(libraryTitle));
    ASSERT_TRUE(xdotool({"key", "ctrl+q"}));
    ASSERT_TRUE(waitFor([&] { return !journey.running(); }, 20000));
    EXPECT_EQ(journey.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(journey.process().exitCode(), 0);

    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    ASSERT_EQ(selection().size(), 1u);
    EXPECT_EQ(selection()[0], chosen);
    journey.screenshot("after-restart");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

// From the start through the guide, "메모 추가" in the sidebar: a note of its
// own, its editor focused, typed (again, should a busy input method lose keys
// or come out in Hangul) until the library holds `note`. False after a failed step.
bool startWithATypedNote(Journey& journey, const QString& note) {
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return false;
    const QRect sidebar = journey.window(sidebarTitle);
    EXPECT_TRUE(journey.focus(sidebarTitle));
    EXPECT_TRUE(waitFor([&] { return journey.clickText(sidebar, "메모 추가"); }));
    const auto ids = [&] { return journey.query("SELECT id FROM items WHERE source = 'note'"); };
    EXPECT_TRUE(waitFor([&] { return ids().size() == 1; }));
    if (::testing::Test::HasFailure()) return false;
    typeNote(journey, ids()[0][0].toString(), note);
    return !::testing::Test::HasFatalFailure();
}

QVariantList notesOf(Journey& journey) {
    QVariantList notes;
    for (const QVariantList& row : journey.query("SELECT note FROM items WHERE source = 'note'")) notes.append(row[0]);
    return notes;
}

// Ctrl+Q in the sidebar's note editor is the menu's "종료" ("종료 Ctrl+Q"):
// the process ends with 0 and the note holds what was typed up to the key,
// the last keys included.
TEST(Journey, CtrlQInTheSidebarsNoteEditorQuitsWithTheNoteSaved) {
    Journey journey("quit-from-the-sidebar");
    if (!startWithATypedNote(journey, "typed")) return;
    journey.screenshot("note-typed");
    // The last keys and the quit go together: the quit finds them unwritten.
    ASSERT_TRUE(xdotool({"type", "--delay", "30", " at last"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+q"}));
    ASSERT_TRUE(waitFor([&] { return !journey.running(); }, 20000));
    EXPECT_EQ(journey.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(journey.process().exitCode(), 0);
    EXPECT_EQ(notesOf(journey), QVariantList{"typed at last"});
}

TEST(Journey, ANoteTypedASecondBeforeAKillIsThereAfterARestart) {
    Journey journey("killed-after-a-note");
    if (!startWithATypedNote(journey, "kept after a kill")) return;
    // Shown as well.
    const QRect sidebar = journey.window(sidebarTitle);
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar, "kept after a kill"); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(sidebar)).toStdString();
    journey.screenshot("03-note-typed");
    // The kill comes as soon as the library holds the note.
    ASSERT_TRUE(journey.kill());

    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    EXPECT_EQ(notesOf(journey), QVariantList{"kept after a kill"});
    EXPECT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), "kept after a kill"); }));
    journey.screenshot("04-after-restart");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
