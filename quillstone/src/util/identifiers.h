#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillstone {

// A new random UUID in canonical upper-case form without braces (36 characters).
QString newIdentifier();

// True when `text` is a UUID in canonical 36-character form (either case).
bool isCanonicalUuid(const QString& text);

// UTC date text "YYYY-MM-DD HH:MM:SS.SSS", the one stored form of every date.
QString formatDate(const QDateTime& date);

// Reads the stored date form back; anything else gives nothing.
std::optional<QDateTime> parseDate(const QString& text);

// The current time, truncated to whole milliseconds, in UTC.
QDateTime nowUtc();

}  // namespace quillstone
