#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillstone {

// A JSON text whose top-level value is one string, written as a standard
// encoder does: no surrounding object, no trailing newline, "/" escaped.
QByteArray encodeJsonString(const QString& value);

// Reads a JSON text that must be exactly one string (white space allowed
// around it). Anything else (an object, a number, bare text, bad escapes,
// unpaired surrogates, raw control characters, invalid UTF-8) gives nothing.
std::optional<QString> decodeJsonString(const QByteArray& text);

}  // namespace quillstone
