/*
 * Makes and checks UUID text, and converts dates to and from one fixed 23-character UTC form. Both
 * parseDate overloads pass their text to one template along with a lambda that reads a single
 * unit, so UTF-16 and UTF-8 input are held to the same rules.
 */
#include "util/identifiers.h"

#include "util/date_text.h"

#include <QRegularExpression>
#include <QUuid>

namespace quillstone {

QString newIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isCanonicalUuid(const QString& text) {
    // Anchored at both ends: "$" alone would also accept a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return pattern.match(text).hasMatch();
}

QString formatDate(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {

// Hand-parsed: every stored row carries dates, and QDateTime::fromString
// dominates the cost of reading rows.
template <class Text, class At>
std::optional<QDateTime> parseDateText(const Text& text, qsizetype size, At at) {
    // The length test also keeps at() in bounds, since the loop reads indexes 0 to 22.
    if (size != 23) return std::nullopt;
    static constexpr char kShape[] = "0000-00-00 00:00:00.000";
    // Each of the six separators moves on to the next field: "2024-03-05 07:08:09.010" fills 2024,
    // 3, 5, 7, 8, 9, 10.
    int fields[7] = {};
    int field = 0;
    for (qsizetype i = 0; i < 23; ++i) {
        const char16_t c = at(text, i);
        if (kShape[i] == '0') {
            if (c < u'0' || c > u'9') return std::nullopt;
            fields[field] = fields[field] * 10 + (c - u'0');
        } else {
            if (c != static_cast<char16_t>(kShape[i])) return std::nullopt;
            ++field;
        }
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5], fields[6]);
    // The shape alone admits "2023-02-30" or hour 25; the calendar and clock checks refuse them.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseDate(const QString& text) {
    return parseDateText(text, text.size(), [](const QString& t, qsizetype i) { return t.at(i).unicode(); });
}

std::optional<QDateTime> parseDate(std::string_view utf8) {
    return parseDateText(utf8, static_cast<qsizetype>(utf8.size()), [](std::string_view t, qsizetype i) {
        // Going through unsigned char turns a non-ASCII byte into 0x80 to 0xFF, which matches no
        // digit or separator.
        return static_cast<char16_t>(static_cast<unsigned char>(t[static_cast<std::size_t>(i)]));
    });
}

QDateTime nowUtc() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

}  // namespace quillstone
