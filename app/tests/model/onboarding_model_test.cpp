/*
 * Runs OnboardingModel against scripted screen access answers and temporary settings, and checks
 * both the state it reports and the keys it stores. ScriptedAccess gives the model callbacks bound
 * to itself, so a flag changed in mid-test is what the model's next check sees, and its log shows
 * which callbacks ran in which order. Reopening the settings and building a second model plays the
 * next run of the app. The step, completed and registration keys carry state from one run to the
 * next.
 */
#include "model/settings/onboarding_model.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using settingstest::TemporarySettings;
using Step = OnboardingModel::Step;

namespace {

// Scripted platform answers with a log of the calls made.
struct ScriptedAccess {
    bool access = false;
    bool grantOnRequest = false;
    bool openSucceeds = false;
    bool resetSucceeds = true;
    QStringList calls;

    // The callbacks hold this object's address, so it has to outlive the model and stay in place;
    // the tests declare it before the model. They are given by position: preflight, request,
    // openSettings, reset.
    ScreenAccessChecks checks() {
        return {[this] { calls << "preflight"; return access; },
                [this] {
                    calls << "request";
                    // A grant sticks, so later preflights answer true as well.
                    if (grantOnRequest) access = true;
                    return access;
                },
                [this] { calls << "openSettings"; return openSucceeds; },
                [this] {
                    calls << "reset";
                    return resetSucceeds;
                }};
    }
};

QString stored(QSettings& settings, const char* key) { return settings.value(key).toString(); }

}  // namespace

TEST(OnboardingModelTest, CreationReadsTheStoredGuideAndWritesNothing) {
    struct Case {
        const char* step;
        const char* completed;
        Step expectedStep;
        bool expectedCompleted;
    };
    // A null entry leaves its key out of the settings. Matching is exact: "Ready" is not "ready"
    // and falls back to welcome, and "no" counts as not completed.
    const std::vector<Case> cases = {{nullptr, nullptr, Step::welcome, false}, {"ready", "true", Step::ready, true},
                                     {"permission", "no", Step::permission, false}, {"Ready", nullptr, Step::welcome, false},
                                     {"", "false", Step::welcome, false}};
    for (const Case& c : cases) {
        TemporarySettings temporary;
        if (c.step) temporary.settings->setValue("glimmerpad.onboarding.v1.step", c.step);
        if (c.completed) temporary.settings->setValue("glimmerpad.onboarding.v1.completed", c.completed);
        // Taken before the model exists, so a default written back during creation would show up
        // as an extra key.
        const QStringList keys = temporary.settings->allKeys();
        ScriptedAccess platform;
        platform.access = true;
        OnboardingModel model(*temporary.settings, platform.checks());
        EXPECT_EQ(model.step(), c.expectedStep);
        EXPECT_EQ(model.hasCompleted(), c.expectedCompleted);
        EXPECT_TRUE(model.screenAccess());
        EXPECT_FALSE(model.permissionRequested());
        EXPECT_EQ(platform.calls, QStringList{"preflight"});
        EXPECT_EQ(temporary.settings->allKeys(), keys);
    }
}

TEST(OnboardingModelTest, TheGuideMovesThroughItsStepsAndStoresThem) {
    TemporarySettings temporary;
    ScriptedAccess platform;
    OnboardingModel model(*temporary.settings, platform.checks());

    model.begin();  // no access: stays on the permission page
    EXPECT_EQ(model.step(), Step::permission);
    EXPECT_EQ(stored(*temporary.settings, "glimmerpad.onboarding.v1.step"), "permission");

    EXPECT_FALSE(model.finish(true));  // a capture needs access
    EXPECT_FALSE(model.hasCompleted());
    // A refused finish leaves the key absent instead of storing a false.
    EXPECT_FALSE(temporary.settings->contains("glimmerpad.onboarding.v1.completed"));

    platform.access = true;  // granted outside; the next check moves on
    model.refreshPermission();
    EXPECT_EQ(model.step(), Step::ready);
    EXPECT_EQ(stored(*temporary.settings, "glimmerpad.onboarding.v1.step"), "ready");

    platform.access = false;  // lost again: the ready page stays
    model.refreshPermission();
    EXPECT_EQ(model.step(), Step::ready);
    // Finishing with a capture checks access again and, when it is missing, leads from ready back
    // to permission. A plain refresh does not do that.
    EXPECT_FALSE(model.finish(true));
    EXPECT_EQ(model.step(), Step::permission);

    EXPECT_TRUE(model.finish(false));  // notes first: ends without access, step kept
    EXPECT_TRUE(model.hasCompleted());
    EXPECT_EQ(model.step(), Step::permission);
    EXPECT_EQ(stored(*temporary.settings, "glimmerpad.onboarding.v1.completed"), "true");

    // This clears completion in memory only. The stored "true" stays while the stored step becomes
    // welcome, which is what the restarted model reads below.
    model.showAgain();
    EXPECT_FALSE(model.hasCompleted());
    EXPECT_EQ(model.step(), Step::welcome);
    // The next run starts completed, on the stored welcome step.
    const std::unique_ptr<QSettings> next = temporary.reopened();
    OnboardingModel restarted(*next, platform.checks());
    EXPECT_TRUE(restarted.hasCompleted());
    EXPECT_EQ(restarted.step(), Step::welcome);

    // Access turns on after the restarted model was created without it, so begin has to ask again
    // instead of using the answer from creation.
    platform.access = true;  // with access, begin leads straight to ready
    restarted.begin();
    EXPECT_EQ(restarted.step(), Step::ready);
}

