/*
 * Writes and reads JSON texts that hold a single string. Writing hands over to the shared appender
 * with slash escaping. Reading walks the bytes once, gathers raw and unescaped content as UTF-8
 * and converts it to a QString at the end, so that the whole content passes one UTF-8 check.
 */
#include "backup/json_string.h"

#include "util/json_text.h"

#include <QStringDecoder>

namespace quillstone {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four hexadecimal digits after "\u" at `i`.
std::optional<char16_t> readUnit(const QByteArray& text, qsizetype i) {
    if (i + 4 > text.size()) return std::nullopt;
    int value = 0;
    for (qsizetype k = 0; k < 4; ++k) {
        const int digit = hexValue(text[i + k]);
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up one place: "0041" gives 0, 0, 4, then 4 * 16 + 1 =
        // 65, the letter A.
        value = value * 16 + digit;
    }
    return static_cast<char16_t>(value);
}

}  // namespace

QByteArray encodeJsonString(const QString& value) {
    QByteArray out;
    appendJsonString(out, value, SlashEscaping::escape);
    return out;
}

std::optional<QString> decodeJsonString(const QByteArray& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isJsonSpace(text[i])) ++i;
    if (i >= n || text[i] != '"') return std::nullopt;
    ++i;
    QByteArray utf8;
    bool closed = false;
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            closed = true;
            ++i;
            break;
        }
        // Without the cast a byte of a multi-byte character, such as 0xC3, would be negative where
        // char is signed and be refused as a control character.
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            utf8.append(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) return std::nullopt;
        const char e = text[i + 1];
        i += 2;
        switch (e) {
        case '"': utf8.append('"'); break;
        case '\\': utf8.append('\\'); break;
        case '/': utf8.append('/'); break;
        case 'b': utf8.append('\b'); break;
        case 'f': utf8.append('\f'); break;
        case 'n': utf8.append('\n'); break;
        case 'r': utf8.append('\r'); break;
        case 't': utf8.append('\t'); break;
        case 'u': {
            const auto unit = readUnit(text, i);
            if (!unit) return std::nullopt;
            i += 4;
            QString decoded;
            if (QChar::isHighSurrogate(*unit)) {
                if (i + 6 > n || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
                const auto low = readUnit(text, i + 2);
                if (!low || !QChar::isLowSurrogate(*low)) return std::nullopt;
                i += 6;
                decoded.append(QChar(*unit));
                decoded.append(QChar(*low));
            } else if (QChar::isLowSurrogate(*unit)) {
                return std::nullopt;
            } else {
                decoded.append(QChar(*unit));
            }
            utf8.append(decoded.toUtf8());
            break;
        }
        default: return std::nullopt;
        }
    }
    if (!closed) return std::nullopt;
    while (i < n && isJsonSpace(text[i])) ++i;
    if (i != n) return std::nullopt;
    // Stateless makes a sequence cut off at the end an error, and ConvertInitialBom keeps a
    // leading U+FEFF as content. The conversion runs when the result is assigned to the QString,
    // so hasError is asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString result = decoder(utf8);
    if (decoder.hasError()) return std::nullopt;
    return result;
}

}  // namespace quillstone
