/*
 * Judges an already parsed URL, or one header, by fixed rules and returns a verdict, without I/O
 * and without state beyond constant lists. The host checks compare the slices LinearUrl::parse
 * left as written, so letter case counts, and they look at neither scheme nor port. safeHTTPS
 * covers those, so a URL needs both kinds of check. judgeHeader returns at the first rule that
 * refuses.
 */
#include "linear/linear_upload_checks.h"

#include <QStringList>
#include <algorithm>

namespace quillstone::linear_upload {
namespace {

bool isTokenCharacter(QChar c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    static const QString others = QStringLiteral("!#$%&'*+-.^_`|~");
    return others.contains(c);
}

// The size test demands at least one character before the dot, and the dot test keeps a longer
// name that merely ends alike from matching. With domain "b.com", "a.b.com" passes (7 > 6, dot at
// index 1), while "ab.com" and ".b.com" fail.
bool endsWithSubdomainOf(const QString& host, const QString& domain) {
    return !domain.isEmpty() && host.size() > domain.size() + 1 && host.endsWith(domain) &&
           host.at(host.size() - domain.size() - 1) == u'.';
}

}  // namespace

bool safeHTTPS(const LinearUrl& url) {
    return url.scheme == QLatin1StringView("https") && !url.hasUserName() && !url.hasPassword() &&
           (!url.port || *url.port == 443) && !url.fragment;
}

bool assetHostAllowed(const LinearUrl& url, const LinearHosts& hosts) {
    return url.hasAuthority && !url.host.isEmpty() && url.host == hosts.upload;
}

bool uploadHostAllowed(const LinearUrl& url, const LinearHosts& hosts) {
    if (!url.hasAuthority || url.host.isEmpty()) return false;
    return url.host == hosts.upload || url.host == hosts.storageDomain ||
           endsWithSubdomainOf(url.host, hosts.storageDomain) || endsWithSubdomainOf(url.host, hosts.storageSubdomainsOf);
}

HeaderVerdict judgeHeader(const QString& name, const QString& value, qint64 bodySize) {
    static const QStringList refusedNames = {
        QStringLiteral("authorization"), QStringLiteral("cookie"), QStringLiteral("host"),
        QStringLiteral("proxy-authorization"),
        // Framing and connection fields of the transport.
        QStringLiteral("transfer-encoding"), QStringLiteral("connection"), QStringLiteral("upgrade"),
        QStringLiteral("te"), QStringLiteral("trailer"), QStringLiteral("keep-alive"), QStringLiteral("expect")};
    const QString lower = name.toLower();
    if (refusedNames.contains(lower) || lower.startsWith(QLatin1StringView("proxy-"))) return HeaderVerdict::refuse;
    if (name.contains(u'\n') || name.contains(u'\r') || value.contains(u'\n') || value.contains(u'\r'))
        return HeaderVerdict::refuse;
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenCharacter)) return HeaderVerdict::refuse;
    for (QChar c : value)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F) return HeaderVerdict::refuse;
    if (lower == QLatin1StringView("content-length")) {
        bool ok = false;
        qint64 length = value.toLongLong(&ok);
        // toLongLong also takes a sign and surrounding spaces, so "+5" would read as 5; this test
        // admits plain digits only. The bound 0x80 is needed because isDigit accepts digits of
        // other scripts.
        bool decimal = !value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
        if (!ok || !decimal || length != bodySize) return HeaderVerdict::refuse;
        return HeaderVerdict::leaveToTransport;
    }
    return HeaderVerdict::set;
}

}  // namespace quillstone::linear_upload
