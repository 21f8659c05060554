/*
 * Turns build-time macros into a map under the key names that UpdateConfiguration defines.
 */
#include "shell/app_info.h"

#include "model/update/update_configuration.h"

namespace glimmerpad {

QVariantMap applicationInfo() {
    // QStringLiteral needs a literal, so the build must define these macros as quoted strings; a
    // bare 1.2 would not compile.
    QVariantMap info{
        {UpdateConfiguration::versionKey, QStringLiteral(GLIMMERPAD_VERSION)},
        {UpdateConfiguration::buildKey, QStringLiteral(GLIMMERPAD_BUILD)},
    };
    // Empty deployment settings are absent entries.
    if (const QString feed = QStringLiteral(GLIMMERPAD_UPDATE_FEED_URL); !feed.isEmpty()) {
        info.insert(UpdateConfiguration::feedURLKey, feed);
    }
    if (const QString key = QStringLiteral(GLIMMERPAD_UPDATE_PUBLIC_KEY); !key.isEmpty()) {
        info.insert(UpdateConfiguration::publicKeyKey, key);
    }
    return info;
}

}  // namespace glimmerpad
