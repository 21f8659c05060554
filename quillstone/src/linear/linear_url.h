#pragma once

#include <QString>
#include <optional>

namespace quillstone {

// One absolute URL read strictly, kept exactly as written. Unlike QUrl, which
// lower-cases scheme and host and percent-encodes characters such as ">" or a
// line feed, the parts here are slices of the original text, so checks see the
// address as the tracker wrote it.
//
// Accepted: "scheme:" followed by an optional "//authority", a path, an
// optional "?query" and an optional "#fragment", made only of the characters
// RFC 3986 allows (unreserved, reserved and "%" with two hexadecimal digits).
// Anything else (spaces, control characters, "<", ">", "\", non-ASCII, a bad
// percent escape, a port that is empty, not decimal or above 65535, an
// unbalanced IP literal) does not parse. Any "@" in the authority makes
// everything before the last one user information.
struct LinearUrl {
    QString text;                    // the whole text as given
    QString scheme;                  // as written (not lower-cased)
    bool hasAuthority = false;       // "//" follows the scheme
    std::optional<QString> userInfo; // present when the authority holds "@"
    QString host;                    // as written; may be empty
    std::optional<int> port;         // present when the authority names one
    QString path;
    std::optional<QString> query;    // without "?"
    std::optional<QString> fragment; // without "#"

    // The user name and password inside userInfo, when present.
    bool hasUserName() const { return userInfo.has_value(); }
    bool hasPassword() const { return userInfo && userInfo->contains(QLatin1Char(':')); }

    static std::optional<LinearUrl> parse(const QString& text);
};

}  // namespace quillstone
