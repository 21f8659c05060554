// Caring for the library: a backup of the whole library made from the
// settings, restored beside it as a second library that holds the first one's
// capture and note, and the application switched between the two; a damaged
// original found by the storage check and repaired from a file the person
// kept.
#include "journey_steps.h"
#include "library_query.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <tuple>

namespace {

using namespace e2e;

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folder of the one library restored under the data root, once it holds
// its database.
QString restoredLibrary(Journey& journey) {
    const QDir restored(QDir(journey.libraryFolder()).filePath("restored"));
    for (const QString& name : restored.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!QUuid::fromString(name).isNull() && QFileInfo::exists(restored.filePath(name + "/notebook.sqlite")))
            return restored.filePath(name);
    }
    return {};
}

// The captured item's image asset: its id and SHA-256.
std::vector<QVariantList> assetOf(Journey& journey, const QString& itemID) {
    return journey.query("SELECT image_assets.id, image_assets.sha256 FROM items JOIN image_assets ON "
                         "image_assets.id = items.assetID WHERE items.id = '" + itemID + "'");
}

// Whether the area shows the pattern's red: the captured image.
bool showsTheCapture(Journey& journey, const QRect& area) {
    const QImage image = journey.desktop().grab(area);
    int red = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) red += image.pixel(x, y) == qRgb(200, 30, 30);
    }
    return red > 200;
}

