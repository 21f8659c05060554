#pragma once

#include <QSettings>
#include <QString>
#include <optional>

namespace glimmerpad {

// The user's settings file of this process: one INI file,
// ~/.config/Glimmerpad/Glimmerpad.ini, opened on first use on the GUI thread.
// Settings objects take a QSettings so that tests pass a temporary one.
QSettings& userDefaults();

// Strict readers of stored values. Only a plain text value counts: a list (a
// value with commas) or a stored variant reads as absent.
namespace defaults {

std::optional<QString> text(const QSettings& settings, const QString& key);
// Exactly "true" or "false".
std::optional<bool> boolean(const QSettings& settings, const QString& key);
// Decimal digits only, within int.
std::optional<int> integer(const QSettings& settings, const QString& key);

// Writers: every value is stored as text, so that it reads back the same way.
void setText(QSettings& settings, const QString& key, const QString& value);
void setBoolean(QSettings& settings, const QString& key, bool value);
void setInteger(QSettings& settings, const QString& key, int value);

}  // namespace defaults
}  // namespace glimmerpad
