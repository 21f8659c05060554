// The two grammars of what the user types to name a tracker object. They are
// read by hand: QUrl lower-cases scheme and host and QUuid accepts braces, and
// both forms must be refused here.
#include "model/delivery/delivery_draft_model.h"
#include "model/delivery/delivery_resolution_model.h"

#include "linear/linear_error.h"
#include "linear/linear_url.h"
#include "util/identifiers.h"

#include <QRegularExpression>
#include <QUrl>

namespace glimmerpad {

using quillstone::LinearError;
using quillstone::LinearUrl;

namespace {

// "scheme:" at the start, as URL syntax defines a scheme.
bool hasScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

// The parsed text when it has a scheme and reads as an absolute URL.
std::optional<LinearUrl> schemedUrl(const QString& text) {
    if (!hasScheme(text)) return std::nullopt;
    return LinearUrl::parse(text);
}

// https, exactly the web host as written, no user information, no port.
bool isWebLink(const LinearUrl& url, const quillstone::LinearHosts& hosts) {
    return url.scheme == QLatin1StringView("https") && url.hasAuthority && url.host == hosts.web &&
           !url.userInfo && !url.port;
}

[[noreturn]] void refuse(LinearError::Code code) { throw LinearError(code); }

}  // namespace

QString DeliveryDraftModel::issueReference(const QString& input, const quillstone::LinearHosts& hosts) {
    const QString text = input.trimmed();
    QString reference = text;
    if (const std::optional<LinearUrl> url = schemedUrl(text)) {
        if (!isWebLink(*url, hosts)) refuse(LinearError::Code::destinationMismatch);
        QStringList components;
        for (const QString& part : url->path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            components.append(QUrl::fromPercentEncoding(part.toUtf8()));
        if (components.size() <= 2 || components.at(1) != QLatin1StringView("issue"))
            refuse(LinearError::Code::notFound);
        reference = components.at(2);
    }
    // Anchored at both ends: "$" alone also matches before a final line break,
    // which a percent-decoded path component may hold.
    static const QRegularExpression identifier(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9]*-[0-9]+")));
    if (quillstone::isCanonicalUuid(reference) || identifier.match(reference).hasMatch()) return reference;
    refuse(LinearError::Code::notFound);
}

QString DeliveryResolutionModel::commentReference(const QString& input, const quillstone::LinearHosts& hosts) {
    const QString text = input.trimmed();
    QString candidate = text;
    if (const std::optional<LinearUrl> url = schemedUrl(text)) {
        static const QString prefix = QStringLiteral("comment-");
        if (!isWebLink(*url, hosts) || !url->fragment || !url->fragment->startsWith(prefix))
            refuse(LinearError::Code::notFound);
        candidate = url->fragment->mid(prefix.size());
    }
    if (!quillstone::isCanonicalUuid(candidate)) refuse(LinearError::Code::notFound);
    return candidate;
}

}  // namespace glimmerpad
