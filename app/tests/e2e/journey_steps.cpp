/*
 * Acts on the application as a person would, through xdotool and the X server, and judges the
 * result from recognised screen text, pixels, the library's database, the keyring and the fake
 * tracker. Nearly every step polls with waitFor, because the application, the input method and the
 * server answer in their own time. The steps build on each other: the guide is passed first, then
 * the tracker may be connected, then a drag yields an item id by which the note and the transfer
 * job are looked up. Void steps use gtest's fatal assertions, which leave just the function they
 * stand in, so a caller tests HasFatalFailure before it goes on. The other steps report failure as
 * false, an empty value or nullopt.
 */
#include "journey_steps.h"

#include "delivery/delivery_body.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>

namespace e2e {

// A namespace-scope const is local to its source file by default; the extern declarations in the
// header are what make these constants visible to the tests.
const QString sidebarTitle = QStringLiteral("글리머패드 사이드바");
const QString libraryTitle = QStringLiteral("글리머패드");
// The dash is part of the prefix test because the sidebar's title begins with the library's title
// too: a bare startsWith(libraryTitle) would take the sidebar for the library window.
bool namesLibrary(const QString& title) {
    return title == libraryTitle || title.startsWith(libraryTitle + QStringLiteral(" — "));
}

const QRect leftMonitor(0, 0, 1920, 1080);
const QRect rightMonitor(1920, 0, 1920, 1080);

// The tile is 800 by 400, so its copies on the right monitor start at x = 2400 (3 * 800). The font
// size is set in pixels to keep the words the same size at every screen resolution.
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

// QRect built from two points includes both corners: 3179 - 2420 + 1 = 760 wide and 379 - 20 + 1 =
// 360 high. Within the tile that is x 20 to 779 and y 20 to 379, so both coloured blocks and the
// words lie inside.
const QRect dragged(QPoint(2420, 20), QPoint(3179, 379));

std::vector<ShownWindow> shownWindows(Journey& journey, const QString& property) {
    std::vector<ShownWindow> windows;
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", property, "."});
    if (!search.waitForFinished(scaled(10000))) return windows;
    // The piece after the last newline is empty, fails toUInt and is skipped, as is every line
    // that is not a decimal id.
    for (const QByteArray& line : search.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const std::uint32_t id = line.trimmed().toUInt(&ok);
        // Title and geometry are asked for after the search has ended, one window at a time, so
        // the list is not a snapshot of a single moment.
        if (ok) windows.push_back({id, journey.desktop().title(id), journey.desktop().geometry(id)});
    }
    return windows;
}

std::optional<ShownWindow> descriptionReview(Journey& journey, const std::vector<ShownWindow>& shown,
                                             const QRect& library) {
    for (const ShownWindow& window : shown) {
        // The title and geometry tests come first so that the text recognition, the slow part,
        // runs just for windows that could be the review.
        if (!namesLibrary(window.title) && window.rect.intersects(library) && window.rect.width() < library.width() &&
            journey.reads(QRect(window.rect.topLeft(), QSize(window.rect.width(), 80)), "공유할 설명 확인")) {
            return window;
        }
    }
    return std::nullopt;
}

std::vector<QRect> popups(Journey& journey) { return glimmerpad::testing::popups(journey.desktop()); }

// The popups are listed anew on each look, so this may be called before the popup is open. True
// means the entry was clicked, not that the click took effect.
bool chooseInPopup(Journey& journey, const QString& text) {
    return waitFor([&] {
        for (const QRect& popup : popups(journey)) {
            if (journey.clickText(popup, text)) return true;
        }
        return false;
    });
}

bool chooseInList(Journey& journey, const QString& text) {
    // Closed, or only a tooltip is left where the list was.
    const auto listClosed = [&] {
        for (const QRect& popup : popups(journey)) {
            if (journey.reads(popup, text)) return false;
        }
        return true;
    };
    // Fails at once when the entry cannot be found to click; otherwise it clicks up to three
    // times, giving the list up to 8000 ms after each click to go.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!chooseInPopup(journey, text)) return false;
        if (waitFor(listClosed, 8000)) return true;
    }
    return false;
}