TEST(Journey, ABackupRestoredAsASecondLibraryIsSwitchedToAndBack) {
    Journey journey("library-care-backup");
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const QString itemID = captureByDrag(journey);
    ASSERT_FALSE(itemID.isEmpty());
    typeAndComplete(journey, itemID, "kept in the backup");
    if (::testing::Test::HasFatalFailure()) return;
    const auto asset = assetOf(journey, itemID);
    ASSERT_EQ(asset.size(), 1u);

    // The settings' "일반" page, from the sidebar's menu.
    journey.desktop().pressChord(57);  // Ctrl+Alt+Super+N: the sidebar again
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }));
    ASSERT_TRUE(openSettingsPage(journey, 4));
    const QRect settings = journey.window(settingsTitle);
    ASSERT_TRUE(waitFor([&] { return journey.reads(settings, "백업 만들기"); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(settings)).toStdString();
    journey.screenshot("03-general-settings");

    // "백업 만들기" → "전체 보관함": the backup folder named in the dialog.
    const QString backup = QFileInfo(journey.libraryFolder()).absolutePath() + "/kept.capturebackup";
    ASSERT_TRUE(waitFor([&] { return journey.clickText(settings, "백업 만들기"); }));
    ASSERT_TRUE(waitFor([&] { return !popups(journey).empty(); }));
    ASSERT_TRUE(chooseInPopup(journey, "전체 보관함"));
    chooseInFileDialog(journey, "전체 보관함 백업", backup);
    if (::testing::Test::HasFatalFailure()) return;
    // The backup is put together beside the folder and moved into place
    // whole: its manifest there means it is done. (The status that says so
    // lasts seconds; on a busy machine the screen may not be read in time.)
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(backup + "/backup.json"); }, 30000))
        << glimmerpad::testing::screenText(journey.desktop().grab(settings)).toStdString();
    journey.screenshot("04-backup-saved");

    // A note made after the backup: the first library's own.
    const QRect sidebar = journey.window(sidebarTitle);
    ASSERT_TRUE(journey.focus(sidebarTitle));
    ASSERT_TRUE(waitFor([&] { return journey.clickText(sidebar, "메모 추가"); }));
    // The new note in the library, its editor open; the note is typed until
    // the library holds it.
    std::vector<QVariantList> added;
    ASSERT_TRUE(waitFor([&] { return !(added = journey.query("SELECT id FROM items WHERE source = 'note'")).empty(); }));
    ASSERT_TRUE(waitFor([&] { return journey.reads(sidebar, "메모하세요"); }));
    typeNote(journey, added[0][0].toString(), "after the backup");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    ASSERT_TRUE(waitFor([&] { return journey.query("SELECT id FROM items WHERE note = 'after the backup'").size() == 1u; }));
    const auto showsTheFirst = [&] { return journey.reads(sidebar, "after the backup"); };
    ASSERT_TRUE(waitFor(showsTheFirst));

    // "백업 복원…": the backup folder restored as a new library, which opens.
    // The button may still be held by the backup's end: clicked until its
    // dialog shows.
    const QString restoreTitle = QStringLiteral("백업에서 새 보관함 열기");
    ASSERT_TRUE(waitFor([&] {
        return journey.clickText(settings, "백업 복원") && waitFor([&] { return journey.mapped(restoreTitle); }, 5000);
    }, 30000));
    chooseInFileDialog(journey, restoreTitle, backup);
    if (::testing::Test::HasFatalFailure()) return;
    QString second;
    ASSERT_TRUE(waitFor([&] { return !(second = restoredLibrary(journey)).isEmpty(); }, 30000));
    const QString secondID = QFileInfo(second).fileName();
    const QString selection = journey.libraryFolder() + "/library-selection.json";
    // The application chose it: its selection names the new library.
    ASSERT_TRUE(waitFor([&] { return readAll(selection) == "\"" + secondID + "\""; }, 30000))
        << readAll(selection).toStdString();
    journey.screenshot("05-restored");

    // The second library holds the first one's capture, note and original.
    const QString secondDatabase = second + "/notebook.sqlite";
    const auto restoredItem = glimmerpad::testing::queryLibraryUntil(
        [&] { return secondDatabase; },
        "SELECT items.note, image_assets.sha256 FROM items JOIN image_assets ON image_assets.id = items.assetID "
        "WHERE items.id = '" + itemID + "'",
        [](const std::vector<QVariantList>& rows) { return rows.size() == 1u; });
    ASSERT_EQ(restoredItem.size(), 1u);
    EXPECT_EQ(restoredItem[0][0].toString(), "kept in the backup");
    EXPECT_EQ(restoredItem[0][1], asset[0][1]);
    EXPECT_EQ(sha256Of(second + "/assets/originals/" + asset[0][0].toString() + ".png"), asset[0][1].toString().toLatin1());
    EXPECT_TRUE(Journey::query(secondDatabase, "SELECT id FROM items WHERE note = 'after the backup'").empty());

    // The application shows the second library: the settings name it (by
    // its restore's date, whose Korean short form starts with the year's two
    // digits: the recogniser reads them better than "복원"), the sidebar has
    // the capture and not the later note.
    std::optional<QRect> label;
    ASSERT_TRUE(waitFor([&] { return (label = journey.locate(settings, "현재보관함")).has_value(); }));
    const QRect current(label->right() + 1, label->top() - 10, settings.right() - label->right(), label->height() + 20);
    const QString secondTitle = QString::number(QDate::currentDate().year() % 100) + QLatin1Char('.');
    const QString firstTitle = QStringLiteral("기본보관함");
    const auto shows = [&](const QString& library, bool first) {
        return waitFor([&] {
            return journey.reads(current, library) && journey.reads(sidebar, "kept in the backup") &&
                   showsTheFirst() == first;
        });
    };
    EXPECT_TRUE(shows(secondTitle, false)) << glimmerpad::testing::screenText(journey.desktop().grab(current)).toStdString();

    // "현재 보관함": the first library again (the entry above), then the
    // second.
    QString shown = secondTitle;
    for (const auto& [choice, key, id, first] :
         {std::tuple{firstTitle, "Up", QStringLiteral("default"), true}, std::tuple{secondTitle, "Down", secondID, false}}) {
        SCOPED_TRACE(choice.toStdString());
        ASSERT_TRUE(waitFor([&] {
            return journey.clickText(current, shown) && waitFor([&] { return !popups(journey).empty(); }, 2000);
        }));
        ASSERT_TRUE(xdotool({"key", "--delay", "60", key, "Return"}));
        ASSERT_TRUE(waitFor([&] { return popups(journey).empty(); }));
        EXPECT_TRUE(waitFor([&] { return readAll(selection) == "\"" + id + "\""; })) << readAll(selection).toStdString();
        EXPECT_TRUE(shows(choice, first)) << glimmerpad::testing::screenText(journey.desktop().grab(current)).toStdString();
        journey.screenshot(QStringLiteral("06-switched-to-") + (first ? "first" : "second"));
        shown = choice;
    }

    EXPECT_TRUE(journey.stop(SIGTERM));
}

