#pragma once

#include <QByteArray>
#include <QStringList>

namespace quillstone::testing {

// A throw-away certificate authority and a server certificate signed by it,
// made in memory (EC P-256). Everything is PEM.
struct FakeTlsIdentity {
    QByteArray caCertificate;
    QByteArray serverCertificate;
    QByteArray serverKey;

    // `dnsNames` become the server certificate's subject alternative names.
    static FakeTlsIdentity create(const QStringList& dnsNames);
};

}  // namespace quillstone::testing
