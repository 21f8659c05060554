// The everyday road under a window manager (openbox), as a new user walks it:
// a capture opened from the sidebar's list shows its note editor and what is
// typed; "이미지 편집" opens one editor; a redacted capture's PDF export
// offers the review of its shared description before it asks for a file
// name; a word of the capture finds it. On the way: a second start brings the
// sidebar forward, the library window opened from the sidebar and the
// settings window opened beside it are not covered by it, and the library
// window's menu leads to the settings and back to the sidebar.
#include "journey_steps.h"
#include "slow_painting_window.h"
#include "window_manager.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <initializer_list>

namespace {

using namespace e2e;

// The client windows the server shows, inside the manager's frames, over
// 100 pixels each way.
std::vector<ShownWindow> clientWindows(Journey& journey) {
    std::vector<ShownWindow> windows = shownWindows(journey, "--name");
    std::erase_if(windows,
                  [](const ShownWindow& shown) { return shown.rect.width() <= 100 || shown.rect.height() <= 100; });
    return windows;
}

// Gives a managed window the keyboard, as a click on it would.
bool activate(Journey& journey, const QString& title) {
    const std::uint32_t id = journey.desktop().mappedWindow(title);
    return id && xdotool({"windowactivate", "--sync", QString::number(id)});
}

// Clicks the word in the first of the areas that reads it: the recogniser may
// misread small coloured text in one cut of the screen and read it in another.
bool clickTextIn(Journey& journey, std::initializer_list<QRect> areas, const QString& word) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return journey.clickText(area, word); });
}

// Whether one of the areas reads the text.
bool readsIn(Journey& journey, std::initializer_list<QRect> areas, const QString& text) {
    return std::any_of(areas.begin(), areas.end(), [&](const QRect& area) { return journey.reads(area, text); });
}

std::string screenText(Journey& journey, const QRect& area) {
    return glimmerpad::testing::screenText(journey.desktop().grab(area)).toStdString();
}

