/*
 * Cuts one URL string into slices from the outside in: scheme, fragment, query, then authority and
 * path. Each step works on what the previous one left, so the order matters: the fragment goes
 * before the query, and user information before the port. Characters and percent escapes are
 * checked once at the start, and a failed rule at any step yields nullopt instead of a partly
 * filled result.
 */
#include "linear/linear_url.h"

namespace quillstone {
namespace {

bool isAlpha(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHex(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool isUriCharacter(QChar c) {
    if (isAlpha(c) || isDigit(c)) return true;
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=%");
    return allowed.contains(c);
}

// Every character allowed by RFC 3986 and every "%" followed by two hex digits.
bool charactersValid(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (!isUriCharacter(c)) return false;
        if (c == u'%') {
            // Both hex digits must lie inside the text: "%4" fails because 0 + 2 >= 2, while "%41"
            // passes. Skipping 2 here plus the loop's own step lands on the character after the
            // escape.
            if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2))) return false;
            i += 2;
        }
    }
    return true;
}

// "[" and "]" only around a whole host.
bool hostValid(const QString& host) {
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']') || host.size() < 3) return false;
        QString inner = host.mid(1, host.size() - 2);
        return !inner.contains(u'[') && !inner.contains(u']') && !inner.contains(u'/');
    }
    // A colon can still be here when the authority held more than one: "a:b:80" loses ":80" as its
    // port and leaves "a:b", which is refused.
    return !host.contains(u'[') && !host.contains(u']') && !host.contains(u':');
}

}  // namespace

std::optional<LinearUrl> LinearUrl::parse(const QString& text) {
    if (text.isEmpty() || !charactersValid(text)) return std::nullopt;
    LinearUrl url;
    url.text = text;

    qsizetype colon = text.indexOf(u':');
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0 || !isAlpha(text.at(0))) return std::nullopt;
    for (qsizetype i = 1; i < colon; ++i) {
        QChar c = text.at(i);
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.') return std::nullopt;
    }
    url.scheme = text.left(colon);
    QString rest = text.mid(colon + 1);

    // "#" is cut off first because a "?" after it belongs to the fragment: "x#a?b" has the
    // fragment "a?b" and no query.
    qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        url.fragment = rest.mid(hash + 1);
        if (url.fragment->contains(u'#')) return std::nullopt;
        rest.truncate(hash);
    }
    qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        url.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    auto bracketed = [](const std::optional<QString>& part) {
        return part && (part->contains(u'[') || part->contains(u']'));
    };
    if (bracketed(url.query) || bracketed(url.fragment)) return std::nullopt;
    if (rest.contains(u'[') || rest.contains(u']')) {
        // Brackets are allowed only in an IP-literal host.
        if (!rest.startsWith(QStringLiteral("//"))) return std::nullopt;
    }

    if (rest.startsWith(QStringLiteral("//"))) {
        url.hasAuthority = true;
        qsizetype end = rest.indexOf(u'/', 2);
        // Without a slash the length -1 makes mid take everything up to the end. For "//h/p" end
        // is 3, so the authority is the single character "h" and the path is "/p".
        QString authority = rest.mid(2, end < 0 ? -1 : end - 2);
        url.path = end < 0 ? QString() : rest.mid(end);
        if (url.path.contains(u'[') || url.path.contains(u']')) return std::nullopt;

        // User information has to go before the port search, since it may hold colons of its own,
        // as in "u:p@h".
        qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            url.userInfo = authority.left(at);
            authority = authority.mid(at + 1);
        }
        qsizetype portColon = -1;
        // Colons inside an IP literal are not port separators, so the search starts after the
        // closing bracket. For "[::1]:443" close is 4 and portColon 5, giving port 443 and host
        // "[::1]".
        if (authority.startsWith(u'[')) {
            qsizetype close = authority.indexOf(u']');
            if (close < 0) return std::nullopt;
            if (close + 1 < authority.size()) {
                if (authority.at(close + 1) != u':') return std::nullopt;
                portColon = close + 1;
            }
        } else {
            portColon = authority.lastIndexOf(u':');
        }
        if (portColon >= 0) {
            QString port = authority.mid(portColon + 1);
            // Five digits at most keep toInt far from overflow; a value such as 99999 is then
            // caught by the range test below.
            if (port.isEmpty() || port.size() > 5) return std::nullopt;
            for (QChar c : port)
                if (!isDigit(c)) return std::nullopt;
            int value = port.toInt();
            if (value > 65535) return std::nullopt;
            url.port = value;
            authority.truncate(portColon);
        }
        if (!hostValid(authority)) return std::nullopt;
        url.host = authority;
    } else {
        url.path = rest;
    }
    return url;
}

}  // namespace quillstone
