#pragma once

#include <QString>

namespace quillstone {

// Where the tracker lives. One value is handed to the client and to
// LinearLink; the default is production. Tests use forTests() and send every
// host to a local server through the transport's options.
struct LinearHosts {
    // GraphQL endpoint host: requests go to https://<api>/graphql.
    QString api = QStringLiteral("api.linear.app");
    // The only host of an asset URL, and one host an upload URL may have.
    QString upload = QStringLiteral("uploads.linear.app");
    // The host of issue and comment pages that LinearLink accepts.
    QString web = QStringLiteral("linear.app");
    // An upload URL may have exactly this host or be a subdomain of it.
    QString storageDomain = QStringLiteral("storage.googleapis.com");
    // An upload URL may be a subdomain of this one; the bare domain is refused.
    QString storageSubdomainsOf = QStringLiteral("amazonaws.com");

    bool operator==(const LinearHosts&) const = default;

    // Names under the reserved ".test" domain, served by the fake tracker.
    static LinearHosts forTests() {
        return {QStringLiteral("api.linear.test"), QStringLiteral("uploads.linear.test"),
                QStringLiteral("linear.test"), QStringLiteral("storage.cloud.test"),
                QStringLiteral("objects.test")};
    }
};

}  // namespace quillstone
