// Pictures of every page, card and sheet with fixture data, for looking at
// them as a user would. Run on demand under a display:
//   GLIMMERPAD_TEST_DISPLAY=1 GLIMMERPAD_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 1920x1080x24"
//     glimmerpad_settings_tests --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'
#include "fake_settings_host.h"
#include "maintenance_library.h"
#include "model/settings/capture_preferences.h"
#include "model/library/capture_recovery_model.h"
#include "model/settings/login_launch_model.h"
#include "model/settings/onboarding_model.h"
#include "model/library/storage_repair_model.h"
#include "settings_test_support.h"
#include "views/common/form_section.h"
#include "views/library/capture_recovery_view.h"
#include "views/library/storage_repair_view.h"
#include "views/onboarding/capture_onboarding_view.h"
#include "views/onboarding/capture_permission_help.h"
#include "views/settings/settings_view.h"

#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QDialog>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace glimmerpad;
using namespace quillstone;
using namespace settingstest;

namespace {

// The default folder is used only when the variable is unset.
QString shotsFolder() { return qEnvironmentVariable("GLIMMERPAD_SHOTS", QStringLiteral("/tmp/glimmerpad-shots")); }

// Saves one picture of a widget. It stays shown afterwards, so one widget can be shot again in its
// next state. A failed save is a non-fatal failure carrying the picture's name, and the remaining
// pictures are still taken.
void shoot(QWidget* widget, const QString& name) {
    widget->show();
    waitFor([&] { return widget->isVisible(); });
    // Handling one event can post another, as when a layout request leads to a resize, so several
    // rounds run before the picture is taken.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QDir().mkpath(shotsFolder());
    // grab() renders the widget itself, not the screen, so a window lying over it does not get
    // into the picture. The suffix chooses the PNG format.
    EXPECT_TRUE(widget->grab().save(shotsFolder() + "/" + name + ".png")) << name.toStdString();
}

// Reports a fixed status and does nothing on request, so taking pictures never changes what runs
// at login.
struct StaticLaunch : LoginLaunchService {
    LoginLaunchStatus status() const override { return LoginLaunchStatus::enabled; }
    void registerLaunch() override {}
    void unregisterLaunch() override {}
    void openSettings() override {}
};

// A capture-like picture: a window with a title bar and some text lines.
QByteArray fixturePng() {
    QImage image(640, 400, QImage::Format_RGB32);
    // A QImage of a given size starts with uninitialised pixels, so it is filled before anything
    // is drawn.
    image.fill(QColor(246, 247, 249));
    QPainter painter(&image);
    painter.fillRect(0, 0, 640, 36, QColor(52, 98, 180));
    painter.setPen(Qt::white);
    painter.drawText(16, 24, QStringLiteral("결제 오류 화면"));
    painter.setPen(QColor(60, 60, 60));
    for (int line = 0; line < 8; ++line) painter.fillRect(32, 70 + line * 36, 380 + (line % 3) * 60, 14, QColor(200, 205, 214));
    painter.fillRect(460, 300, 140, 56, QColor(220, 60, 60));
    // Painting has to be finished before the image is encoded.
    painter.end();
    return quillstone::testing::encodeImage(image);
}

}  // namespace

// The fixture is filled in before the view is built, because nothing here publishes a later change
// of the host. Statuses and an error that would seldom meet are set together so that their lines
// can be looked at in one go.
TEST(DISABLED_Screenshots, SettingsPages) {
    FakeSettingsHost host;
    CapturePreferences preferences(host.settings);
    preferences.setExportFolder("/home/사용자/문서/글리머패드 캡처");
    host.projectList = {{"P1", "개인", std::nullopt, std::nullopt}, {"P2", "결제 개편", std::nullopt, std::nullopt},
                        {"P3", "고객 지원", std::nullopt, std::nullopt}};
    host.slots_ = {{"P2", 2}};
    host.libraryList << LibraryLocation{"A1", "복원된 보관함 12월", QString()};
    host.libraryFolder = QString("/home/사용자/.local/share/Glimmerpad");
    host.cacheFolder = QString("/home/사용자/.local/share/Glimmerpad/assets/thumbnails");
    // By the sum that StoragePolicySection::eligibleLine does, nothing is subtracted here: 42
    // previews and 18.4 MB can be cleaned up, beside 7 protected and 120 recently used ones.
    host.report = PreviewRetentionReport{42, 18'400'000, 7, 120, 2, 0, 0, 0};
    host.retentionMessageText = QString("미리보기 보관 상태를 확인했습니다.");
    host.status = QString("원본·메모·주석 백업을 저장했습니다.");
    host.shortcutStatusText = QString("단축키를 기본값으로 초기화했습니다.");
    host.error = QString("보관함 점검 창을 닫은 뒤 변경해 주세요.");
    StaticLaunch launch;
    SettingsView view(host, preferences, launch);
    for (const QString& page : SettingsView::pageNames()) {
        view.setPage(page);
        // Pictures are numbered from 1 in page order, so "일반", the fifth page, is settings-5, and
        // its scrolled parts below carry the same number.
        shoot(&view, "settings-" + QString::number(SettingsView::pageNames().indexOf(page) + 1));
    }
    // The rest of the "일반" page, its groups open, scrolled screen by screen.
    view.setPage("일반");
    auto* scroll = qobject_cast<QScrollArea*>(view.findChild<QStackedWidget*>()->currentWidget());
    // Opening the groups makes the page longer, so it comes before any scrolling.
    for (DisclosureGroup* group : scroll->widget()->findChildren<DisclosureGroup*>()) group->setExpanded(true);
    for (int part = 1; part <= 8; ++part) {
        // The scroll bar's range has to take in the opened groups first, since setValue() cuts its
        // argument to the range known at that moment.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // Parts start at 0, 500, 1000 and so on, up to 3500 for part 8. A value past the end
        // becomes the maximum, so the last part shows the foot of the page.
        scroll->verticalScrollBar()->setValue((part - 1) * 500);
        shoot(&view, "settings-5-part" + QString::number(part));
        // Checked after the shot so that the foot is pictured too. A page that needs no scrolling
        // has a maximum of 0 and gives one picture.
        if (scroll->verticalScrollBar()->value() >= scroll->verticalScrollBar()->maximum()) break;
    }
}

