// The updater's own dialog: what it says of the offer, its two answers, and
// that it follows the model to the end of the installation.
// Pictures of it and of the alerts that end a check, for looking at them:
//   GLIMMERPAD_TEST_DISPLAY=1 GLIMMERPAD_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 1920x1080x24"
//     glimmerpad_shell_tests --gtest_also_run_disabled_tests --gtest_filter='*UpdateOfferDialog*'
// (with a window manager such as openbox running on that display).
#include "model/update/app_update_model.h"
#include "shell/update_offer_dialog.h"
#include "time_scale.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace glimmerpad;

namespace {

// Counts the two answers the model passes on and does nothing else: no check or download runs and
// nothing is reported back. The tests play the engine's part themselves by calling the model's
// updater methods.
class FakeEngine : public SoftwareUpdater {
public:
    void start() override {}
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
    void installUpdate() override { ++installs; }
    void dismissUpdate() override { ++dismissals; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    int installs = 0, dismissals = 0;
};

class UpdateOfferDialogTest : public ::testing::Test {
protected:
    // The hooks are filled in first because the model receives them in its constructor. It gets a
    // factory rather than an engine, and the tests use the engine pointer without a null check, so
    // the factory must have run by then.
    void SetUp() override {
        UpdateConfiguration configuration;
        configuration.installRoot = "/home/u/.local/lib/glimmerpad";
        configuration.executablePath = "/home/u/.local/lib/glimmerpad/versions/1.4/glimmerpad";
        // Version 1.4 and build 37 come back in the dialog as "1.4 (37)". The key is 32 bytes of
        // 'k', which Base64 turns into 44 characters.
        configuration.info = {{UpdateConfiguration::versionKey, "1.4"},
                              {UpdateConfiguration::buildKey, "37"},
                              {UpdateConfiguration::feedURLKey, "https://updates.example/feed.json"},
                              {UpdateConfiguration::publicKeyKey, QString(QByteArray(32, 'k').toBase64())}};
        AppUpdateModel::Hooks hooks;
        hooks.prepareForRestart = [] { return true; };
        // Each new offer replaces the kept pointer. The activate flag is handed through unchanged;
        // false is expected to show up as WA_ShowWithoutActivating.
        hooks.presentOffer = [this](bool activate) { dialog = UpdateOfferDialog::present(*updates, activate); };
        hooks.alert = [this](const QString& title, const QString& message) { alerts << title + "|" + message; };
        updates = std::make_unique<AppUpdateModel>(
            configuration, QStringList{"glimmerpad"},
            [this](SoftwareUpdaterDelegate&, const UpdateConfiguration&) {
                auto made = std::make_unique<FakeEngine>();
                // Taken before ownership passes to the caller, so it is valid only while the
                // returned engine lives.
                engine = made.get();
                return made;
            },
            hooks);
        updates->start();
    }
    void TearDown() override {
        // Deleted while the model it was built on still exists. If the dialog is already gone, the
        // QPointer is null and delete does nothing.
        delete dialog.data();
        QCoreApplication::processEvents();
    }
    QStringList texts() const {
        QStringList all;
        for (QLabel* label : dialog->findChildren<QLabel*>()) all << label->text();
        return all;
    }
    QPushButton* button(const QString& text) const {
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
            if (candidate->text() == text) return candidate;
        return nullptr;
    }
    // Takes the QPointer by reference so that a dialog deleted during the wait reads as null;
    // deletion and hiding both count as closed. Gives up with false after 500 ms, scaled.
    static bool closedSoon(const QPointer<UpdateOfferDialog>& d) {
        return QTest::qWaitFor([&] { return !d || !d->isVisible(); }, quillstone::testing::scaled(500));
    }