bool chooseInSidebarMenu(Journey& journey, const QString& text) {
    // The rectangle is taken once for all looks, so the sidebar must already be shown and at rest.
    const QRect sidebar = journey.window(sidebarTitle);
    return waitFor([&] { return journey.clickText(sidebar, "메뉴"); }) &&
           waitFor([&] { return !popups(journey).empty(); }) && chooseInPopup(journey, text);
}

bool clickBeside(Journey& journey, const QRect& area, const QString& label, int offset) {
    return waitFor([&] {
        // The offset counts from the label's left edge, so the recognised width of the label does
        // not matter: a label starting at x = 2000 with offset 260 is clicked at x = 2260.
        const std::optional<QRect> found = journey.locate(area, label);
        return found && journey.click(QPoint(found->left() + offset, found->center().y()));
    });
}

namespace {

// The lowest dark band across most of the area (a primary button), by its
// pixels: the recogniser does not always read white on black, and on a busy
// machine one reading may take longer than the guide waits.
std::optional<QPoint> darkButton(Journey& journey, const QRect& area) {
    const QImage shown = journey.desktop().grab(area).convertToFormat(QImage::Format_RGB32);
    // Scanning upwards makes the first matching row the bottom edge of the lowest button.
    for (int y = shown.height() - 1; y >= 0; --y) {
        int dark = 0;
        for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 50;
        // In an area 400 pixels wide a row needs more than 240 dark pixels. The point returned is
        // 8 pixels above that row, which puts it inside the button and not on its edge; adding
        // area.topLeft() turns it into screen coordinates.
        if (dark > shown.width() * 6 / 10) return area.topLeft() + QPoint(area.width() / 2, y - 8);
    }
    return std::nullopt;
}

}  // namespace

void startThroughTheGuide(Journey& journey) {
    journey.desktop().setRootBackground(screenPattern());
    // The pointer is placed before the start because the sidebar comes up beside it; here that is
    // on the left monitor, away from the rectangle dragged later.
    ASSERT_TRUE(xdotool({"mousemove", "600", "500"}));
    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));
    // Under a window manager the sidebar may still move as it is framed:
    // its place is taken again for each look.
    const auto sidebar = [&] { return journey.window(sidebarTitle); };
    const auto sidebarText = [&] { return glimmerpad::testing::screenText(journey.desktop().grab(sidebar())).toStdString(); };
    // The result is kept instead of asserted at once, so the screenshot is also taken when the
    // guide did not appear.
    const bool guide = waitFor([&] { return journey.reads(sidebar(), "캡처하고"); }, 30000);
    journey.screenshot("01-first-use-guide");
    ASSERT_TRUE(guide) << sidebarText();
    ASSERT_TRUE(waitFor([&] {
        if (journey.clickText(sidebar(), "시작하기")) return true;
        const std::optional<QPoint> button = darkButton(journey, sidebar());
        return button && journey.click(*button);
    }, 30000)) << sidebarText();
    // "메모부터 시작" is the faint line under the last page's dark button.
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar(), "모아 보세요"); }, 30000)) << sidebarText();
    // darkButton cannot tell one page from another, so this step relies on the wait for the last
    // page's text just before it.
    ASSERT_TRUE(waitFor([&] {
        if (journey.clickText(sidebar(), "메모부터")) return true;
        const std::optional<QPoint> button = darkButton(journey, sidebar());
        // darkButton's point is 8 pixels above the button's lowest dark row, so 46 further down is
        // 38 pixels below that row, on the faint line.
        return button && journey.click(*button + QPoint(0, 46));
    }, 30000)) << sidebarText();
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar(), "새 작업"); }, 30000)) << sidebarText();
    journey.screenshot("02-sidebar");
}

// Call it before connectTheTracker, which picks the entries by the names "Mobile" and "Login";
// expectOneIssue later compares the two ids.
void addTrackerProject(Journey& journey) {
    journey.linear().addTeam({QStringLiteral("team-1"), QStringLiteral("Mobile"), QStringLiteral("MOB")});
    journey.linear().addProject({QStringLiteral("project-1"), QStringLiteral("Login"), QStringLiteral("team-1")});
}

QString keyringSecret(const QString& connectionID) {
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "user", connectionID});
    // A timeout and a failed lookup both give an empty string, which the comparison in
    // connectTheTracker then reports as a wrong key.
    if (!lookup.waitForFinished(scaled(10000)) || lookup.exitCode() != 0) return {};
    return QString::fromUtf8(lookup.readAllStandardOutput()).trimmed();
}

