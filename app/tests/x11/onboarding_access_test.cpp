/*
 * Drives the onboarding model through its screen access step in simulated sessions: each case's
 * environment is handed to the access checks through a callback, and the model's step, errors and
 * final answer are compared with the access expected. Only the plain X11 case reaches the ready
 * step and can finish; the others stop at the permission step.
 */
#include "model/settings/onboarding_model.h"
#include "platform/x11/screen_access_checks.h"
#include "x11_test_server.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace glimmerpad {
namespace {

using Environment = ScreenAccessProbe::Environment;
using Step = OnboardingModel::Step;

TEST(OnboardingScreenAccess, TheGuidePassesOnAnX11DisplayAndExplainsEverywhereElse) {
    const QString display = testing::x11Server().display();
    struct Case {
        Environment environment;
        bool access;
    };
    // A display that answers is not enough: a Wayland display name or a session type of wayland
    // denies access by itself.
    const Case cases[] = {
        {{display, {}, QStringLiteral("x11")}, true},
        {{display, QStringLiteral("wayland-0"), {}}, false},
        {{display, {}, QStringLiteral("wayland")}, false},
        {{{}, {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.display.toStdString() + " " + c.environment.waylandDisplay.toStdString());
        // A fresh settings file per case keeps one run's stored state from reaching the next.
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("Glimmerpad.ini")), QSettings::IniFormat);
        OnboardingModel model(settings, x11ScreenAccessChecks([&] { return c.environment; }));
        EXPECT_EQ(model.screenAccess(), c.access);
        model.begin();
        EXPECT_EQ(model.step(), c.access ? Step::ready : Step::permission);
        model.requestScreenAccess();
        EXPECT_EQ(model.screenAccess(), c.access);
        model.showScreenSettings();  // no settings pane: the session guide instead, not an error
        EXPECT_EQ(model.settingsError(), std::nullopt);
        EXPECT_TRUE(model.sessionGuideShown());
        model.reconnectPermission();
        EXPECT_EQ(model.settingsError(), c.access ? std::nullopt : std::optional<QString>(OnboardingModel::kReconnectFailed));
        EXPECT_EQ(model.finish(true), c.access);
    }
}

}  // namespace
}  // namespace glimmerpad
