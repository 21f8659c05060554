/*
 * Opens the user's INI settings file and gives typed access to it. Values are stored as text, and
 * the readers accept only the exact forms they know, returning nothing otherwise so that callers
 * choose the fallback.
 */
#include "model/settings/user_defaults.h"

#include <QStandardPaths>

namespace glimmerpad {

QSettings& userDefaults() {
    // Destroyed at exit, which writes what is still pending.
    static QSettings settings(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  QStringLiteral("/Glimmerpad/Glimmerpad.ini"),
                              QSettings::IniFormat);
    return settings;
}

namespace defaults {

std::optional<QString> text(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    // An absent key gives an invalid variant, and an unquoted comma in an INI value gives a string
    // list; both count as no text.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<bool> boolean(const QSettings& settings, const QString& key) {
    const std::optional<QString> value = text(settings, key);
    if (value == QLatin1String("true")) return true;
    if (value == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<int> integer(const QSettings& settings, const QString& key) {
    const std::optional<QString> value = text(settings, key);
    if (!value || value->isEmpty()) return std::nullopt;
    // Only plain digits pass, so "-5", "+5" and " 30" are refused.
    for (const QChar c : *value)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const int number = value->toInt(&ok);
    // Digits can still overflow: "2147483648" fails here.
    if (!ok) return std::nullopt;
    return number;
}

void setText(QSettings& settings, const QString& key, const QString& value) { settings.setValue(key, value); }

void setBoolean(QSettings& settings, const QString& key, bool value) {
    // Written as text because a bool variant would be rejected by text() until the file was
    // reloaded.
    settings.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void setInteger(QSettings& settings, const QString& key, int value) {
    settings.setValue(key, QString::number(value));
}

}  // namespace defaults
}  // namespace glimmerpad
