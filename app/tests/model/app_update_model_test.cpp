/*
 * Checks whether a copy of the app may update and how the update model behaves while it does. The
 * tests play both sides of AppUpdateModel: they call check, installUpdate and postponeUpdate as
 * the person would, and the updater callbacks as the engine would. A fake engine counts what the
 * model asks of it, and hooks record sidebar moves, offers and alerts in the order they happen. A
 * check reaches the engine on a later turn of the event loop, so processEvents has to run between
 * check and what is expected of the engine.
 */
#include "model/update/app_update_model.h"
#include "util/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using glimmerpad::AppUpdateModel;
using glimmerpad::SoftwareUpdater;
using glimmerpad::SoftwareUpdaterDelegate;
using glimmerpad::UpdateConfiguration;

namespace {

// Base64 of 32 bytes. Keys of 31, 32 and 33 bytes all encode to 44 characters, differing just in
// their padding, so the length cases below can be told apart by the decoded size alone.
const QString key32 = QByteArray(32, 'k').toBase64();
// The first reason answers for a path or version that does not name the installed copy, the second
// for a feed address or key that cannot be used.
const QString notInstalled = "사용자 설치 폴더의 Glimmerpad에서 업데이트해 주세요.";
const QString noConnection = "업데이트 연결 정보가 없어 확인할 수 없습니다.";

// Builds a configuration that can update, then applies the overrides to its info. The executable
// path is fixed at versions/1.4, so overriding the version does not move the program along with
// it.
UpdateConfiguration installed(QVariantMap overrides = {}) {
    UpdateConfiguration c;
    c.installRoot = "/home/u/.local/lib/glimmerpad";
    c.info = {{UpdateConfiguration::versionKey, "1.4"},
              {UpdateConfiguration::buildKey, "37"},
              {UpdateConfiguration::feedURLKey, "https://updates.example/feed.json"},
              {UpdateConfiguration::publicKeyKey, key32}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        // A null value stands for a missing key: the entry is removed, so the cases test absence
        // rather than an empty text.
        if (it.value().isNull()) {
            c.info.remove(it.key());
        } else {
            c.info.insert(it.key(), it.value());
        }
    }
    c.executablePath = "/home/u/.local/lib/glimmerpad/versions/1.4/glimmerpad";
    return c;
}

TEST(UpdateConfiguration, SaysWhyThisCopyCannotUpdate) {
    struct Case {
        const char* name;
        UpdateConfiguration configuration;
        std::optional<QString> reason;
    };
    // Moves just the program and leaves root and info valid, so a refusal can come from the path
    // alone. The path must match exactly: a trailing slash or one capital letter is enough to
    // refuse it.
    auto at = [](QString path) {
        UpdateConfiguration c = installed();
        c.executablePath = std::move(path);
        return c;
    };
    // Every refused case differs from a valid configuration in one respect. The feed needs a
    // lower-case https scheme and a host, with no user or fragment, while a port and a query are
    // accepted. The key broken by a line feed guards against lenient decoding: Qt's default base64
    // decoder skips such characters and would still yield 32 bytes.
    const std::vector<Case> cases{
        {"installed", installed(), std::nullopt},
        {"development build", at("/work/build/release/app/glimmerpad"), notInstalled},
        {"other version folder", at("/home/u/.local/lib/glimmerpad/versions/1.3/glimmerpad"), notInstalled},
        {"trailing slash", at("/home/u/.local/lib/glimmerpad/versions/1.4/glimmerpad/"), notInstalled},
        {"other case", at("/home/u/.local/lib/Glimmerpad/versions/1.4/glimmerpad"), notInstalled},
        {"no version", installed({{UpdateConfiguration::versionKey, QVariant()}}), notInstalled},
        {"no feed", installed({{UpdateConfiguration::feedURLKey, QVariant()}}), noConnection},
        {"http", installed({{UpdateConfiguration::feedURLKey, "http://updates.example/feed.json"}}), noConnection},
        {"HTTPS", installed({{UpdateConfiguration::feedURLKey, "HTTPS://updates.example/feed.json"}}), noConnection},
        {"user", installed({{UpdateConfiguration::feedURLKey, "https://me@updates.example/feed.json"}}), noConnection},
        {"fragment", installed({{UpdateConfiguration::feedURLKey, "https://updates.example/feed.json#x"}}), noConnection},
        {"no host", installed({{UpdateConfiguration::feedURLKey, "https:///feed.json"}}), noConnection},
        {"port and query", installed({{UpdateConfiguration::feedURLKey, "https://updates.example:8443/f?x=1"}}),
         std::nullopt},
        {"feed not text", installed({{UpdateConfiguration::feedURLKey, 7}}), noConnection},
        {"key of 31 bytes", installed({{UpdateConfiguration::publicKeyKey, QString(QByteArray(31, 'k').toBase64())}}),
         noConnection},
        {"key of 33 bytes", installed({{UpdateConfiguration::publicKeyKey, QString(QByteArray(33, 'k').toBase64())}}),
         noConnection},
        {"key with a line break",
         installed({{UpdateConfiguration::publicKeyKey, key32.left(20) + "\n" + key32.mid(20)}}), noConnection},
        {"no key", installed({{UpdateConfiguration::publicKeyKey, QVariant()}}), noConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.configuration.unavailableReason(), c.reason);
    }
    // An empty configuration lacks the feed and key as well, yet the answer is about the place of
    // installation: that reason wins when both apply.
    EXPECT_EQ(UpdateConfiguration().unavailableReason(), notInstalled);
}

TEST(UpdateConfiguration, LabelsTheVersion) {
    EXPECT_EQ(installed().versionLabel(), "1.4 (37)");
    // A missing build number leaves a dash in the brackets, and a missing version is replaced by
    // the words for a development build.
    EXPECT_EQ(installed({{UpdateConfiguration::buildKey, QVariant()}}).versionLabel(), "1.4 (—)");
    EXPECT_EQ(UpdateConfiguration().versionLabel(), "개발 버전 (—)");
}

// The application compares its own path with its links resolved, so a root
// named through a link (a linked home folder) must still count as installed.
TEST(UpdateConfiguration, AnInstallRootReachedThroughALinkIsStillTheInstalledCopy) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString realHome = temp.filePath("real-home");
    ASSERT_TRUE(QDir().mkpath(realHome + "/.local/lib/glimmerpad/versions/1.4"));
    // The program file has to exist, because canonicalFilePath returns an empty string for a path
    // that does not.
    QFile program(realHome + "/.local/lib/glimmerpad/versions/1.4/glimmerpad");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    ASSERT_TRUE(QFile::link(realHome, temp.filePath("home")));