TEST(Journey, TheEverydayRoadUnderAWindowManager) {
    // The manager outlives the journey, whose last screenshot shows the
    // windows in its frames.
    glimmerpad::testing::WindowManager manager;
    ASSERT_TRUE(manager.running());
    Journey journey("everyday-road");
    journey.exposeToScreenReaders();
    auto& desktop = journey.desktop();
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;

    // A capture with the hot key over a corner of the tile where another
    // program's window draws slowly (blank for a moment whenever uncovered):
    // the stored original is what the overlay showed. The sidebar shows the
    // capture's editor.
    QString itemID;
    {
        using glimmerpad::testing::SlowPaintingWindow;
        SlowPaintingWindow slow(QStringLiteral("느린 창"), QRect(2900, 60, 240, 110));
        ASSERT_TRUE(slow.ok());
        QRect drawn;
        ASSERT_TRUE(waitFor([&] {
            drawn = desktop.geometry(slow.window());
            return drawn.size() == QSize(240, 110) && SlowPaintingWindow::showsPattern(desktop.grab(drawn), {0, 0});
        }));
        ASSERT_TRUE(dragged.contains(drawn));
        QImage shown;
        itemID = captureByDrag(journey, &shown);
        ASSERT_FALSE(itemID.isEmpty());
        const QImage stored = storedOriginal(journey, itemID).convertToFormat(QImage::Format_RGB32);
        shown.save(journey.outputFolder() + "/02-overlay-over-a-slow-window.png");
        stored.save(journey.outputFolder() + "/02-stored-capture.png");
        ASSERT_EQ(stored.size(), dragged.size());
        EXPECT_TRUE(SlowPaintingWindow::showsPattern(shown.copy(drawn), {0, 0}));
        const QRect around = drawn.adjusted(-10, -10, 10, 10);
        EXPECT_TRUE(stored.copy(around.translated(-dragged.topLeft())) ==
                    shown.convertToFormat(QImage::Format_RGB32).copy(around))
            << "the stored original differs from what the overlay showed around the slow window";
    }
    ASSERT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), "메모하세요"); }));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(journey.window(sidebarTitle), "목록"); }));
    ASSERT_TRUE(waitFor([&] { return !journey.reads(journey.window(sidebarTitle), "메모하세요"); }));

    // A second start, with the pointer elsewhere: the running copy's sidebar
    // comes to the pointer (shown for its list, the shorter panel).
    ASSERT_TRUE(xdotool({"mousemove", "1300", "560"}));
    const QRect before = journey.window(sidebarTitle);
    EXPECT_EQ(journey.launchAgain(), 0);
    ASSERT_TRUE(waitFor([&] { return journey.window(sidebarTitle) != before; }));
    QRect sidebar = journey.window(sidebarTitle);
    EXPECT_TRUE(sidebar.contains(QPoint(1340, 560))) << sidebar.x() << "," << sidebar.y();
    EXPECT_LE(sidebar.height(), 480);

    // The capture opened from the list: the panel makes room, the editor is
    // in sight and takes what is typed.
    ASSERT_TRUE(waitFor([&] {
        sidebar = journey.window(sidebarTitle);
        const std::optional<QRect> row = journey.locate(sidebar, "캡처1");
        return row && journey.click(QPoint(sidebar.center().x(), row->center().y()));
    })) << screenText(journey, sidebar);
    ASSERT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), "메모하세요"); }))
        << screenText(journey, journey.window(sidebarTitle));
    sidebar = journey.window(sidebarTitle);
    EXPECT_GT(sidebar.height(), 480);
    ASSERT_TRUE(activate(journey, sidebarTitle));
    const QString note = QStringLiteral("harbour lights");
    typeNote(journey, itemID, note);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return journey.reads(journey.window(sidebarTitle), note); }))
        << screenText(journey, journey.window(sidebarTitle));
    journey.screenshot("03-sidebar-opened-capture");

    // The library window from the sidebar's menu, clear of the sidebar.
    ASSERT_TRUE(chooseInSidebarMenu(journey, "보관함 열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    QRect library;
    ASSERT_TRUE(waitFor([&] {
        library = journey.window(libraryTitle);
        return library.width() >= 880 && journey.reads(library, "전달");
    })) << screenText(journey, journey.window(libraryTitle));
    sidebar = journey.window(sidebarTitle);
    EXPECT_FALSE(library.intersects(sidebar));
    journey.screenshot("04-library-beside-sidebar");

    // "이미지 편집" once: one editor window, over the library window.
    const auto editors = [&] {
        std::vector<ShownWindow> found;
        for (const ShownWindow& shown : clientWindows(journey)) {
            if (!namesLibrary(shown.title) && shown.title != sidebarTitle && shown.rect.width() >= 880) found.push_back(shown);
        }
        return found;
    };
    // The row's small link text reads in the right half of the window's top
    // when the whole window misreads it.
    const QRect detailTop(library.center().x(), library.top(), library.width() / 2, library.height() / 3);
    ASSERT_TRUE(waitFor([&] { return clickTextIn(journey, {library, detailTop}, "이미지편집"); }))
        << screenText(journey, library);
    // The windows of one look: a window seen by one look may be gone by the next.
    std::vector<ShownWindow> opened;
    ASSERT_TRUE(waitFor([&] { return !(opened = editors()).empty(); }));
    // Whatever else would open has opened by the time the canvas shows.
    const QRect editor = opened.front().rect;
    const QRect toolbar(editor.topLeft(), QSize(editor.width(), 70));
    // Its halves: the tool picker at the left, the closing button at the right.
    const QRect toolbarLeft(toolbar.topLeft(), QSize(toolbar.width() / 2, toolbar.height()));
    const QRect toolbarRight(toolbar.center().x(), toolbar.top(), toolbar.width() / 2, toolbar.height());
    ASSERT_TRUE(waitFor([&] { return journey.reads(toolbar, "화살표"); }));
    EXPECT_EQ(editors().size(), 1u);
    EXPECT_LT((editor.center() - library.center()).manhattanLength(), 200);

    // A redaction over the capture's red box, drawn with the picker's "완전 가림".
    ASSERT_TRUE(waitFor([&] { return journey.clickText(toolbar, "화살표"); }));
    ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
    ASSERT_TRUE(chooseInList(journey, "완전가림"));
    ASSERT_TRUE(waitFor([&] { return readsIn(journey, {toolbar, toolbarLeft}, "완전가림"); }))
        << screenText(journey, toolbar);
    std::optional<QPoint> red;
    ASSERT_TRUE(waitFor([&] {
        const QImage shown = desktop.grab(editor).convertToFormat(QImage::Format_RGB32);
        for (int y = 70; y < shown.height() && !red; ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (QColor(shown.pixel(x, y)) == QColor(200, 30, 30)) {
                    red = editor.topLeft() + QPoint(x, y);
                    break;
                }
            }
        }
        return red.has_value();
    }));
    drag(desktop, QRect(*red + QPoint(40, 30), QSize(120, 70)));
    ASSERT_TRUE(waitFor([&] {
        return !journey.query("SELECT id FROM items WHERE hasRedaction = 1 AND id = '" + itemID + "'").empty();
    }));
    ASSERT_TRUE(waitFor([&] { return clickTextIn(journey, {toolbar, toolbarRight}, "닫기"); }))
        << screenText(journey, toolbar);
    ASSERT_TRUE(waitFor([&] { return editors().empty(); }));

    // "전달" → "PDF 문서 저장…": no file name is asked; the review is offered.
    const QString dialogTitle = QStringLiteral("PDF 문서");
    const auto choosePdf = [&] {
        ASSERT_TRUE(activate(journey, libraryTitle));
        ASSERT_TRUE(waitFor([&] { return journey.clickText(QRect(library.topLeft(), QSize(library.width(), 120)), "전달"); }));
        ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
        ASSERT_TRUE(chooseInPopup(journey, "PDF문서저장"));
    };
    choosePdf();
    if (::testing::Test::HasFatalFailure()) return;
    std::optional<ShownWindow> review;
    ASSERT_TRUE(waitFor([&] {
        review = descriptionReview(journey, clientWindows(journey), library);
        return review.has_value();
    })) << screenText(journey, library);
    EXPECT_FALSE(journey.mapped(dialogTitle));
    journey.screenshot("05-export-offers-the-review");
    ASSERT_TRUE(waitFor([&] { return journey.clickText(review->rect, "이설명사용"); }))
        << screenText(journey, review->rect);
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(review->title) || journey.desktop().geometry(review->id) != review->rect; }));

    // The saved review lets the output go on: the name is asked at once.
    const QString pdf = journey.outputFolder() + "/road.pdf";
    chooseInFileDialog(journey, dialogTitle, pdf);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return QFileInfo(pdf).size() > 0; }, 30000));

    // A word the capture shows finds it once its text is recognised.
    ASSERT_TRUE(waitFor([&] {
        return !journey.query("SELECT itemID FROM ocr_results WHERE state = 'ready' AND itemID = '" + itemID + "'").empty();
    }, 60000));
    ASSERT_TRUE(activate(journey, libraryTitle));
    // The field's faint placeholder reads best in the right half of the tool bar.
    const QRect searchBar(library.center().x(), library.top(), library.width() / 2, 60);
    ASSERT_TRUE(waitFor([&] { return clickTextIn(journey, {library, searchBar}, "이미지속글자검색"); }))
        << screenText(journey, searchBar);
    typeIntoField(journey, "HARBOUR");
    if (::testing::Test::HasFatalFailure()) return;
    // Below the tool bar (and the field that holds the typed word): the hits
    // start right under it.
    const QRect results(library.left(), library.top() + 60, library.width(), library.height() - 100);
    ASSERT_TRUE(waitFor([&] { return journey.reads(results, "HARBOUR"); }, 20000)) << screenText(journey, results);
    journey.screenshot("06-search-finds-the-capture");

    // The application menu of the library window: the settings and the sidebar.
    const QRect menuBar(library.topLeft(), QSize(library.width(), 40));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(menuBar, "글리머패드"); }));
    ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
    ASSERT_TRUE(waitFor([&] {
        const std::vector<QRect> shown = popups(journey);
        return !shown.empty() && journey.reads(shown.front(), "사이드바 열기");
    }));
    journey.screenshot("07-library-menu");
    ASSERT_TRUE(chooseInPopup(journey, "사이드바열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }));
    ASSERT_TRUE(activate(journey, libraryTitle));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(settingsTitle); }));
    sidebar = journey.window(sidebarTitle);
    QRect settings;
    ASSERT_TRUE(waitFor([&] {
        settings = journey.window(settingsTitle);
        return journey.reads(settings, "캡처");
    }));
    EXPECT_FALSE(settings.intersects(sidebar));
    journey.screenshot("08-settings-beside-sidebar");

    // Ctrl+W closes the library window; the application keeps running.
    ASSERT_TRUE(activate(journey, libraryTitle));
    ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(libraryTitle); }));
    EXPECT_TRUE(journey.running());
    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
