#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace quillstone {

// A JSON value written in one fixed form: every member and element on its own
// line, two spaces of indentation per level, " : " between a key and its value,
// keys sorted by their UTF-16 code units, the solidus left unescaped, non-ASCII
// text as UTF-8 and no line feed after the last closing bracket. Files whose
// bytes must be reproducible (manifests, fingerprinted bundles) use it.
class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = std::map<QString, JsonValue>;

    JsonValue(std::int64_t number) : value_(number) {}
    JsonValue(int number) : value_(static_cast<std::int64_t>(number)) {}
    JsonValue(QString text) : value_(std::move(text)) {}
    JsonValue(Array array) : value_(std::move(array)) {}
    JsonValue(Object object) : value_(std::move(object)) {}

    QByteArray pretty() const;

private:
    void write(QByteArray& out, int depth) const;
    std::variant<std::int64_t, QString, Array, Object> value_;
};

// `text` as one JSON string literal (quotation marks included): only the
// quotation mark, the backslash and control characters are escaped.
QByteArray jsonString(const QString& text);

}  // namespace quillstone
