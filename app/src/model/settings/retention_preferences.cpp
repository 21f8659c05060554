/*
 * Keeps the preview retention choices in memory and writes them through to the settings on each
 * accepted change. Stored values that are missing or unusable fall back to the defaults.
 */
#include "model/settings/retention_preferences.h"

#include "model/settings/user_defaults.h"

namespace glimmerpad {

namespace {
const QString kAutomaticCleanup = QStringLiteral("retention.automaticPreviewCleanup");
const QString kUnusedDays = QStringLiteral("retention.previewUnusedDays");
}  // namespace

RetentionPreferences& RetentionPreferences::shared() {
    // Allocated once and not deleted, so no destructor runs at exit.
    static RetentionPreferences* instance = new RetentionPreferences(userDefaults());
    return *instance;
}

RetentionPreferences::RetentionPreferences(QSettings& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    automaticCleanup_ = defaults::boolean(defaults_, kAutomaticCleanup).value_or(false);
    const int stored = defaults::integer(defaults_, kUnusedDays).value_or(kDefaultDays);
    unusedDays_ = dayChoices().contains(stored) ? stored : kDefaultDays;
}

void RetentionPreferences::setAutomaticCleanup(bool value) {
    const bool differs = automaticCleanup_ != value;
    automaticCleanup_ = value;
    defaults::setBoolean(defaults_, kAutomaticCleanup, value);
    if (differs) emit changed();
}

void RetentionPreferences::setUnusedDays(int value) {
    const int earlier = unusedDays_;
    const bool differs = earlier != value;
    unusedDays_ = value;
    if (differs) emit changed();
    if (!dayChoices().contains(value)) {
        // The earlier value is one of the choices, so this recursion ends after one level. From
        // 30, a call with 45 emits changed() at 45, again at 30, and stores 30.
        setUnusedDays(earlier);
        return;
    }
    defaults::setInteger(defaults_, kUnusedDays, value);
}

}  // namespace glimmerpad