void connectTheTracker(Journey& journey) {
    ASSERT_TRUE(openSettingsPage(journey, 3));
    // Taken once and used for every click below, so the settings window must not move during this
    // step.
    const QRect settings = journey.window(settingsTitle);
    ASSERT_TRUE(waitFor([&] { return journey.reads(settings, "개인 API 키"); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(settings)).toStdString();
    // A key the input method lost or delivered late makes another key, which
    // the tracker refuses: the person types it again.
    std::vector<QVariantList> connections;
    // Besides answering, each call refreshes `connections`, from which the keyring check takes the
    // id.
    const auto connected = [&] {
        return !(connections = journey.query("SELECT id FROM linear_connections")).empty();
    };
    for (int attempt = 0; attempt < 3 && !connected(); ++attempt) {
        ASSERT_TRUE(clickBeside(journey, settings, "API"));
        // Clearing first keeps a second attempt from adding its key to the remains of the first.
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "30", journey.linear().options().apiKey}));
        journey.screenshot("linear-key-typed");
        ASSERT_TRUE(waitFor([&] { return journey.clickText(settings, "확인하고"); }));
        // The result is dropped on purpose: the loop's condition asks again, and the assertion
        // after the loop decides.
        waitFor(connected, 30000);
    }
    ASSERT_TRUE(connected()) << "requests: " << journey.linear().requests().size();
    ASSERT_EQ(keyringSecret(connections[0][0].toString()), journey.linear().options().apiKey);

    // Each picker: its list opened with a click, the entry below the shown
    // one ("선택" or "수동으로 보내기") taken with the arrow key; the page
    // then shows the choice.
    const std::pair<const char*, const char*> choices[] = {
        {"캡처프로젝트", "개인"}, {"Linear팀", "Mobile"}, {"Linear프로젝트", "Login"}, {"캡처별전송", "완료시자동"}};
    for (const auto& [label, entry] : choices) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(waitFor([&] {
            // A picker's list opens only once the page is no longer busy.
            return clickBeside(journey, settings, label) && waitFor([&] { return !popups(journey).empty(); }, 2000);
        }));
        ASSERT_TRUE(xdotool({"key", "--delay", "60", "Down", "Return"}));
        // The list must be gone before the page is read, or the entry could be read in the list
        // itself. The next picker's wait for a popup would also be met by this one's list.
        ASSERT_TRUE(waitFor([&] { return popups(journey).empty(); }));
        ASSERT_TRUE(waitFor([&] { return journey.reads(settings, entry); }))
            << glimmerpad::testing::screenText(journey.desktop().grab(settings)).toStdString();
    }
    journey.screenshot("linear-destination-chosen");
    ASSERT_TRUE(waitFor([&] { return journey.clickText(settings, "연결저장"); }));
    // The click alone proves nothing; the step ends when a project in the library has a
    // destination stored.
    ASSERT_TRUE(waitFor([&] {
        return !journey.query("SELECT id FROM projects WHERE destinationJSON IS NOT NULL").empty();
    }));
    journey.screenshot("linear-connected");
}

bool pressForTheOverlay(Journey& journey, const std::vector<QRect>& monitors) {
    const auto covered = [&] {
        return std::all_of(monitors.begin(), monitors.end(),
                           [&](const QRect& monitor) { return overlayCovers(journey.desktop(), monitor); });
    };
    // Each press gets up to 8000 ms to bring the overlay up before the next one, and the whole is
    // tried for 45000 ms. With an empty `monitors` the first press counts as a success, since
    // all_of is true for no elements.
    return waitFor(
        [&] {
            journey.desktop().pressChord(54);
            return waitFor(covered, 8000);
        },
        45000);
}