    UpdateConfiguration c = installed();
    c.installRoot = temp.filePath("home") + "/.local/lib/glimmerpad";
    // With links resolved this path runs through real-home while the root still says home, so
    // comparing the two as plain text would fail.
    c.executablePath = QFileInfo(program.fileName()).canonicalFilePath();
    EXPECT_EQ(c.unavailableReason(), std::nullopt);
    // The reverse: absoluteFilePath keeps the link, so root and program are both spelled through
    // home.
    c.executablePath = QFileInfo(c.installRoot + "/versions/1.4/glimmerpad").absoluteFilePath();
    EXPECT_EQ(c.unavailableReason(), std::nullopt);
    // Another version in the same root is still another copy.
    c.info.insert(UpdateConfiguration::versionKey, "1.5");
    // The info now says 1.5 while the program still lies in versions/1.4.
    EXPECT_EQ(c.unavailableReason(), notInstalled);
}

// An engine that does no work. The model receives it as a unique_ptr from the factory, out of the
// tests' reach, so it keeps its whole state in a Log that belongs to the fixture.
class FakeUpdater : public SoftwareUpdater {
public:
    // The numbers record what the model did and the flags steer the engine. The automatic flag
    // works both ways: tests read back what the model set.
    struct Log {
        int made = 0, started = 0, checks = 0, installs = 0, dismissals = 0;
        bool failStart = false, canCheck = true, automatic = true;
    };
    explicit FakeUpdater(Log& log) : log_(log) {}
    void start() override {
        // Counted before the throw, so a failed start is recorded too.
        ++log_.started;
        if (log_.failStart) throw std::runtime_error("boom");
    }
    // Read from the log at each call, so a test can make the engine busy between a click and the
    // queued check.
    bool canCheckForUpdates() const override { return log_.canCheck; }
    void checkForUpdates() override { ++log_.checks; }
    void installUpdate() override { ++log_.installs; }
    void dismissUpdate() override { ++log_.dismissals; }
    bool automaticallyChecksForUpdates() const override { return log_.automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { log_.automatic = on; }

private:
    // The log must outlive the updater, which writes to it through this reference.
    Log& log_;
};

class AppUpdateModelTest : public ::testing::Test {
protected:
    // A deferred check may still be queued; it must run while the log lives.
    void TearDown() override { QCoreApplication::processEvents(); }

