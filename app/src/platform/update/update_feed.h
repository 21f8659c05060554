#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace glimmerpad {

// The signed update feed: one JSON object
//   {"version": "1.5", "build": "42", "url": "https://…/glimmerpad-1.5.zip",
//    "size": 12345678, "sha256": "<64 lower-case hex digits>"}
// with a detached Ed25519 signature over its exact bytes, base64, at the
// feed's URL + ".sig".
struct UpdateFeed {
    QString version;
    QString build;
    QString archiveURL;
    std::int64_t size = 0;
    QString sha256;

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
};

// Compares dotted numeric versions ("1.10" > "1.9"; "1.0" == "1"); an empty
// or non-numeric part makes the version invalid (nothing).
std::optional<int> compareVersions(const QString& a, const QString& b);

}  // namespace glimmerpad