TEST(Journey, ATruncatedOriginalIsFoundAndRepairedFromAKeptFile) {
    Journey journey("library-care-repair");
    startThroughTheGuide(journey);
    if (::testing::Test::HasFatalFailure()) return;
    const QString itemID = captureByDrag(journey);
    ASSERT_FALSE(itemID.isEmpty());
    const auto asset = assetOf(journey, itemID);
    ASSERT_EQ(asset.size(), 1u);
    const QString assetID = asset[0][0].toString();
    const QByteArray sha256 = asset[0][1].toString().toLatin1();
    const QString assets = journey.libraryFolder() + "/assets/";
    const QString original = assets + "originals/" + assetID + ".png";

    // The person kept a copy of the capture; with the application closed,
    // the original loses its second half.
    const QString kept = QFileInfo(journey.libraryFolder()).absolutePath() + "/kept-capture.png";
    ASSERT_TRUE(QFile::copy(original, kept));
    ASSERT_TRUE(journey.stop(SIGTERM));
    const qint64 whole = QFileInfo(original).size();
    ASSERT_TRUE(QFile::resize(original, whole / 2));
    journey.start();
    ASSERT_TRUE(waitFor([&] { return journey.mapped(sidebarTitle); }, 30000));

    // The library window's "전달" → "보관함 파일 점검·복구…": the check finds
    // the damaged image.
    ASSERT_TRUE(chooseInSidebarMenu(journey, "보관함 열기"));
    ASSERT_TRUE(waitFor([&] { return journey.mapped(libraryTitle); }));
    const QRect library = journey.window(libraryTitle);
    // The library window first tells what the start found, under the title
    // that says the library did open; Return ("확인") lets it go.
    const QString alertTitle = QStringLiteral("보관함을 열었습니다");
    ASSERT_TRUE(waitFor([&] { return journey.mapped(alertTitle); }));
    const QRect alert = journey.window(alertTitle);
    EXPECT_TRUE(waitFor([&] { return journey.reads(alert, "손상되었습니다"); }))
        << glimmerpad::testing::screenText(journey.desktop().grab(alert)).toStdString();
    journey.screenshot("03-told-at-start");
    ASSERT_TRUE(journey.focus(alertTitle));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitFor([&] { return !journey.mapped(alertTitle); }));
    // The item's pane, left of where the sidebar may be: no image to show.
    const QRect pane(library.x() + library.width() * 9 / 20, library.y() + 100, library.width() * 3 / 10, 300);
    EXPECT_FALSE(showsTheCapture(journey, pane));
    ASSERT_TRUE(journey.focus(libraryTitle));
    const QRect toolbar(library.topLeft(), QSize(library.width(), 70));
    // "전달" reads poorly beside its menu mark: the button between "이미지
    // 추가" and "전송 상태".
    ASSERT_TRUE(waitFor([&] {
        const std::optional<QRect> before = journey.locate(toolbar, "이미지추가");
        const std::optional<QRect> after = journey.locate(toolbar, "전송상태");
        return before && after && journey.click(QPoint((before->right() + after->left()) / 2, after->center().y()));
    }));
    ASSERT_TRUE(chooseInPopup(journey, "점검"));
    const QString repairTitle = QStringLiteral("보관함 파일 점검·복구");
    ASSERT_TRUE(waitFor([&] { return journey.mapped(repairTitle); }));
    const QRect repair = journey.window(repairTitle);
    ASSERT_TRUE(waitFor([&] { return journey.reads(repair, "보관한 이미지가 없거나 손상됨"); }, 30000))
        << glimmerpad::testing::screenText(journey.desktop().grab(repair)).toStdString();
    journey.screenshot("04-damage-found");

    // "같은 원본 파일 선택…" and the kept copy: the original is whole again,
    // the damaged one set aside.
    ASSERT_TRUE(waitFor([&] { return journey.clickText(repair, "같은 원본 파일 선택"); }));
    chooseInFileDialog(journey, "저장 당시와 같은 PNG 선택", kept);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return journey.reads(repair, "문제를 찾지 못했습니다"); }, 30000))
        << glimmerpad::testing::screenText(journey.desktop().grab(repair)).toStdString();
    journey.screenshot("05-repaired");
    EXPECT_EQ(sha256Of(original), sha256);
    EXPECT_EQ(QImage(original).size(), dragged.size());
    const auto status = [&] { return journey.query("SELECT status FROM image_assets WHERE id = '" + assetID + "'"); };
    EXPECT_TRUE(waitFor([&] { return status() == std::vector<QVariantList>{{QStringLiteral("ready")}}; }));
    EXPECT_EQ(status(), std::vector<QVariantList>{{QStringLiteral("ready")}});
    const QStringList aside = QDir(assets + "quarantine").entryList({"repair-*-" + assetID + ".png"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(assets + "quarantine/" + aside[0]).size(), whole / 2);

    ASSERT_TRUE(waitFor([&] { return journey.clickText(repair, "닫기"); }));
    EXPECT_TRUE(waitFor([&] { return !journey.mapped(repairTitle); }));
    // The library window shows the image again.
    EXPECT_TRUE(waitFor([&] { return showsTheCapture(journey, pane); }));
    journey.screenshot("06-image-back");
    EXPECT_TRUE(journey.stop(SIGTERM));
}

}  // namespace