    // Makes a model whose hooks write into this fixture, without starting it. The hooks hold a
    // pointer to the fixture, so the model must not outlive it. Answers such as guardAnswer are
    // read when a hook runs, and can be changed after the model is made.
    std::unique_ptr<AppUpdateModel> make(UpdateConfiguration configuration, QStringList arguments = {"glimmerpad"}) {
        AppUpdateModel::Hooks hooks;
        hooks.prepareForRestart = [this] {
            events.append("guard");
            return guardAnswer;
        };
        hooks.restartFailure = [] { return QStringLiteral("캡처를 마치거나 취소한 뒤 종료해 주세요."); };
        // The returned value tells the model whether a sidebar was showing, which decides whether
        // the end of the check brings it back.
        hooks.hideSidebar = [this] {
            events.append("hide");
            return sidebarShowing;
        };
        hooks.showSidebar = [this] { events.append("show"); };
        hooks.activate = [this] { events.append("activate"); };
        hooks.alert = [this](const QString& title, const QString& message) { alerts.append(title + "|" + message); };
        hooks.presentOffer = [this](bool activate) { events.append(activate ? "offer" : "offer quietly"); };
        return std::make_unique<AppUpdateModel>(
            std::move(configuration), arguments,
            [this](SoftwareUpdaterDelegate&, const UpdateConfiguration&) {
                // Counted in the factory rather than in start, which separates an engine that was
                // not made from one that was made and failed. The delegate is ignored because the
                // tests call the callbacks on the model themselves.
                ++log.made;
                return std::make_unique<FakeUpdater>(log);
            },
            hooks);
    }

