/*
 * Converts the shortcut settings to and from JSON. Decoding goes through parseObject() for the
 * outer object, then through slotMap(), keyMap() and integerValue() for its members. The first
 * mismatch throws by way of corrupt(), so a caller gets a complete result or none. The two free
 * decoders reuse the same helpers for files whose whole content is a single map.
 */
#include "model/settings/shortcut_settings.h"

#include "model/settings/settings_file_error.h"
#include "model/settings/shortcut_command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace glimmerpad {

namespace {

[[noreturn]] void corrupt() { throw SettingsFileError(SettingsFileError::Code::corruptFile); }

QJsonObject parseObject(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) corrupt();
    return document.object();
}

// JSON has one number type, so whole numbers are picked out here: 3 and 3.0 pass, while 3.5 and
// 2147483648 are refused.
int integerValue(const QJsonValue& value) {
    if (!value.isDouble()) corrupt();
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that does not fit into int
    // is undefined behaviour.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        corrupt();
    }
    return static_cast<int>(number);
}

QMap<QString, int> slotMap(const QJsonValue& value) {
    // A missing member arrives as an undefined value, which is not an object and so is refused
    // too.
    if (!value.isObject()) corrupt();
    QMap<QString, int> result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) result.insert(it.key(), integerValue(it.value()));
    return result;
}

QMap<QString, QString> keyMap(const QJsonValue& value) {
    if (!value.isObject()) corrupt();
    QMap<QString, QString> result;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Without this check toString() would quietly turn a number or null into an empty string,
        // which means "no key".
        if (!it.value().isString()) corrupt();
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

}  // namespace

ShortcutSettings ShortcutSettings::defaults() {
    ShortcutSettings settings;
    for (ShortcutCommand command : allShortcutCommands) {
        settings.globalKeys.insert(shortcutCommandName(command), shortcutCommandDefaultKey(command));
    }
    return settings;
}

QByteArray ShortcutSettings::encoded() const {
    QJsonObject keys;
    for (auto it = globalKeys.begin(); it != globalKeys.end(); ++it) keys.insert(it.key(), it.value());
    QJsonObject slotNumbers;
    for (auto it = projectSlots.begin(); it != projectSlots.end(); ++it) slotNumbers.insert(it.key(), it.value());
    QJsonObject root;
    root.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("globalKeys"), keys);
    root.insert(QStringLiteral("projectSlots"), slotNumbers);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

ShortcutSettings ShortcutSettings::decode(const QByteArray& json) {
    const QJsonObject root = parseObject(json);
    ShortcutSettings settings;
    // Any integer is accepted as the version here; ShortcutSettingsStorage::load() refuses those
    // other than 1.
    settings.version = integerValue(root.value(QStringLiteral("version")));
    settings.globalKeys = keyMap(root.value(QStringLiteral("globalKeys")));
    settings.projectSlots = slotMap(root.value(QStringLiteral("projectSlots")));
    return settings;
}

QMap<QString, int> decodeSlotMap(const QByteArray& json) { return slotMap(parseObject(json)); }

QMap<QString, QString> decodeKeyMap(const QByteArray& json) { return keyMap(parseObject(json)); }

}  // namespace glimmerpad