QString captureByDrag(Journey& journey, QImage* shown) {
    if (!pressForTheOverlay(journey, {rightMonitor})) return {};
    auto& desktop = journey.desktop();
    if (!shown) {
        drag(desktop, dragged);
    } else {
        // The button held at the end of the drag until the overlay shows the
        // selection (its white frame) and stays as it is.
        desktop.pointerTo(dragged.topLeft());
        desktop.button(1, true);
        // The pointer moves in ten steps as a hand would: the first goes to (2496, 56), a tenth of
        // the way after rounding, and the tenth to the bottom right corner.
        for (int step = 1; step <= 10; ++step)
            desktop.pointerTo(dragged.topLeft() + (dragged.bottomRight() - dragged.topLeft()) * step / 10);
        // bottomRight() is the last pixel inside the rectangle, (3179, 379). Going one further to
        // (3180, 380) makes the distance from the start 760 by 360, the size of `dragged`.
        desktop.pointerTo(dragged.bottomRight() + QPoint(1, 1));
        QImage last;
        waitFor([&] {
            const QImage now = desktop.grab(leftMonitor.united(rightMonitor));
            // The grab begins at (0, 0), so screen coordinates serve as image coordinates. The
            // pixel looked at is the middle of the selection's top edge, (2800, 20).
            const bool framed = now.pixelColor(dragged.topLeft() + QPoint(dragged.width() / 2, 0)) == QColor(Qt::white);
            const bool still = framed && now == last;
            // Stored on every look, framed or not: two equal framed grabs in a row end the wait,
            // and after a timeout the caller still gets the last screen seen.
            last = now;
            return still;
        });
        *shown = last;
        // Released only after the picture is kept, because the release ends the drag and with it
        // the selection on the screen.
        desktop.button(1, false);
    }
    std::vector<QVariantList> rows;
    waitFor([&] {
        rows = journey.query("SELECT items.id FROM items JOIN image_assets ON image_assets.id = items.assetID "
                             "WHERE items.source = 'capture' AND image_assets.status = 'ready'");
        // The sidebar is waited for as well, because the note is typed there next. If a row is
        // found but the sidebar stays away, the id is still returned after the timeout.
        return !rows.empty() && journey.mapped(sidebarTitle);
    });
    return rows.empty() ? QString() : rows.back()[0].toString();
}

QImage storedOriginal(Journey& journey, const QString& itemID) {
    const auto rows = journey.query("SELECT assetID FROM items WHERE id = '" + itemID + "'");
    // An unknown item gives a null image, and so does a file QImage cannot load; callers can test
    // isNull(). The file is named after the asset, not the item.
    if (rows.empty()) return {};
    return QImage(journey.libraryFolder() + "/assets/originals/" + rows[0][0].toString() + ".png");
}

namespace {

QString savedNote(Journey& journey, const QString& itemID) {
    const auto rows = journey.query("SELECT note FROM items WHERE id = '" + itemID + "'");
    // A missing item and an empty note look the same here.
    return rows.empty() ? QString() : rows[0][0].toString();
}

// Latin letters typed in Hangul mode come out as Hangul.
bool hasHangul(const QString& text) {
    // One Hangul character is enough, and single letters of an unfinished syllable count too.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Hangul; });
}

}  // namespace

// The editor must have the keyboard already, and `note` must be Latin: Hangul in the saved text is
// taken as a sign of the wrong input mode.
void typeNote(Journey& journey, const QString& itemID, const QString& note) {
    QString saved;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(xdotool({"type", "--delay", "30", note}));
        // `saved` keeps the last text read, which decides below whether to switch the mode and is
        // quoted in the final failure.
        if (waitFor([&] { return (saved = savedNote(journey, itemID)) == note; }, 20000)) return;
        // Latin letters typed in Hangul mode come out as Hangul (the last
        // syllable still composing, the ones before it saved).
        const bool hangul = hasHangul(saved);
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
        // Without this wait the next attempt could be typed behind text not yet cleared, and the
        // exact comparison would fail again.
        ASSERT_TRUE(waitFor([&] { return savedNote(journey, itemID).isEmpty(); })) << savedNote(journey, itemID).toStdString();
        // Shift+space toggles the mode, so it is pressed only when Hangul came out. After merely
        // lost keys it would switch a correct Latin mode to Hangul.
        if (hangul) {
            ASSERT_TRUE(xdotool({"key", "shift+space"}));
        }
    }
    FAIL() << "typed \"" << note.toStdString() << "\", the library holds \"" << saved.toStdString() << "\"";
}

