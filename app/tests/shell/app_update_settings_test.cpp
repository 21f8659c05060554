/*
 * Checks that the settings section built on the development update model explains itself and
 * leaves its toggle, its button and the matching menu action disabled.
 */
#include "shell_test_support.h"
#include "views/settings/app_update_settings.h"
#include "views/settings/check_for_updates_button.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <gtest/gtest.h>

using glimmerpad::AppUpdateModel;
using glimmerpad::AppUpdateSettings;
using glimmerpad::CheckForUpdatesButton;

namespace {

TEST(AppUpdateSettings, ADevelopmentBuildShowsWhyItCannotUpdate) {
    auto updates = glimmerpad::testing::developmentUpdates();
    AppUpdateSettings section(*updates);
    EXPECT_EQ(section.titleLabel()->text(), "앱 업데이트");
    EXPECT_FALSE(section.automaticToggle()->isEnabled());
    EXPECT_FALSE(section.statusLabel()->isHidden());
    EXPECT_EQ(section.statusLabel()->text(), "사용자 설치 폴더의 Glimmerpad에서 업데이트해 주세요.");
    const auto buttons = section.findChildren<CheckForUpdatesButton*>();
    // Stops the test here unless exactly one button was found, since front() on an empty list is
    // undefined.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "업데이트 확인…");
    EXPECT_FALSE(buttons.front()->isEnabled());
    // The label showing the version has no accessor used here, so the labels are searched and one
    // exact match is enough.
    bool versionShown = false;
    for (QLabel* label : section.findChildren<QLabel*>()) versionShown |= label->text() == "개발 버전 (—)";
    EXPECT_TRUE(versionShown);
    QObject owner;
    EXPECT_FALSE(CheckForUpdatesButton::makeAction(*updates, &owner)->isEnabled());
}

}  // namespace