TEST(DISABLED_Screenshots, OnboardingAndCard) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("Glimmerpad.ini"), QSettings::IniFormat);
    bool access = false;
    // The callbacks read the local flag by reference, so the test grants or withdraws the
    // permission by assigning to it. The flag is declared first and outlives the model.
    OnboardingModel onboarding(settings, {[&] { return access; }, [&] { return access; }, {}, [] { return true; }});
    CapturePreferences preferences(settings);
    preferences.setExportFolder("/home/사용자/문서/글리머패드 캡처");
    CaptureOnboardingView view(onboarding, preferences, {});
    view.resize(360, 640);
    shoot(&view, "onboarding-1-welcome");
    onboarding.begin();
    shoot(&view, "onboarding-2-permission");
    // Access is still false here, so the request goes unanswered and the page is pictured as it
    // looks after asking.
    onboarding.requestScreenAccess();
    onboarding.showScreenSettings();
    shoot(&view, "onboarding-2-permission-requested");
    access = true;
    // Assigning the flag notifies nobody, so the model is told to look again before the ready page
    // is shot.
    onboarding.refreshPermission();
    shoot(&view, "onboarding-3-ready");

    access = false;
    CapturePermissionHelp missing(onboarding, [] {});
    shoot(&missing, "card-missing");
    // As the sidebar shows it: in a sheet of fixed size.
    QDialog sheet;
    auto* sheetLayout = new QVBoxLayout(&sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    // The sheet's layout takes the card, and the sheet deletes it as its child. The sheet is
    // declared after the model and so is gone before it.
    sheetLayout->addWidget(new CapturePermissionHelp(onboarding, [] {}, &sheet));
    // Holds the sheet at the size its content asks for, so a wrong size hint would show in the
    // picture.
    sheetLayout->setSizeConstraint(QLayout::SetFixedSize);
    shoot(&sheet, "card-missing-sheet");
    access = true;
    CapturePermissionHelp granted(onboarding, [] {});
    shoot(&granted, "card-granted");
}

TEST(DISABLED_Screenshots, MaintenanceSheets) {
    MaintenanceLibrary library;
    QTemporaryDir outside;
    // This model is never asked to save anything, so its sheet is pictured with the original error
    // alone. The second one has a long title and a copy saved elsewhere.
    CaptureRecoveryModel failed(fixturePng(), library.journal().beginCapture(library.work.id), "결제 오류 재현",
                                library.storage, QString("파일을 읽거나 쓰지 못했습니다."), [](std::optional<CaptureItem>) {});
    CaptureRecoveryView failedSheet(failed, [] {});
    shoot(&failedSheet, "sheet-capture-recovery-error");

    CaptureRecoveryModel recovery(fixturePng(), library.journal().beginCapture(library.work.id),
                                  "결제 오류 재현 — 12월 배포 전 점검 항목과 고객 문의 정리", library.storage,
                                  QString("파일을 읽거나 쓰지 못했습니다."), [](std::optional<CaptureItem>) {});
    recovery.saveExternalCopy(outside.filePath("캡처 복구.png"));
    // The copy is written while the model is busy. Waiting for it lets the sheet be built from the
    // finished result.
    waitFor([&] { return !recovery.isBusy(); });
    CaptureRecoveryView recoverySheet(recovery, [] {});
    shoot(&recoverySheet, "sheet-capture-recovery");

    const QByteArray png = quillstone::testing::solidPng(30, 20, qRgb(10, 20, 30));
    const CaptureItem damaged = library.saved(png, "결제 버튼을 눌러도 반응이 없음.\n콘솔에 오류가 남음.");
    // Sets up one work with an unreadable original whose good bytes still lie at the pending path,
    // and below it one whose original is gone with no such copy. A capture begun and never
    // finished and two quarantined files complete the findings.
    writeFile(library.storage.originalPath(*damaged.assetID), "broken");
    writeFile(library.storage.pendingPath(*damaged.assetID), png);
    const CaptureItem lost = library.saved(quillstone::testing::solidPng(9, 9, qRgb(1, 2, 3)), "두 번째 화면");
    QFile::remove(library.storage.originalPath(*lost.assetID));
    library.journal().beginCapture(library.work.id);
    writeFile(library.storage.quarantineFolder() + "/old.png", "x");
    writeFile(library.storage.quarantineFolder() + "/older.png", "x");
    StorageRepairModel repair(library.storage, [] {});
    StorageRepairView repairSheet(repair, [] {});
    // Shown ahead of shoot() so that the wait falls between showing and grabbing, and the picture
    // is not of a sheet still at work.
    repairSheet.show();
    waitFor([&] { return !repair.isBusy(); });
    shoot(&repairSheet, "sheet-storage-repair");
}
