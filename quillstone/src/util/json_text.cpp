/*
 * Writes a JSON string literal in one pass over the UTF-8 bytes of the text, appending to what the
 * buffer already holds.
 */
#include "util/json_text.h"

namespace quillstone {

void appendJsonString(QByteArray& out, const QString& text, SlashEscaping slash) {
    static const char digits[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    // Room for the text and its two quotation marks; escapes may still grow the buffer.
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char ch : utf8) {
        // Were char signed, UTF-8 bytes from 0x80 up would be negative and pass the control test
        // below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '/':
            if (slash == SlashEscaping::escape) out.append("\\/");
            else out.append(ch);
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(digits[c >> 4]);
                out.append(digits[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

}  // namespace quillstone