    FakeUpdater::Log log;
    bool guardAnswer = true;
    bool sidebarShowing = true;
    QStringList events, alerts;
};

TEST_F(AppUpdateModelTest, StartsOnlyAnInstalledCopyWithoutQa) {
    auto unavailable = make(UpdateConfiguration());
    unavailable->start();
    EXPECT_EQ(log.made, 0);
    EXPECT_EQ(unavailable->status(), notInstalled);
    // A check the person asks for must answer even without an engine: the reason that stood in the
    // status comes up as an alert.
    unavailable->check();
    EXPECT_EQ(alerts, QStringList{"업데이트 확인|" + notInstalled});

    alerts.clear();
    auto qa = make(installed(), {"glimmerpad", "--qa"});
    qa->start();
    EXPECT_EQ(log.made, 0);
    qa->check();
    EXPECT_EQ(alerts, QStringList{"업데이트 확인|업데이트 연결을 시작하지 못했습니다."});
    EXPECT_FALSE(qa->isStarted());

    // The switch is matched whole and by case, so neither of these counts as --qa and the engine
    // is made.
    auto started = make(installed(), {"glimmerpad", "--QA", "--qa=1"});
    started->start();
    // A second start changes nothing: the count of engines made stays at 1.
    started->start();
    EXPECT_EQ(log.made, 1);
    EXPECT_TRUE(started->isStarted());
    EXPECT_TRUE(started->automaticallyChecks());
    EXPECT_EQ(started->status(), std::nullopt);
}

TEST_F(AppUpdateModelTest, AFailedStartIsReportedAndRetriedByTheNextCheck) {
    log.failStart = true;
    auto model = make(installed());
    model->start();
    EXPECT_FALSE(model->isStarted());
    // The exception's own text, boom, does not reach the person; a general sentence takes its
    // place.
    EXPECT_EQ(model->status(), "업데이트를 시작하지 못했습니다. 예상하지 못한 오류가 발생했습니다.");
    log.failStart = false;
    model->check();
    EXPECT_TRUE(model->isStarted());
    // The check makes a fresh engine instead of starting the failed one again: one from start, one
    // from check.
    EXPECT_EQ(log.made, 2);
}

TEST_F(AppUpdateModelTest, ACheckPassesItsGuardsThenRunsOnTheNextTurn) {
    auto model = make(installed());
    guardAnswer = false;
    // The model was not started first; check does that itself. The refusal shows the sentence from
    // restartFailure and leaves the sidebar alone.
    model->check();
    EXPECT_EQ(alerts, QStringList{"업데이트 확인|캡처를 마치거나 취소한 뒤 종료해 주세요."});
    EXPECT_FALSE(events.contains("hide"));

    alerts.clear();
    events.clear();
    // A busy engine is noticed before the guard is asked, so the guard leaves no entry in events.
    log.canCheck = false;
    model->check();
    EXPECT_EQ(alerts, QStringList{"업데이트 확인|업데이트 확인이 이미 진행 중입니다. 잠시 후 다시 눌러 주세요."});
    EXPECT_FALSE(events.contains("guard"));

    alerts.clear();
    events.clear();
    log.canCheck = true;
    guardAnswer = true;
    model->check();
    EXPECT_EQ(events, (QStringList{"guard", "hide", "activate"}));
    EXPECT_EQ(model->status(), "새 버전을 확인하고 있습니다.");
    // The status already speaks of checking, but the call to the engine is still queued.
    EXPECT_EQ(log.checks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.checks, 1);

    // A second click that passed the guards before the engine got busy.
    model->check();
    // The engine becomes busy after the click and before the queued turn. The model asks
    // canCheckForUpdates again in that turn, so the count stays at 1.
    log.canCheck = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(log.checks, 1);
    EXPECT_EQ(model->status(), "다른 업데이트 확인이 진행 중입니다. 잠시 후 다시 눌러 주세요.");
}

TEST_F(AppUpdateModelTest, ARelaunchWaitsForWorkInProgress) {
    auto model = make(installed());
    model->start();
    model->updaterFoundValidUpdate({"1.5", "50", 1}, true);
    EXPECT_EQ(model->status(), "새 버전 1.5을 설치할 수 있습니다.");
    model->installUpdate();
    guardAnswer = false;
    // The guard that lets a check begin is asked again before a relaunch, since work may have
    // started during the download.
    EXPECT_FALSE(model->updaterMayRelaunch());
    const QString paused = "업데이트를 잠시 멈췄습니다. 캡처를 마치거나 취소한 뒤 종료해 주세요.";
    EXPECT_EQ(model->status(), paused);
    EXPECT_EQ(alerts, QStringList{"저장한 뒤 업데이트할 수 있습니다|" + paused});
    guardAnswer = true;
    // A refusal is not final: the same question succeeds once the guard agrees.
    EXPECT_TRUE(model->updaterMayRelaunch());
    model->updaterAbortedWithError("서명이 맞지 않습니다.", false);
    EXPECT_EQ(model->status(), "업데이트 확인을 마쳤습니다. 서명이 맞지 않습니다.");
    model->setAutomaticallyChecks(false);
    EXPECT_FALSE(log.automatic);
}

// A check the person started ends in something they see, and the sidebar it
// hid comes back however it ends; nothing is installed before a yes.
TEST_F(AppUpdateModelTest, ACheckThePersonStartedAlwaysEndsVisibly) {
    const QString upToDate = "최신 버전을 쓰고 있습니다. 현재 버전 1.4 (37)";
    const QString failed = "업데이트 확인을 마쳤습니다. 업데이트 서버에 연결하지 못했습니다.";
    const QString paused = "업데이트를 잠시 멈췄습니다. 캡처를 마치거나 취소한 뒤 종료해 주세요.";
    const glimmerpad::UpdateOffer offer{"1.5", "50", 12'345'678};
    // The end function plays whatever follows the check, both the engine's callbacks and the
    // person's answers; the other fields are what must be left afterwards.
    struct Case {
        const char* name;
        std::function<void(AppUpdateModel&)> end;
        QStringList alerts;
        QString status;
        int installs;
        int dismissals;
    };
    const std::vector<Case> cases{
        {"nothing newer", [](AppUpdateModel& m) { m.updaterDidNotFindUpdate(true); },
         {"업데이트 확인|" + upToDate}, upToDate, 0, 0},
        {"a failure", [](AppUpdateModel& m) { m.updaterAbortedWithError("업데이트 서버에 연결하지 못했습니다.", true); },
         {"업데이트 확인|" + failed}, failed, 0, 0},
        {"a newer version, later", [&](AppUpdateModel& m) {
             m.updaterFoundValidUpdate(offer, true);
             // Saying later dismisses the update in the engine, but the status goes on naming the
             // version.
             m.postponeUpdate();
         }, {}, "새 버전 1.5을 설치할 수 있습니다.", 0, 1},
        {"a newer version, yes, then the download fails", [&](AppUpdateModel& m) {
             m.updaterFoundValidUpdate(offer, true);
             m.installUpdate();
             EXPECT_TRUE(m.isInstalling());
             m.updaterAbortedWithError("업데이트 서버에 연결하지 못했습니다.", true);
         }, {"업데이트 확인|" + failed}, failed, 1, 0},
        {"a newer version, yes, restart refused", [&](AppUpdateModel& m) {
             m.updaterFoundValidUpdate(offer, true);
             m.installUpdate();
             // Changed after the check has passed the guard, so the refusal falls on the relaunch.
             guardAnswer = false;
             EXPECT_FALSE(m.updaterMayRelaunch());
         }, {"저장한 뒤 업데이트할 수 있습니다|" + paused}, paused, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass counts from zero, and events must be emptied too, because both are compared
        // exactly below.
        log = {};
        guardAnswer = true;
        events.clear();
        alerts.clear();
        auto model = make(installed());
        model->check();
        QCoreApplication::processEvents();
        ASSERT_EQ(log.checks, 1);
        ASSERT_EQ(events, (QStringList{"guard", "hide", "activate"}));
        c.end(*model);
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(log.installs, c.installs);
        EXPECT_EQ(log.dismissals, c.dismissals);
        // Exactly one, so an ending that ran twice would fail as surely as one that forgot the
        // sidebar.
        EXPECT_EQ(events.count("show"), 1) << events.join(", ").toStdString();
        EXPECT_FALSE(model->offer());
        EXPECT_FALSE(model->isInstalling());
    }

    // The offer waits for the answer with the sidebar still away; a yes that
    // ends in a restart needs no sidebar.
    log = {};
    // The last case left the guard refusing, which would stop this check before it began.
    guardAnswer = true;
    events.clear();
    auto model = make(installed());
    model->check();
    QCoreApplication::processEvents();
    model->updaterFoundValidUpdate(offer, true);
    EXPECT_TRUE(events.contains("offer"));
    EXPECT_EQ(model->offer(), offer);
    EXPECT_FALSE(events.contains("show"));
    model->installUpdate();
    model->installUpdate();  // a second click while installing
    EXPECT_EQ(log.installs, 1);
    EXPECT_TRUE(model->updaterMayRelaunch());
    EXPECT_FALSE(model->offer());

    // A sidebar that was not showing is not brought up by the ending.
    events.clear();
    // The hide hook now reports that no sidebar was showing, so the model has nothing to bring
    // back.
    sidebarShowing = false;
    model->check();
    QCoreApplication::processEvents();
    model->updaterDidNotFindUpdate(true);
    EXPECT_FALSE(events.contains("show"));
}

TEST_F(AppUpdateModelTest, AnAutomaticCheckNeverInterruptsNorInstallsOnItsOwn) {
    auto model = make(installed());
    model->start();
    // The false flag marks a check the person did not start: its result changes the status at
    // most, without an alert.
    model->updaterDidNotFindUpdate(false);
    model->updaterAbortedWithError("업데이트 서버에 연결하지 못했습니다.", false);
    EXPECT_EQ(model->status(), "업데이트 확인을 마쳤습니다. 업데이트 서버에 연결하지 못했습니다.");
    model->updaterFoundValidUpdate({"1.5", "50", 2'000'000}, false);
    // The full list is compared, so a guard, hide or activate entry would fail here as well.
    EXPECT_EQ(events, QStringList{"offer quietly"});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(log.installs, 0);
    // The answer is the person's: until then nothing more happens.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.installs, 0);
    model->installUpdate();
    EXPECT_EQ(log.installs, 1);
    EXPECT_EQ(model->status(), "새 버전을 내려받아 설치하고 있습니다.");
}

// Units are steps of 1000. 48,400 bytes give 48 KB without decimals, and 12,345,678 give 12.3 MB
// with one. 999,960 would round to 1000 KB, so it moves up a unit and reads 1.0 MB.
TEST(AppUpdateModel, ShowsDownloadSizesAsFileSizes) {
    EXPECT_EQ(AppUpdateModel::sizeText(512), "512 bytes");
    EXPECT_EQ(AppUpdateModel::sizeText(48'400), "48 KB");
    EXPECT_EQ(AppUpdateModel::sizeText(12'345'678), "12.3 MB");
    EXPECT_EQ(AppUpdateModel::sizeText(999'960), "1.0 MB");
    EXPECT_EQ(AppUpdateModel::sizeText(1'260'000'000), "1.3 GB");
}

}  // namespace