    std::unique_ptr<AppUpdateModel> updates;
    FakeEngine* engine = nullptr;
    QPointer<UpdateOfferDialog> dialog;
    QStringList alerts;
};

TEST_F(UpdateOfferDialogTest, OffersTheVersionAndItsSizeAndFollowsTheAnswer) {
    updates->updaterFoundValidUpdate({"1.5", "42", 12'345'678}, false);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_ShowWithoutActivating));  // an automatic check
    EXPECT_EQ(dialog->windowTitle(), "글리머패드 업데이트");
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains("새 버전 1.5 (42)을 설치할 수 있습니다.")) << shown.join(" / ").toStdString();
    // The size uses decimal units: 12,345,678 / 1,000,000 is 12.3, where units of 1,048,576 would
    // give 11.8.
    EXPECT_TRUE(shown.contains("지금 쓰는 버전: 1.4 (37)\n내려받을 크기: 12.3 MB")) << shown.join(" / ").toStdString();
    ASSERT_TRUE(button("나중에"));
    ASSERT_TRUE(button("지금 설치하고 다시 시작"));
    EXPECT_TRUE(button("지금 설치하고 다시 시작")->isDefault());

    // "나중에" drops the offer; nothing is installed.
    QPointer<UpdateOfferDialog> first = dialog;
    button("나중에")->click();
    EXPECT_TRUE(closedSoon(first));
    EXPECT_EQ(engine->dismissals, 1);
    EXPECT_EQ(engine->installs, 0);
    EXPECT_FALSE(updates->offer());

    // Closing the window is "later" as well.
    updates->updaterFoundValidUpdate({"1.5", "42", 12'345'678}, true);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_ShowWithoutActivating));
    dialog->close();
    // The counters are not reset between the rounds: one dismissal from the button, one from this
    // close, and still two at the end.
    EXPECT_EQ(engine->dismissals, 2);
    EXPECT_FALSE(updates->offer());

    // Yes: the installation runs with both answers given; it ends in the restart.
    updates->updaterFoundValidUpdate({"1.5", "42", 12'345'678}, true);
    ASSERT_TRUE(dialog);
    button("지금 설치하고 다시 시작")->click();
    EXPECT_EQ(engine->installs, 1);
    // The dialog stays open after the yes and turns to progress text, with both buttons disabled
    // so that no second answer can be given.
    EXPECT_FALSE(button("나중에")->isEnabled());
    EXPECT_FALSE(button("지금 설치하고 다시 시작")->isEnabled());
    EXPECT_TRUE(texts().contains("새 버전을 내려받아 설치하고 있습니다. 끝나면 다시 시작합니다."));
    dialog->close();  // put away while installing: no answer
    EXPECT_EQ(engine->dismissals, 2);
    EXPECT_TRUE(updates->isInstalling());
    EXPECT_TRUE(updates->updaterMayRelaunch());
    EXPECT_FALSE(updates->offer());
}

TEST_F(UpdateOfferDialogTest, DISABLED_Screenshots) {
    const QString folder = qEnvironmentVariable("GLIMMERPAD_SHOTS", "/tmp/glimmerpad-shots");
    QDir().mkpath(folder);
    auto shoot = [&](const QString& name) {
        // Leaves time for drawing. The picture is of the whole screen, and a repeated name
        // overwrites the earlier file.
        QTest::qWait(600);
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png"));
    };
    updates->updaterFoundValidUpdate({"1.5", "42", 48'213'504}, true);
    shoot("offer");
    button("지금 설치하고 다시 시작")->click();
    shoot("installing");
    updates->updaterAbortedWithError("업데이트 서버에 연결하지 못했습니다.", true);
    // The alerts as the application shows them (main's alert).
    for (const QString& text : alerts) {
        // Undoes the joining in the alert hook: "a|b|c" gives the title "a" here and the text
        // "b|c" below.
        QMessageBox box(QMessageBox::Information, "글리머패드", text.section('|', 0, 0));
        box.setInformativeText(text.section('|', 1));
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText("확인");
        // show() returns at once, so the picture can be taken while the box is up; exec() would
        // wait for a click.
        box.show();
        shoot("failure");
    }
    // Without this the failure alert would be pictured again under "up-to-date".
    alerts.clear();
    updates->updaterDidNotFindUpdate(true);
    for (const QString& text : alerts) {
        QMessageBox box(QMessageBox::Information, "글리머패드", text.section('|', 0, 0));
        box.setInformativeText(text.section('|', 1));
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText("확인");
        box.show();
        shoot("up-to-date");
    }
}

}  // namespace
