/*
 * Checks how the screen access probe turns three environment values into an outcome, with the test
 * server's display as the one that can be reached.
 */
#include "platform/x11/screen_access_probe.h"
#include "x11_test_server.h"

#include <gtest/gtest.h>

namespace glimmerpad {
namespace {

using Outcome = ScreenAccessProbe::Outcome;
using Environment = ScreenAccessProbe::Environment;

TEST(ScreenAccessProbe, AnswersFromTheEnvironmentAndTheDisplay) {
    const QString display = testing::x11Server().display();
    struct Case {
        Environment environment;
        Outcome expected;
    };
    // Either sign of Wayland outweighs a display that answers, while an empty session type does
    // not stand in the way of access. An empty display name and :4097, which is set but expected
    // to reach no server, give the same outcome.
    const Case cases[] = {
        {{display, {}, QStringLiteral("x11")}, Outcome::granted},
        {{display, {}, {}}, Outcome::granted},
        {{display, QStringLiteral("wayland-0"), {}}, Outcome::waylandSession},
        {{display, {}, QStringLiteral("wayland")}, Outcome::waylandSession},
        {{{}, {}, {}}, Outcome::noDisplay},
        {{QStringLiteral(":4097"), {}, {}}, Outcome::noDisplay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenAccessProbe::check(c.environment), c.expected)
            << c.environment.display.toStdString() << " " << c.environment.waylandDisplay.toStdString() << " "
            << c.environment.sessionType.toStdString();
    }
    EXPECT_TRUE(ScreenAccessProbe::preflight({display, {}, {}}));
}

}  // namespace
}  // namespace glimmerpad
