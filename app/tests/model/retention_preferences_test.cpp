#include "model/settings/retention_preferences.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>

using namespace glimmerpad;
using settingstest::TemporarySettings;

TEST(RetentionPreferencesTest, StoredValuesAreReadStrictly) {
    struct Case {
        const char* automatic;  // nullptr: absent
        const char* days;
        bool expectedAutomatic;
        int expectedDays;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, false, 30}, {"true", "90", true, 90},  {"yes", "14", false, 30},
        {"false", "7", false, 7},      {"true", "-7", true, 30},  {"true", "0", true, 30},
        {"true", "7일", true, 30},     {"true", "99999999999", true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days ? c.days : "absent");
        TemporarySettings temporary;
        if (c.automatic) temporary.settings->setValue("retention.automaticPreviewCleanup", c.automatic);
        if (c.days) temporary.settings->setValue("retention.previewUnusedDays", c.days);
        const QStringList before = temporary.settings->allKeys();
        RetentionPreferences preferences(*temporary.settings);
        EXPECT_EQ(preferences.automaticCleanup(), c.expectedAutomatic);
        EXPECT_EQ(preferences.unusedDays(), c.expectedDays);
        EXPECT_EQ(temporary.settings->allKeys(), before);  // nothing written at creation
    }
}

TEST(RetentionPreferencesTest, ARefusedDayCountIsPublishedThenSetBackAndStored) {
    TemporarySettings temporary;
    RetentionPreferences preferences(*temporary.settings);
    preferences.setUnusedDays(7);
    std::vector<int> seen;
    QObject::connect(&preferences, &RetentionPreferences::changed, [&] { seen.push_back(preferences.unusedDays()); });

    preferences.setUnusedDays(14);
    EXPECT_EQ(seen, (std::vector<int>{14, 7}));
    EXPECT_EQ(preferences.unusedDays(), 7);
    EXPECT_EQ(temporary.settings->value("retention.previewUnusedDays").toString(), "7");

    seen.clear();
    temporary.settings->remove("retention.previewUnusedDays");
    preferences.setUnusedDays(7);  // unchanged: stored again, nothing published
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(temporary.settings->value("retention.previewUnusedDays").toString(), "7");

    preferences.setAutomaticCleanup(true);
    const std::unique_ptr<QSettings> next = temporary.reopened();
    RetentionPreferences reread(*next);
    EXPECT_TRUE(reread.automaticCleanup());
    EXPECT_EQ(reread.unusedDays(), 7);
}
