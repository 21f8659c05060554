/*
 * Parses the text as a URL and gives none at the first failed check of scheme, host, user
 * information or port.
 */
#include "linear/linear_link.h"

#include "linear/linear_url.h"

namespace quillstone {

std::optional<QString> LinearLink::destination(const QString& text, const LinearHosts& hosts) {
    std::optional<LinearUrl> url = LinearUrl::parse(text);
    if (!url || url->scheme.toLower() != QLatin1StringView("https")) return std::nullopt;
    if (!url->hasAuthority || url->host.toLower() != hosts.web.toLower()) return std::nullopt;
    // A missing port passes because https implies 443; an explicit 8443 does not.
    if (url->userInfo || (url->port && *url->port != 443)) return std::nullopt;
    return url->text;
}

}  // namespace quillstone
