/*
 * Turns downloaded feed bytes into a checked UpdateFeed and orders version numbers. verify()
 * belongs before parse(), which judges the form of the feed and not its origin; checkDate() then
 * weighs the parsed date against the newest accepted one and the clock. These three throw
 * UpdateError, while compareVersions() and parseTime() report unusable text as an empty optional.
 * timeText() writes the form that parseTime() reads, so a date can be kept as text and read back.
 */
#include "platform/update/update_feed.h"

#include "platform/update/update_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <openssl/evp.h>

#include <cmath>
#include <memory>

namespace glimmerpad {

namespace {

[[noreturn]] void malformed() { throw UpdateError(UpdateError::Code::malformedFeed); }

// Splits a version into numbers and drops trailing zeros, so "1.0" and "1" both give {1}, while
// "0.0" keeps one zero. "1..2" and "1." contain an empty part and yield nothing.
std::optional<std::vector<std::uint64_t>> versionParts(const QString& version) {
    if (version.isEmpty()) return std::nullopt;
    std::vector<std::uint64_t> parts;
    for (const QString& part : version.split(u'.')) {
        bool ok = false;
        if (part.isEmpty() || part.size() > 9) return std::nullopt;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
        }
        parts.push_back(part.toULongLong(&ok));
        if (!ok) return std::nullopt;
    }
    while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
    return parts;
}

}  // namespace

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    if (!left || !right) return std::nullopt;
    if (*left == *right) return 0;
    // Numbers are compared from the left, so {1,10} is above {1,9}. If one list is the start of
    // the other, the shorter is lower: {1,5} comes before {1,5,1}.
    return std::lexicographical_compare(left->begin(), left->end(), right->begin(), right->end()) ? -1 : 1;
}

void UpdateFeed::verify(const QByteArray& feed, const QByteArray& signature, const QByteArray& publicKey) {
    QByteArray text = signature;
    if (text.endsWith('\n')) text.chop(1);
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the decoded bytes again must give the same text, so a variant spelling that decodes
    // to the same 64 bytes is refused.
    if (!decoded || decoded.decoded.size() != 64 || publicKey.size() != 32 ||
        decoded.decoded.toBase64() != text) {
        throw UpdateError(UpdateError::Code::badSignature);
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, and it takes the whole feed in one
    // call. Only 1 means valid; OpenSSL also reports failure with 0 or negative values, so a plain
    // truth test would be wrong.
    const bool valid =
        key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), 64,
                         reinterpret_cast<const unsigned char*>(feed.constData()),
                         static_cast<std::size_t>(feed.size())) == 1;
    if (!valid) throw UpdateError(UpdateError::Code::badSignature);
}

UpdateFeed UpdateFeed::parse(const QByteArray& feed) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(feed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) malformed();
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue build = root.value(QStringLiteral("build"));
    const QJsonValue url = root.value(QStringLiteral("url"));
    const QJsonValue size = root.value(QStringLiteral("size"));
    const QJsonValue sha = root.value(QStringLiteral("sha256"));
    if (!version.isString() || !build.isString() || !url.isString() || !size.isDouble() || !sha.isString()) {
        malformed();
    }
    UpdateFeed result;
    result.version = version.toString();
    result.build = build.toString();
    result.archiveURL = url.toString();
    const double bytes = size.toDouble();
    // JSON numbers arrive as doubles: 10.5, 0 and negative values are refused. The upper limit,
    // 536870912, is far below 2^53, so the cast to an integer is exact.
    if (std::trunc(bytes) != bytes || bytes <= 0 || bytes > static_cast<double>(maxArchiveBytes)) malformed();
    result.size = static_cast<std::int64_t>(bytes);
    result.sha256 = sha.toString();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex.match(result.sha256).hasMatch()) malformed();
    if (!versionParts(result.version) || result.version.contains(u'/')) malformed();
    const QUrl archive(result.archiveURL, QUrl::StrictMode);
    if (!result.archiveURL.startsWith(QStringLiteral("https://")) || !archive.isValid() || archive.host().isEmpty()) {
        malformed();
    }
    // A missing date is allowed, but one that is present and unreadable fails the whole feed
    // instead of counting as undated.
    if (root.contains(QStringLiteral("published"))) {
        const QJsonValue published = root.value(QStringLiteral("published"));
        if (!published.isString()) malformed();
        result.published = parseTime(published.toString());
        if (!result.published) malformed();
    }
    return result;
}

std::optional<QDateTime> UpdateFeed::parseTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    // The pattern checks only the shape; February 30th matches it and is refused here.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime clock = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !clock.isValid()) return std::nullopt;
    return QDateTime(date, clock, Qt::UTC);
}

QString UpdateFeed::timeText(const QDateTime& time) {
    // Converting to UTC first makes the fixed Z true for a time in another zone. Fractions of a
    // second are dropped.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

void UpdateFeed::checkDate(const std::optional<QDateTime>& published, const std::optional<QDateTime>& newestAccepted,
                           const QDateTime& now) {
    // An equal date passes, so the feed accepted last can be checked again.
    if (newestAccepted && (!published || *published < *newestAccepted)) {
        throw UpdateError(UpdateError::Code::replayedFeed);
    }
    // A feed 86400 seconds ahead of the clock still passes; at 86401 it is refused.
    if (published && now.secsTo(*published) > maxClockSkewSeconds) throw UpdateError(UpdateError::Code::futureFeed);
}

}  // namespace glimmerpad