void typeIntoField(Journey& journey, const QString& text) {
    QString field;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(xdotool({"type", "--delay", "30", text}));
        // Stops as soon as Hangul shows, without waiting out the time for a text that can no
        // longer match; the comparison after it decides.
        waitFor([&] {
            field = journey.focusedText().value_or(QString());
            return field == text || hasHangul(field);
        });
        if (field == text) return;
        const bool switchMode = hasHangul(field);
        ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
        // An absent focused text does not equal an empty string, so losing the focus is not
        // mistaken for a cleared field.
        ASSERT_TRUE(waitFor([&] { return journey.focusedText() == QString(); })) << field.toStdString();
        if (switchMode) {
            ASSERT_TRUE(xdotool({"key", "shift+space"}));
        }
    }
    FAIL() << "typed \"" << text.toStdString() << "\", the field holds \"" << field.toStdString() << "\"";
}

void typeAndComplete(Journey& journey, const QString& itemID, const QString& note) {
    // The capture's note editor, empty, shows its invitation.
    ASSERT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), "메모하세요"); }));
    ASSERT_TRUE(journey.focus(sidebarTitle));
    typeNote(journey, itemID, note);
    // A fatal failure inside typeNote returns from typeNote alone; without this check the keys
    // below would complete an item with the wrong note.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), note); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(journey.window(sidebarTitle))).toStdString();
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    const auto saved = [&] { return savedNote(journey, itemID); };
    // Checks that the note is unchanged after the first Ctrl+Return, for instance that no line
    // break was added, before the second completes the item.
    ASSERT_TRUE(waitFor([&] { return saved() == note; })) << saved().toStdString();
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    ASSERT_TRUE(waitFor([&] { return !journey.query("SELECT id FROM items WHERE isFinalized = 1 AND id = '" + itemID + "'").empty(); }));
}

// A job that exists but does not reach `state` in time gives an empty string, just like no job at
// all; trackerStory tells the two apart.
QString jobIn(Journey& journey, const QString& itemID, const QString& state, int milliseconds) {
    std::vector<QVariantList> rows;
    waitFor([&] {
        rows = journey.query("SELECT id FROM transfer_jobs WHERE state = '" + state + "' AND itemID = '" + itemID + "'");
        return !rows.empty();
    }, milliseconds);
    return rows.empty() ? QString() : rows[0][0].toString();
}

std::string trackerStory(Journey& journey) {
    QString story;
    // The LEFT JOIN keeps jobs that have no delivery record yet; their delivery columns print as
    // blanks. A job with several records gets a line for each.
    for (const QVariantList& job : journey.query("SELECT j.state, j.intent, d.attemptCount, d.nextAttemptAt, d.errorCode, "
                                                 "d.mutationStarted FROM transfer_jobs j LEFT JOIN delivery_records d "
                                                 "ON d.jobID = j.id")) {
        story += "job";
        for (const QVariant& column : job) story += " " + column.toString();
        story += "\n";
    }
    for (const auto& request : journey.linear().requests())
        story += request.operation + " " + QString::number(request.status) + " " + request.unexpected + "\n";
    return story.toStdString();
}

void expectOneIssue(Journey& journey, const QString& jobID, const QString& note, bool interrupted) {
    auto& tracker = journey.linear();
    // Fatal because front() below needs an issue to exist; the same holds for the checks on
    // `uploads` and on the description, while plain comparisons are EXPECTs so that all of them
    // are reported.
    ASSERT_EQ(tracker.issues().size(), 1u);
    // After a kill the application may send the creation or the upload again, so the counts are
    // checked for an undisturbed run alone.
    if (!interrupted) {
        EXPECT_EQ(tracker.count("GlimmerpadIssueCreate"), 1);
    }
    const auto issue = tracker.issues().front();
    EXPECT_EQ(issue.teamID, QStringLiteral("team-1"));
    EXPECT_EQ(issue.projectID, QStringLiteral("project-1"));
    const auto uploads = tracker.uploads();
    ASSERT_FALSE(uploads.empty());
    if (!interrupted) {
        EXPECT_EQ(uploads.size(), 1u);
    }
    EXPECT_EQ(uploads.back().putCount, 1);
    ASSERT_TRUE(issue.description);
    EXPECT_TRUE(issue.description->contains(uploads.back().assetUrl));
    EXPECT_TRUE(issue.description->contains(note));
    EXPECT_TRUE(quillstone::DeliveryBody::carriesMarkers(*issue.description, jobID, jobID)) << issue.description->toStdString();
    EXPECT_TRUE(tracker.unexpected().empty());
}

