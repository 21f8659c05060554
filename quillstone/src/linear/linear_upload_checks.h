#pragma once

#include "linear/linear_hosts.h"
#include "linear/linear_url.h"

#include <QString>

// The checks an upload answer must pass before any byte is PUT.
namespace quillstone::linear_upload {

// https exactly, no user name or password, port absent or 443, no fragment.
// The host is judged by the two checks below.
bool safeHTTPS(const LinearUrl& url);

// The asset URL's host equals the tracker's upload host exactly.
bool assetHostAllowed(const LinearUrl& url, const LinearHosts& hosts);

// The upload URL's host is the upload host, the storage domain or a subdomain
// of it, or a subdomain of the second storage domain.
bool uploadHostAllowed(const LinearUrl& url, const LinearHosts& hosts);

enum class HeaderVerdict {
    set,               // set on the PUT, replacing the request's own value
    leaveToTransport,  // a Content-Length equal to the byte count: the transport writes it
    refuse,            // unsafeUpload
};

// Judges one header the tracker asks the PUT to carry. Refused: the names
// authorization, cookie, host and proxy-authorization in any case; a CR or LF
// in name or value; and, because a custom header replaces the transport's own
// framing, Transfer-Encoding, Connection, Upgrade, TE, Trailer, Keep-Alive,
// Expect, any Proxy-* name, a Content-Length other than `bodySize`, a name that
// is not an HTTP token and a value with control characters.
HeaderVerdict judgeHeader(const QString& name, const QString& value, qint64 bodySize);

}  // namespace quillstone::linear_upload
