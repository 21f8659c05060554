#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace glimmerpad {

// The signed update feed: one JSON object
//   {"version": "1.5", "build": "42", "url": "https://…/glimmerpad-1.5.zip",
//    "size": 12345678, "sha256": "<64 lower-case hex digits>",
//    "published": "2026-12-13T02:00:00Z"}
// with a detached Ed25519 signature over its exact bytes, base64, at the
// feed's URL + ".sig". "published" (UTC, to the second) was added later:
// feeds of the first format have none.
struct UpdateFeed {
    QString version;
    QString build;
    QString archiveURL;
    std::int64_t size = 0;
    QString sha256;
    std::optional<QDateTime> published;  // UTC

    // Largest feed and signature files read.
    static constexpr std::int64_t maxFeedBytes = 64 * 1024;
    static constexpr std::int64_t maxSignatureBytes = 1024;
    // Largest archive accepted, whatever the feed says.
    static constexpr std::int64_t maxArchiveBytes = 512LL * 1024 * 1024;

    // Throws UpdateError::badSignature unless `signature` (base64, one
    // trailing line feed allowed) is a valid Ed25519 signature of `feed`
    // under the 32-byte `publicKey`.
    static void verify(const QByteArray& feed, const QByteArray& signature, const QByteArray& publicKey);
    // Strict decoding (after verify): every member present and of its type,
    // an https archive URL, a size within maxArchiveBytes, a SHA-256 of 64
    // hex digits and a dotted numeric version. Throws UpdateError::malformedFeed.
    static UpdateFeed parse(const QByteArray& feed);

    // How far ahead of this computer's clock a feed may be dated.
    static constexpr qint64 maxClockSkewSeconds = 24 * 60 * 60;
    // A replayed feed holds updates back: throws UpdateError::replayedFeed
    // when `published` is older than the newest feed this copy accepted
    // before (an undated feed counts as older than any dated one, so the
    // first format is accepted only until a dated feed was), and
    // UpdateError::futureFeed when it lies more than maxClockSkewSeconds
    // after `now`.
    static void checkDate(const std::optional<QDateTime>& published, const std::optional<QDateTime>& newestAccepted,
                          const QDateTime& now);
    // The text form of "published" ("2026-12-13T02:00:00Z"); nothing when
    // `text` is not exactly of that form.
    static std::optional<QDateTime> parseTime(const QString& text);
    static QString timeText(const QDateTime& time);
};

// Compares dotted numeric versions ("1.10" > "1.9"; "1.0" == "1"); an empty
// or non-numeric part makes the version invalid (nothing).
std::optional<int> compareVersions(const QString& a, const QString& b);

}  // namespace glimmerpad