// gtest's ASSERT macros work only in functions returning void, so failures here are checked by
// hand. The caller must have called addTrackerProject first.
QString completeACaptureOfAConnectedProject(Journey& journey, const QString& note) {
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return {};
    connectTheTracker(journey);
    if (::testing::Test::HasFatalFailure()) return {};
    const QString itemID = captureByDrag(journey);
    EXPECT_FALSE(itemID.isEmpty());
    // EXPECT_FALSE records a non-fatal failure, which HasFatalFailure does not see, so the empty
    // id is tested by itself.
    if (itemID.isEmpty()) return {};
    typeAndComplete(journey, itemID, note);
    return ::testing::Test::HasFatalFailure() ? QString() : itemID;
}

const QString settingsTitle = QStringLiteral("설정");

bool openSettingsPage(Journey& journey, int page) {
    if (!chooseInSidebarMenu(journey, "설정") || !waitFor([&] { return journey.mapped(settingsTitle); }) ||
        !journey.focus(settingsTitle))
        return false;
    // The page bar across the top: five equal segments, the chosen one dark
    // ("캡처" at first). A window not yet painted reads dark everywhere, and
    // one still settling may move under the pointer, so the bar is the row
    // where exactly one segment is dark, and the page is open once the wanted
    // segment is that one.
    return waitFor([&] {
        const QRect settings = journey.window(settingsTitle);
        if (settings.isEmpty()) return false;
        const QImage top = journey.desktop().grab(QRect(settings.topLeft(), QSize(settings.width(), 120)));
        const auto dark = [&](int segment, int y) {
            // The middle of the segment: in a window 1000 pixels wide the five segments are
            // sampled at x = 100, 300, 500, 700 and 900.
            const int x = top.width() * (2 * segment + 1) / 10;
            // Two points 6 pixels apart must both be dark, so a thin line across the window does
            // not pass for a segment.
            return qGray(top.pixel(x, y)) < 80 && qGray(top.pixel(x, y + 6)) < 80;
        };
        // The bound keeps the second sample inside the image: with 120 rows the last y tried is
        // 113.
        for (int y = 0; y + 6 < top.height(); ++y) {
            std::vector<int> chosen;
            for (int segment = 0; segment < 5; ++segment) {
                if (dark(segment, y)) chosen.push_back(segment);
            }
            if (chosen.size() != 1) continue;
            if (chosen.front() == page) return true;
            // A click is not yet success: the next look must find the wanted segment dark. For
            // page 3 in a window 1000 pixels wide it lands at x = 700.
            journey.click(settings.topLeft() + QPoint(top.width() * (2 * page + 1) / 10, y + 6));
            return false;
        }
        return false;
    });
}

void chooseInFileDialog(Journey& journey, const QString& title, const QString& path) {
    ASSERT_TRUE(waitFor([&] { return journey.mapped(title); })) << title.toStdString();
    ASSERT_TRUE(journey.focus(title));
    // Under X11 a paste is served by the process that owns the clipboard, so this test process
    // must stay alive and responsive until the dialog has the text.
    QGuiApplication::clipboard()->setText(path);
    // Keys sent before the name field has the focus are lost: the whole
    // name is pasted again until the dialog shows it.
    ASSERT_TRUE(waitFor(
        [&] {
            // Ctrl+A makes a repeated paste replace the earlier one. The file name alone is looked
            // for on the screen, not the whole path.
            return xdotool({"key", "ctrl+a", "ctrl+v"}) &&
                   waitFor([&] { return journey.reads(journey.window(title), QFileInfo(path).fileName()); }, 8000);
        },
        45000));
    journey.screenshot("file-dialog-" + QFileInfo(path).baseName());
    // A first Return may only close the completion list.
    ASSERT_TRUE(waitFor([&] {
        // Return is pressed again if the dialog is still there after 3000 ms; the step succeeds
        // only once the window is gone.
        return xdotool({"key", "Return"}) && waitFor([&] { return !journey.mapped(title); }, 3000);
    })) << title.toStdString();
}

}  // namespace e2e