TEST(OnboardingModelTest, TheAutomaticRequestHappensOncePerUser) {
    struct Case {
        bool access;
        QStringList expectedCalls;
        bool expectedRequested;
    };
    // The first preflight in each list comes from creation. With access, registration adds one
    // more and stops; without it, the request follows and a last preflight reads the outcome.
    const std::vector<Case> cases = {{true, {"preflight", "preflight"}, false},
                                     {false, {"preflight", "preflight", "request", "preflight"}, true}};
    for (const Case& c : cases) {
        TemporarySettings temporary;
        ScriptedAccess platform;
        platform.access = c.access;
        {
            OnboardingModel model(*temporary.settings, platform.checks());
            model.registerOnFirstLaunch();
            EXPECT_EQ(platform.calls, c.expectedCalls);
            EXPECT_EQ(model.permissionRequested(), c.expectedRequested);
            EXPECT_EQ(stored(*temporary.settings, "glimmerpad.screenPermission.registration.v1"), "true");
        }
        platform.calls.clear();
        const std::unique_ptr<QSettings> next = temporary.reopened();
        OnboardingModel later(*next, platform.checks());
        later.registerOnFirstLaunch();
        // The one preflight is creation's. In the second case access is still missing, so the
        // stored registration key alone holds back another request. The requested flag belongs to
        // one model and starts out false again.
        EXPECT_EQ(platform.calls, QStringList{"preflight"});
        EXPECT_FALSE(later.permissionRequested());
    }
}

TEST(OnboardingModelTest, SettingsAndReconnectFailuresShowTheX11Texts) {
    TemporarySettings temporary;
    ScriptedAccess platform;
    platform.access = true;
    OnboardingModel model(*temporary.settings, platform.checks());
    model.begin();

    model.showScreenSettings();
    EXPECT_EQ(model.settingsError(), "화면 캡처에는 X11 세션이 필요합니다. 로그아웃한 뒤 로그인 화면에서 X11(Xorg) "
                                     "세션을 골라 주세요.");
    EXPECT_FALSE(model.sessionGuideShown());
    platform.openSucceeds = true;
    model.showScreenSettings();
    EXPECT_EQ(model.settingsError(), std::nullopt);

    // Without settings to open, the action shows the session guide and no error.
    ScreenAccessChecks noSettings = platform.checks();
    // An empty callback means there are no settings to open, unlike a callback that returns false,
    // which gives the error above.
    noSettings.openSettings = {};
    OnboardingModel guided(*temporary.settings, noSettings);
    int changes = 0;
    QObject::connect(&guided, &OnboardingModel::changed, [&] { ++changes; });
    guided.showScreenSettings();
    EXPECT_TRUE(guided.sessionGuideShown());
    EXPECT_EQ(guided.settingsError(), std::nullopt);
    EXPECT_EQ(changes, 1);

    // A reconnection passes through missing access before the new check.
    std::vector<bool> seen;
    // Connected after the earlier calls, so the first entry belongs to the reconnection. The
    // platform answers true throughout, so a false there can only come from the model clearing its
    // own flag.
    QObject::connect(&model, &OnboardingModel::changed, [&] { seen.push_back(model.screenAccess()); });
    platform.calls.clear();
    model.reconnectPermission();
    EXPECT_EQ(platform.calls, (QStringList{"reset", "request", "preflight"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.front());
    EXPECT_TRUE(model.screenAccess());
    EXPECT_TRUE(model.permissionRequested());

    platform.resetSucceeds = false;
    model.reconnectPermission();
    EXPECT_EQ(model.settingsError(), "디스플레이에 다시 연결하지 못했습니다. X11 세션에서 Glimmerpad를 다시 열어 주세요.");
    EXPECT_TRUE(model.screenAccess());  // unchanged by the failure
    EXPECT_EQ(model.step(), Step::ready);
}
