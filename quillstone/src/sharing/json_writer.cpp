/*
 * Turns a JsonValue tree into indented text by recursion: pretty starts at depth 0, and write
 * calls itself one level deeper for each element or member. Strings and keys both go through
 * jsonString.
 */
#include "sharing/json_writer.h"

#include "util/json_text.h"

namespace quillstone {

namespace {

void indent(QByteArray& out, int depth) { out.append(QByteArray(depth * 2, ' ')); }

}  // namespace

QByteArray jsonString(const QString& text) {
    QByteArray out;
    appendJsonString(out, text);
    return out;
}

QByteArray JsonValue::pretty() const {
    QByteArray out;
    write(out, 0);
    return out;
}

// Writes the opening bracket at the current position, since the caller has already indented the
// line; only inner lines and the closing bracket are indented here. An array in a top-level object
// has its elements at four blanks and its closing bracket at two.
void JsonValue::write(QByteArray& out, int depth) const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) {
        out.append(QByteArray::number(static_cast<qlonglong>(*number)));
    } else if (const auto* text = std::get_if<QString>(&value_)) {
        out.append(jsonString(*text));
    } else if (const auto* array = std::get_if<Array>(&value_)) {
        if (array->empty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (std::size_t i = 0; i < array->size(); ++i) {
            indent(out, depth + 1);
            (*array)[i].write(out, depth + 1);
            out.append(i + 1 < array->size() ? ",\n" : "\n");
        }
        indent(out, depth);
        out.append(']');
    } else {
        // The only alternative left, so std::get cannot throw.
        const auto& object = std::get<Object>(value_);
        if (object.empty()) {
            out.append("{}");
            return;
        }
        out.append("{\n");
        std::size_t i = 0;
        for (const auto& [key, member] : object) {
            indent(out, depth + 1);
            out.append(jsonString(key));
            out.append(" : ");
            member.write(out, depth + 1);
            // i counts members already written, so the last one gets no comma.
            out.append(++i < object.size() ? ",\n" : "\n");
        }
        indent(out, depth);
        out.append('}');
    }
}

}  // namespace quillstone
